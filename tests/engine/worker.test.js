'use strict';
// The worker protocol, with the real worker.js and the real module in a node worker thread.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { Worker } = require('worker_threads');
const { corpusFile, needs } = require('../lib/corpus');
const { WASM_DIR } = require('./module');
const { compoundFile, publisherWithoutPages } = require('./cfb');

// Starts a worker; send(id, bytes) posts a request (transferring the buffer) and resolves with
// its reply; send(id, url) posts a request that names the file instead. Every reply is also
// kept, in arrival order, in `replies`.
function startWorker(options = {}) {
  const worker = new Worker(path.join(__dirname, 'worker-host.js'), {
    workerData: { dir: WASM_DIR, ...options },
  });
  const waiting = new Map();
  const replies = [];
  worker.on('message', (reply) => {
    replies.push(reply);
    const resolve = waiting.get(reply.id);
    waiting.delete(reply.id);
    if (resolve) resolve(reply);
  });
  const send = (id, what) =>
    new Promise((resolve, reject) => {
      waiting.set(id, resolve);
      if (typeof what === 'string') {
        worker.postMessage({ id, url: what });
      } else {
        const buffer = Uint8Array.from(what).buffer;
        worker.postMessage({ id, buffer }, [buffer]);
      }
      setTimeout(() => reject(new Error(`no reply to request ${id}`)), 30000).unref();
    });
  return { send, replies, stop: () => worker.terminate() };
}

const sample = () => fs.readFileSync(corpusFile('poi_Sample.pub'));
// The first part of a corpus document.
const cut = (name, fraction) => {
  const bytes = fs.readFileSync(corpusFile(name));
  return bytes.subarray(0, Math.floor(bytes.length * fraction));
};

test(
  'requests posted before the module starts are answered in order, each with its id',
  { skip: needs('poi_Sample.pub') },
  async () => {
    const w = startWorker();
    try {
      // The second is a Publisher document without pages.
      const [first, second] = await Promise.all([w.send(1, sample()), w.send(2, publisherWithoutPages())]);
      assert.deepEqual(
        w.replies.map((r) => r.id),
        [1, 2],
      );
      assert.equal(first.ok, true);
      assert.ok(Number.isInteger(first.ms) && first.ms >= 0);
      assert.ok(JSON.parse(first.json).some((op) => op[0] === 'startPage'));
      // A document without pages is still a success: the window reports it as empty.
      assert.equal(second.ok, true);
      assert.ok(!JSON.parse(second.json).some((op) => op[0] === 'startPage'));
      assert.deepEqual(Object.keys(first).sort(), ['id', 'json', 'ms', 'ok']);
    } finally {
      await w.stop();
    }
  },
);

test('failures come back as error words', { skip: needs('poi_Sample.pub') }, async () => {
  const w = startWorker();
  try {
    const cases = [
      [compoundFile('WordDocument'), 'unsupported'],
      [Buffer.alloc(0), 'unsupported'],
      // cut at 60 %: its directory is there, its Contents stream is not
      [cut('poi_Sample.pub', 0.6), 'parse_failed'],
    ];
    let id = 10;
    for (const [bytes, error] of cases) {
      const reply = await w.send(++id, bytes);
      assert.deepEqual(reply, { id, ok: false, error });
    }
  } finally {
    await w.stop();
  }
});

test(
  'a request that names a file is read by the worker itself',
  { skip: needs('poi_Sample.pub') },
  async () => {
    const files = { '/sample.pub': sample(), '/empty.pub': Buffer.alloc(0) };
    const server = http.createServer((req, res) => {
      const body = files[req.url];
      res.writeHead(body ? 200 : 404);
      res.end(body);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const base = `http://127.0.0.1:${server.address().port}`;
    const w = startWorker();
    try {
      const read = await w.send(1, `${base}/sample.pub`);
      const given = await w.send(2, sample());
      assert.equal(read.ok, true);
      assert.equal(read.json, given.json);
      const cases = [
        [`${base}/empty.pub`, 'zero'],
        [`${base}/missing.pub`, 'read'],
        // nothing listens there
        ['http://127.0.0.1:1/sample.pub', 'read'],
      ];
      let id = 10;
      for (const [url, error] of cases) {
        const reply = await w.send(++id, url);
        assert.deepEqual(reply, { id, ok: false, error });
      }
    } finally {
      await w.stop();
      server.close();
    }
  },
);

test('a module that cannot start fails every request with its error text', async (t) => {
  for (const wasm of ['garbage', 'missing-loader']) {
    await t.test(wasm, async () => {
      const w = startWorker({ wasm });
      try {
        const replies = await Promise.all([w.send(1, Buffer.alloc(8)), w.send(2, Buffer.alloc(8))]);
        const later = await w.send(3, Buffer.alloc(8));
        for (const r of [...replies, later]) assert.equal(r.ok, false);
        assert.ok(replies[0].error.length > 0);
        assert.equal(replies[1].error, replies[0].error);
        assert.equal(later.error, replies[0].error);
      } finally {
        await w.stop();
      }
    });
  }
});

test(
  'a trap in the module is answered and does not spoil later requests',
  { skip: needs('poi_Sample.pub') },
  async () => {
    const w = startWorker({ trapId: 2 });
    try {
      const before = await w.send(1, sample());
      const trapped = await w.send(2, sample());
      assert.equal(trapped.ok, false);
      assert.match(trapped.error, /RuntimeError/);
      for (const id of [3, 4]) {
        const after = await w.send(id, sample());
        assert.equal(after.ok, true, after.error);
        assert.equal(after.json, before.json);
      }
    } finally {
      await w.stop();
    }
  },
);
