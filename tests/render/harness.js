'use strict';
// Shared by the browser tests, the screenshot tool and the benchmarks: a loopback static server
// over dist/web/ with the window's Content-Security-Policy, a test page that loads the document
// fonts, the metafile converters and render.js, and the steps that show a document on it.
const fs = require('fs');
const http = require('http');
const path = require('path');
const { execFileSync } = require('child_process');
const { ROOT } = require('../lib/corpus');
const browser = require('../lib/browser');

const WEB = path.join(ROOT, 'dist', 'web');
const CSP = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'";
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.ttf': 'font/ttf', '.txt': 'text/plain; charset=utf-8', '.svg': 'image/svg+xml', '.png': 'image/png',
  '.wasm': 'application/wasm', '.json': 'application/json',
};
const TEST_PAGE = `<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>render test</title>
<link rel="stylesheet" href="/app/fonts.css">
<style>body{margin:0;background:#d8d8d8;font-family:sans-serif}.sheet{margin:0 0 12px;padding:0}
.paper{background:#fff;display:block;line-height:0}.paper>svg{display:block}</style>
<script src="/app/vendor/WMFJS.bundle.min.js"></script>
<script src="/app/vendor/EMFJS.bundle.min.js"></script>
<script src="/app/render.js"></script>
</head><body><div id="pages"></div></body></html>`;

function webReady() {
  return fs.existsSync(path.join(WEB, 'app', 'render.js')) && fs.existsSync(path.join(WEB, 'app', 'fonts', 'sans-R.ttf'));
}

// Serves dist/web/ on 127.0.0.1 with a system-chosen port; /render-test.html is the test page.
function startServer() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    const headers = { 'Content-Security-Policy': CSP, 'Cache-Control': 'no-store' };
    if (url.pathname === '/favicon.ico') { res.writeHead(204, headers); res.end(); return; }
    if (url.pathname === '/render-test.html') {
      res.writeHead(200, { ...headers, 'Content-Type': TYPES['.html'] });
      res.end(TEST_PAGE);
      return;
    }
    const file = path.normalize(path.join(WEB, decodeURIComponent(url.pathname)));
    if (!file.startsWith(WEB + path.sep)) { res.writeHead(404); res.end(); return; }
    fs.readFile(file, (err, data) => {
      if (err) { res.writeHead(404, headers); res.end('not found'); return; }
      res.writeHead(200, { ...headers, 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
      res.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// A browser and the test page, with every page error and CSP report collected in `problems`.
async function openTestPage(options = {}) {
  const server = await startServer();
  const b = await browser.launch();
  const page = await b.newPage({ viewport: { width: options.width || 1000, height: 800 } });
  const problems = [];
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('console', (m) => {
    const t = m.text();
    if (m.type() === 'error' || /Content Security Policy/i.test(t)) problems.push('console ' + m.type() + ': ' + t);
  });
  await page.goto(`http://127.0.0.1:${server.address().port}/render-test.html`);
  await page.waitForFunction(() => window.FolRender && window.WMFJS && window.EMFJS);
  return {
    page, problems,
    async close() { await b.close(); await new Promise((r) => server.close(r)); },
  };
}

// In the page, as the window does it: build the pages, put them in the container at 96/72 px per
// point (times `scale`), wait for the fonts and one frame, run the layout pass.
async function showDocument(page, json, scale = 1) {
  return page.evaluate(async ({ json, scale }) => {
    const container = document.getElementById('pages');
    const t0 = performance.now();
    const recs = FolRender.renderPages(JSON.parse(json));
    const t1 = performance.now();
    container.replaceChildren();
    recs.forEach((rec, i) => {
      const fig = document.createElement('figure');
      fig.className = 'sheet';
      fig.id = 'sheet-' + (i + 1);
      const paper = document.createElement('div');
      paper.className = 'paper';
      paper.innerHTML = rec.svg;
      const svg = paper.firstElementChild;
      svg.setAttribute('width', String(Math.round(rec.width * 96 / 72 * scale)));
      svg.setAttribute('height', String(Math.round(rec.height * 96 / 72 * scale)));
      fig.appendChild(paper);
      container.appendChild(fig);
    });
    // A layout first, so that the browser has asked for every face the text uses before the
    // font set is waited for.
    void container.getBoundingClientRect();
    await document.fonts.ready;
    await new Promise((r) => requestAnimationFrame(() => r()));
    const t2 = performance.now();
    FolRender.layout(container);
    const t3 = performance.now();
    return { pages: recs.length, renderMs: t1 - t0, layoutMs: t3 - t2 };
  }, { json, scale });
}

// The native dumper of the conversion engine: $FOLVAN_PUB2JSON, else dist/pub2json; '' when absent.
function pub2jsonPath() {
  const env = process.env.FOLVAN_PUB2JSON;
  if (env) return fs.existsSync(env) ? env : '';
  const p = path.join(ROOT, 'dist', 'pub2json');
  return fs.existsSync(p) ? p : '';
}

// The operation list of a document. The dumper exits with an error when the parse fails, after
// writing what it made so far (possibly nothing): that partial list is still a list to render.
function operationList(tool, file) {
  let out;
  try {
    out = execFileSync(tool, [file], { encoding: 'utf8', maxBuffer: 512 * 1024 * 1024, timeout: 60000, stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (e) {
    if (e.code === 'ETIMEDOUT' || e.signal) throw e;
    out = e.stdout || '';
  }
  return out.trim() ? out : '[]';
}

module.exports = { WEB, CSP, webReady, startServer, openTestPage, showDocument, pub2jsonPath, operationList };
