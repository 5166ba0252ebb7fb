'use strict';
// The worker as the window uses it: Debian's Chromium loads /app/worker.js from a loopback
// server over dist/web, the worker fetches the loader and pub2svg.wasm beside itself, and the
// list it answers is the one pub2json writes.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { execFileSync } = require('child_process');
const { ROOT, corpusFile, needs } = require('../lib/corpus');
const { launch } = require('../lib/browser');

const WEB = path.join(ROOT, 'dist', 'web');
const TYPES = { '.js': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html' };

// Serves dist/web, and `files` (path -> bytes) beside it, answered after `slow` ms; `asked`
// counts the requests per path.
function serve(files = {}, slow = 0) {
  const asked = new Map();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    asked.set(url.pathname, (asked.get(url.pathname) || 0) + 1);
    if (Object.hasOwn(files, url.pathname)) {
      setTimeout(() => {
        res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        res.end(files[url.pathname]);
      }, slow);
      return;
    }
    if (url.pathname === '/') {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<!doctype html><title>engine</title>');
      return;
    }
    const file = path.join(WEB, path.normalize(url.pathname));
    if (!file.startsWith(WEB + path.sep) || !fs.existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  server.asked = asked;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

test(
  'the worker converts in Chromium, fetching the module beside itself',
  { skip: needs('poi_Sample.pub'), timeout: 120000 },
  async () => {
    const server = await serve();
    const browser = await launch();
    try {
      const page = await browser.newPage();
      await page.goto(`http://127.0.0.1:${server.address().port}/`);
      const bytes = [...fs.readFileSync(corpusFile('poi_Sample.pub'))];
      const replies = await page.evaluate(async (data) => {
        const worker = new Worker('/app/worker.js');
        const got = [];
        const done = new Promise((resolve) => {
          worker.onmessage = (e) => {
            got.push(e.data);
            if (got.length === 2) resolve();
          };
        });
        const buffer = new Uint8Array(data).buffer;
        worker.postMessage({ id: 1, buffer }, [buffer]);
        worker.postMessage({ id: 2, buffer: new ArrayBuffer(0) }, []);
        await done;
        worker.terminate();
        return got;
      }, bytes);
      const expected = execFileSync(path.join(ROOT, 'dist', 'pub2json'), [corpusFile('poi_Sample.pub')], {
        encoding: 'utf8',
      });
      assert.deepEqual(
        replies.map((r) => [r.id, r.ok]),
        [
          [1, true],
          [2, false],
        ],
      );
      assert.equal(replies[0].json, expected);
      assert.equal(replies[1].error, 'unsupported');
    } finally {
      await browser.close();
      server.close();
    }
  },
);

test(
  "a file named in the worker's address is read as it starts, for the first request of it; " +
    'a second request of it while that read is under way reads the file anew',
  { skip: needs('poi_Sample.pub'), timeout: 120000 },
  async () => {
    // The file is answered late, so that both requests arrive while the early read waits.
    const server = await serve({ '/doc.pub': fs.readFileSync(corpusFile('poi_Sample.pub')) }, 1500);
    const browser = await launch();
    try {
      const page = await browser.newPage();
      await page.goto(`http://127.0.0.1:${server.address().port}/`);
      const replies = await page.evaluate(async () => {
        const worker = new Worker('/app/worker.js?read=' + encodeURIComponent('/doc.pub?id=1'));
        const got = [];
        const done = new Promise((resolve) => {
          worker.onmessage = (e) => {
            got.push(e.data);
            if (got.length === 3) resolve();
          };
        });
        worker.postMessage({ id: 1, url: '/doc.pub?id=1' });
        worker.postMessage({ id: 2, url: '/doc.pub?id=1' });
        worker.postMessage({ id: 3, url: '/gone.pub' });
        await done;
        worker.terminate();
        return got.sort((a, b) => a.id - b.id);
      });
      const expected = execFileSync(path.join(ROOT, 'dist', 'pub2json'), [corpusFile('poi_Sample.pub')], {
        encoding: 'utf8',
      });
      assert.deepEqual(
        replies.map((r) => [r.id, r.ok, r.error]),
        [
          [1, true, undefined],
          [2, true, undefined],
          [3, false, 'read'],
        ],
      );
      assert.equal(replies[0].json, expected);
      assert.equal(replies[1].json, expected);
      // Once as the worker started, once for the second request: the first took the early read.
      assert.equal(server.asked.get('/doc.pub'), 2);
      assert.equal(server.asked.get('/app/pub2svg.wasm'), 1);
    } finally {
      await browser.close();
      server.close();
    }
  },
);
