'use strict';
// A loopback web server for the browser tests that do not need the host: it serves dist/web the
// way the host serves it (the window page at "/", the tree at /ui/, /app/, /assets/, the same
// protection headers and content types) and answers every /api/ request with 404, so the window
// runs as it does without a host: state unknown, browser pickers and downloads. Every request is
// recorded. The page builder's and writers' harnesses add their test pages, vendor files taken
// from node_modules before the window's build has copied them, and handlers of their own.
const fs = require('fs');
const http = require('http');
const path = require('path');
const { ROOT } = require('./corpus');

const DIST_WEB = path.join(ROOT, 'dist', 'web');

const SECURITY_HEADERS = {
  'X-Content-Type-Options': 'nosniff',
  'X-Frame-Options': 'SAMEORIGIN',
  'Referrer-Policy': 'no-referrer',
  'Content-Security-Policy':
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; " +
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; " +
    "connect-src 'self' data: blob:; worker-src 'self' blob:; frame-src 'self' blob:; " +
    "object-src 'none'; base-uri 'none'; form-action 'none'",
};

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
  '.txt': 'text/plain; charset=utf-8',
  '.md': 'text/plain; charset=utf-8',
};

// The window's build copies these into dist/web/app/vendor/; until it has, they come straight from
// the locked npm packages.
const VENDOR_FROM_NODE_MODULES = {
  '/app/vendor/jspdf.umd.min.js': path.join(ROOT, 'node_modules', 'jspdf', 'dist', 'jspdf.umd.min.js'),
  '/app/vendor/svg2pdf.umd.min.js': path.join(
    ROOT,
    'node_modules',
    'svg2pdf.js',
    'dist',
    'svg2pdf.umd.min.js',
  ),
  '/app/vendor/jszip.min.js': path.join(ROOT, 'node_modules', 'jszip', 'dist', 'jszip.min.js'),
  ...Object.fromEntries(
    ['index.mjs', 'harfbuzz.js', 'harfbuzz.wasm', 'harfbuzz-subset.wasm'].map((f) => [
      '/app/vendor/harfbuzzjs/' + f,
      path.join(ROOT, 'node_modules', 'harfbuzzjs', 'dist', f),
    ]),
  ),
};

function plain(res, status, text) {
  res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' });
  res.end(text + '\n');
}

// Resolves to { origin, url, requests, missing, hits, close }. `requests` lists every request as
// { method, path, query, body }; `missing` the non-API paths answered 404; `hits` counts the
// requests per path. With `state`, the state request is answered with that record instead (what a
// host would say of itself). The other options:
// - `pages`: path -> HTML text, served as that page (test pages that are not files);
// - `fallback`: path -> file, served when the root has no file for the path;
// - `handle(req, res, url, body)`: asked first, answers the request itself when it returns true;
// - `noStore`: every answer says Cache-Control: no-store;
// - `record: false`: keeps no `requests` list (bodies of large uploads are not held).
function startWebServer({
  root = DIST_WEB,
  state = null,
  pages = {},
  fallback = {},
  handle = null,
  noStore = false,
  record = true,
} = {}) {
  const requests = [];
  const missing = [];
  const hits = new Map();
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const u = new URL(req.url, 'http://127.0.0.1');
      const body = Buffer.concat(chunks);
      hits.set(u.pathname, (hits.get(u.pathname) || 0) + 1);
      if (record)
        requests.push({
          method: req.method,
          path: u.pathname,
          query: u.searchParams,
          body: body.toString('utf8'),
        });
      for (const [k, v] of Object.entries(SECURITY_HEADERS)) res.setHeader(k, v);
      if (noStore) res.setHeader('Cache-Control', 'no-store');
      if (handle && handle(req, res, u, body)) return;
      if (Object.hasOwn(pages, u.pathname)) {
        res.writeHead(200, { 'Content-Type': TYPES['.html'] });
        return res.end(pages[u.pathname]);
      }
      if (state && u.pathname === '/api/state') {
        res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
        return res.end(JSON.stringify(state) + '\n');
      }
      if (u.pathname.startsWith('/api/')) return plain(res, 404, '404 page not found');
      const rel = u.pathname === '/' ? 'ui/index.html' : decodeURIComponent(u.pathname.slice(1));
      let file = path.join(root, rel);
      if (!file.startsWith(root + path.sep)) return plain(res, 404, '404 page not found');
      if (Object.hasOwn(fallback, u.pathname) && !fs.existsSync(file)) file = fallback[u.pathname];
      fs.readFile(file, (err, data) => {
        if (err) {
          missing.push(u.pathname);
          return plain(res, 404, '404 page not found');
        }
        const headers = {
          'Content-Type': TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream',
        };
        if (u.pathname === '/') headers['Cache-Control'] = 'no-store';
        res.writeHead(200, headers);
        res.end(data);
      });
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const origin = `http://127.0.0.1:${server.address().port}`;
      resolve({
        origin,
        url: origin + '/',
        requests,
        missing,
        hits,
        close: () =>
          new Promise((done) => {
            server.closeAllConnections();
            server.close(() => done());
          }),
      });
    });
  });
}

module.exports = { startWebServer, DIST_WEB, SECURITY_HEADERS, VENDOR_FROM_NODE_MODULES };
