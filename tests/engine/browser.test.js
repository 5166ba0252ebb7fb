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

function serve() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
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
