'use strict';
// Folder batch conversion in the real window against a stand-in host: the loopback web server of
// tests/lib/webserver.js serves the window and answers the folder job's requests itself, with
// genuine documents, the way the host does. It stands in where the host is made to fail (a file
// request that never ends) and gives the answers of the folder job's newer requests.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { corpusFile, needs } = require('../lib/corpus');
const { startWebServer } = require('../lib/webserver');
const { launch } = require('../lib/browser');
const { openPage, engineMissing } = require('../lib/window');

const DOC = 'poi_Simple.pub';
const skip = engineMissing() || needs(DOC);
const STALLED = 'La conversion de ce fichier n’a plus avancé pendant une minute : elle a été abandonnée.';

let browser = null;
if (!skip) {
  test.before(async () => { browser = await launch(); });
  test.after(async () => { await browser?.close(); });
}

// A stand-in host for one test. `files` lists the job's files: { rel, stall } (a file request for
// a stalled one is never answered). `job` adds fields to the folder dialog's reply. The record
// holds the server, the files written (rel -> size) and every request to the job's endpoints.
async function standIn(t, files, { job = {} } = {}) {
  const bytes = fs.readFileSync(corpusFile(DOC));
  const byId = new Map(files.map((f, i) => [`f${i}`, f]));
  const host = { written: new Map(), calls: [], stalled: [] };
  const reply = (res, status, rec) => {
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(rec) + '\n');
    return true;
  };
  host.server = await startWebServer({
    state: { version: '1.0.0', os: 'linux', dialogs: true },
    handle(req, res, url, body) {
      const p = url.pathname;
      if (!['/api/folder-dialog', '/api/file', '/api/write-out', '/api/folder-out'].includes(p)) return false;
      host.calls.push([req.method, p, Object.fromEntries(url.searchParams)]);
      if (p === '/api/folder-dialog') {
        return reply(res, 200, {
          folder: 'J1', source: '/docs/Menus', out: '/docs/Menus - PDF', ...job,
          files: [...byId].map(([id, f]) => ({ id, name: f.rel.split('/').pop(), rel: f.rel, size: bytes.length, ...f.extra })),
        });
      }
      if (p === '/api/file') {
        const f = byId.get(url.searchParams.get('id'));
        if (!f) return reply(res, 400, { error: 'fichier inconnu' });
        if (f.stall) {
          host.stalled.push(url.searchParams.get('id'));
          return true;
        }
        res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        res.end(bytes);
        return true;
      }
      if (p === '/api/write-out') {
        host.written.set(url.searchParams.get('rel'), body.length);
        return reply(res, 200, { path: `/docs/Menus - PDF/${url.searchParams.get('rel')}` });
      }
      return reply(res, 200, { out: '/docs/Menus - PDF', exists: false });
    },
  });
  t.after(() => host.server.close());
  const w = await openPage(browser, host.server.url);
  t.after(() => w.context.close());
  await w.page.waitForFunction(() => window.FolvanDesktop.state.dialogs === true);
  return { host, ...w };
}

// What the batch panel shows: its rows [name, state, class], the progress line, the stop button.
function panel(page) {
  return page.evaluate(() => ({
    rows: Array.from(document.querySelectorAll('#batch-list li'), (li) =>
      [li.querySelector('.b-name').textContent, li.querySelector('.b-state').textContent, li.className]),
    progress: document.getElementById('batch-progress').textContent,
    done: !document.getElementById('batch-done').hidden,
  }));
}

async function startJob(page) {
  await page.click('#m-folder');
  await page.waitForFunction(() => !document.getElementById('batch').hidden);
  await page.click('#batch-start');
}

const finished = (page, timeout = 60000) => page.waitForFunction(() => !document.getElementById('batch-done').hidden, null, { timeout });

// The fault: a file whose reading never ended (a pipe named .pub, a stuck host) held the batch
// forever. A file that makes no progress for a minute now fails its row and the run goes on; the
// minute passes on the page's fake clock.
test('a file that makes no progress for a minute fails its row, and the run goes on', { skip }, async (t) => {
  const { host, page, problems } = await standIn(t, [{ rel: 'a.pub' }, { rel: 'bloqué.pub', stall: true }, { rel: 'c.pub' }]);
  await page.clock.install();
  await startJob(page);
  await page.waitForFunction(() => document.querySelectorAll('#batch-list li')[1].classList.contains('working'), null, { timeout: 60000 });
  while (!host.stalled.length) await page.waitForTimeout(50);
  // Just short of the minute the file is still under way; past it, it fails.
  await page.clock.fastForward(59000);
  assert.deepEqual((await panel(page)).rows[1], ['bloqué.pub', 'conversion…', 'working']);
  await page.clock.fastForward(2000);
  await finished(page);
  const end = await panel(page);
  assert.deepEqual(end.rows, [['a.pub', '1 page', 'done'], ['bloqué.pub', STALLED, 'failed'], ['c.pub', '1 page', 'done']]);
  assert.equal(end.progress, 'Terminé : 2 fichier(s) converti(s) sur 3.');
  assert.deepEqual([...host.written.keys()], ['a.pdf', 'c.pdf']);
  assert.deepEqual(problems, []);
});

// The fault: "Arrêter" waited for the file under way, forever when that file never ended. It now
// gives the file up at once: the run stops within a moment, the fake clock standing still, so
// that the minute's limit has no part in it.
test('"Arrêter" stops at once, even on a file that never ends', { skip }, async (t) => {
  const { host, page } = await standIn(t, [{ rel: 'a.pub' }, { rel: 'bloqué.pub', stall: true }, { rel: 'c.pub' }]);
  await page.clock.install();
  await startJob(page);
  await page.waitForFunction(() => document.querySelectorAll('#batch-list li')[1].classList.contains('working'), null, { timeout: 60000 });
  while (!host.stalled.length) await page.waitForTimeout(50);
  await page.clock.pauseAt(Date.now() + 1000);
  await page.click('#batch-stop');
  await finished(page, 10000);
  const end = await panel(page);
  assert.deepEqual(end.rows, [['a.pub', '1 page', 'done'], ['bloqué.pub', 'arrêté', ''], ['c.pub', 'en attente', '']]);
  assert.equal(end.progress, 'Conversion arrêtée.');
  assert.deepEqual([...host.written.keys()], ['a.pdf']);
  assert.equal(host.calls.filter(([, p, q]) => p === '/api/file' && q.id === 'f2').length, 0, 'the next file is not read');
});

// A conversion given up (the file stalled, or the run stopped) ends the worker, which cannot be
// broken off otherwise; the next conversion starts a new one.
test('a conversion given up ends its worker, and the next one gets a new worker', { skip }, async (t) => {
  const { page } = await standIn(t, []);
  const b64 = fs.readFileSync(corpusFile(DOC)).toString('base64');
  const out = await page.evaluate(async (b64) => {
    const bytes = () => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)).buffer;
    const control = new AbortController();
    const given = FolConvert.convert(bytes(), control.signal);
    control.abort();
    const first = await given;
    const aborted = new AbortController();
    aborted.abort();
    const before = await FolConvert.convert(bytes(), aborted.signal);
    const next = await FolConvert.convert(bytes());
    return [first, before, next.ok];
  }, b64);
  assert.deepEqual(out, [{ id: out[0].id, ok: false, error: 'stopped' }, { id: out[1].id, ok: false, error: 'stopped' }, true]);
});
