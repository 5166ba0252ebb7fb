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
  test.before(async () => {
    browser = await launch();
  });
  test.after(async () => {
    await browser?.close();
  });
}

// A stand-in host for one test. `files` lists the job's files: { rel, stall, extra } (a file
// request for a stalled one is never answered; `extra` adds keys to its record). `folderOut`
// answers "/api/folder-out" from its query as the host does: by default the folder is named
// after what it holds and does not exist yet. The record holds the server, the files written
// (rel -> size) and every request to the job's endpoints.
const HOLDS = { pdf: 'PDF', pptx: 'PowerPoint', both: 'PDF et PowerPoint' };
const defaultOut = (q) => ({
  out: `/docs/Menus - ${HOLDS[q.holds]}${q.fresh === '1' ? ' (2)' : ''}`,
  exists: false,
});

async function standIn(t, files, { folderOut = defaultOut } = {}) {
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
      if (
        !['/api/folder-dialog', '/api/file', '/api/write-out', '/api/folder-out', '/api/reveal'].includes(p)
      )
        return false;
      host.calls.push([req.method, p, Object.fromEntries(url.searchParams)]);
      if (p === '/api/folder-dialog') {
        return reply(res, 200, {
          folder: 'J1',
          source: '/docs/Menus',
          out: '/docs/Menus - PDF',
          exists: false,
          files: [...byId].map(([id, f]) => ({
            id,
            name: f.rel.split('/').pop(),
            rel: f.rel,
            size: bytes.length,
            ...f.extra,
          })),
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
      if (p === '/api/reveal') {
        host.calls.at(-1).push(JSON.parse(body.toString()).path);
        return reply(res, 200, { ok: true });
      }
      if (req.method !== 'POST') return reply(res, 400, { error: 'POST attendu' });
      return reply(res, 200, folderOut(Object.fromEntries(url.searchParams)));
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
    rows: Array.from(document.querySelectorAll('#batch-list li'), (li) => [
      li.querySelector('.b-name').textContent,
      li.querySelector('.b-state').textContent,
      li.className,
    ]),
    progress: document.getElementById('batch-progress').textContent,
    done: !document.getElementById('batch-done').hidden,
  }));
}

async function startJob(page) {
  await page.click('#m-folder');
  await page.waitForFunction(() => !document.getElementById('batch').hidden);
  await page.click('#batch-start');
}

const finished = (page, timeout = 60000) =>
  page.waitForFunction(() => !document.getElementById('batch-done').hidden, null, { timeout });

// The fault: a file whose reading never ended (a pipe named .pub, a stuck host) held the batch
// forever. A file that makes no progress for a minute now fails its row and the run goes on; the
// minute passes on the page's fake clock.
test('a file that makes no progress for a minute fails its row, and the run goes on', { skip }, async (t) => {
  const { host, page, problems } = await standIn(t, [
    { rel: 'a.pub' },
    { rel: 'bloqué.pub', stall: true },
    { rel: 'c.pub' },
  ]);
  await page.clock.install();
  await startJob(page);
  await page.waitForFunction(
    () => document.querySelectorAll('#batch-list li')[1].classList.contains('working'),
    null,
    { timeout: 60000 },
  );
  while (!host.stalled.length) await page.waitForTimeout(50);
  // Just short of the minute the file is still under way; past it, it fails.
  await page.clock.fastForward(59000);
  assert.deepEqual((await panel(page)).rows[1], ['bloqué.pub', 'conversion…', 'working']);
  await page.clock.fastForward(2000);
  await finished(page);
  const end = await panel(page);
  assert.deepEqual(end.rows, [
    ['a.pub', '1 page', 'done'],
    ['bloqué.pub', STALLED, 'failed'],
    ['c.pub', '1 page', 'done'],
  ]);
  assert.equal(end.progress, 'Terminé : 2 fichiers convertis sur 3.');
  assert.deepEqual([...host.written.keys()], ['a.pdf', 'c.pdf']);
  assert.deepEqual(problems, []);
});

// The fault: "Arrêter" waited for the file under way, forever when that file never ended. It now
// gives the file up at once: the run stops within a moment, the fake clock standing still, so
// that the minute's limit has no part in it.
test('"Arrêter" stops at once, even on a file that never ends', { skip }, async (t) => {
  const { host, page } = await standIn(t, [
    { rel: 'a.pub' },
    { rel: 'bloqué.pub', stall: true },
    { rel: 'c.pub' },
  ]);
  await page.clock.install();
  await startJob(page);
  await page.waitForFunction(
    () => document.querySelectorAll('#batch-list li')[1].classList.contains('working'),
    null,
    { timeout: 60000 },
  );
  while (!host.stalled.length) await page.waitForTimeout(50);
  await page.clock.pauseAt(Date.now() + 1000);
  await page.click('#batch-stop');
  await finished(page, 10000);
  const end = await panel(page);
  assert.deepEqual(end.rows, [
    ['a.pub', '1 page', 'done'],
    ['bloqué.pub', 'arrêté', ''],
    ['c.pub', 'en attente', ''],
  ]);
  assert.equal(end.progress, 'Conversion arrêtée : 1 fichier converti sur 3.');
  assert.deepEqual([...host.written.keys()], ['a.pdf']);
  assert.equal(
    host.calls.filter(([, p, q]) => p === '/api/file' && q.id === 'f2').length,
    0,
    'the next file is not read',
  );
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
  assert.deepEqual(out, [
    { id: out[0].id, ok: false, error: 'stopped' },
    { id: out[1].id, ok: false, error: 'stopped' },
    true,
  ]);
});

// The folder job's requests, without the file requests: [method, path, query].
const jobCalls = (host) => host.calls.filter(([, p]) => p !== '/api/file').map((c) => c.slice(0, 3));
const heading = (page) => page.evaluate(() => document.getElementById('batch-src').textContent);

// The fault: the output folder was always "… - PDF", whatever it held, and a second conversion of
// a folder wrote over the first without a word. The window now asks the host for the folder of
// the format chosen when the run starts, and asks the user first when that folder exists.
test(
  'the output folder is asked for with the format chosen, before the first file is read',
  { skip },
  async (t) => {
    for (const [format, holds] of [
      ['pdf', 'pdf'],
      ['pptx', 'pptx'],
      ['both', 'both'],
    ]) {
      const { host, page } = await standIn(t, [{ rel: 'a.pub' }]);
      await page.click('#m-folder');
      await page.waitForFunction(() => !document.getElementById('batch').hidden);
      await page.selectOption('#batch-format', format);
      await page.click('#batch-start');
      await finished(page);
      const calls = host.calls.map((c) => c.slice(0, 3));
      const starts = calls.filter(([, p]) => p === '/api/folder-out');
      assert.deepEqual(
        starts.at(-1),
        ['POST', '/api/folder-out', { folder: 'J1', holds, fresh: '0' }],
        format,
      );
      assert.ok(
        calls.findLastIndex(([, p]) => p === '/api/folder-out') <
          calls.findIndex(([, p]) => p === '/api/file'),
        'before the first file',
      );
      const out = `/docs/Menus - ${HOLDS[holds]}`;
      assert.equal(
        await heading(page),
        `1 fichier .pub trouvé dans /docs/Menus.\nLes fichiers convertis iront dans : ${out}`,
      );
      assert.deepEqual([...host.written.keys()], format === 'both' ? ['a.pdf', 'a.pptx'] : [`a.${format}`]);
      await page.click('#batch-reveal');
      while (!host.calls.some(([, p]) => p === '/api/reveal')) await page.waitForTimeout(50);
      assert.equal(
        host.calls.find(([, p]) => p === '/api/reveal')[3],
        out,
        'the folder shown is the one written',
      );
    }
  },
);

test(
  'an output folder that exists: "Remplacer", "Créer un nouveau dossier" or "Annuler" before anything starts',
  { skip },
  async (t) => {
    const exists = (q) =>
      q.fresh === '1'
        ? { out: '/docs/Menus - PDF (2)', exists: false }
        : { out: '/docs/Menus - PDF', exists: true };
    const dialog = (page) =>
      page.evaluate(() => {
        const d = document.getElementById('replace');
        return {
          open: d.open && d.matches(':modal'),
          title: document.getElementById('replace-title').textContent,
          text: document.getElementById('replace-text').textContent,
          buttons: Array.from(d.querySelectorAll('button'), (b) => b.textContent),
        };
      });
    for (const choice of ['Annuler', 'Remplacer', 'Créer un nouveau dossier']) {
      const { host, page, problems } = await standIn(t, [{ rel: 'a.pub' }], { folderOut: exists });
      await page.click('#m-folder');
      await page.waitForFunction(() => !document.getElementById('batch').hidden);
      await page.click('#batch-start');
      await page.waitForFunction(() => document.getElementById('replace').open);
      assert.deepEqual(await dialog(page), {
        open: true,
        title: 'Le dossier des fichiers convertis existe déjà',
        text: '« /docs/Menus - PDF » existe déjà, sans doute depuis une conversion précédente. Voulez-vous remplacer les fichiers qu’elle y a mis, ou écrire dans un nouveau dossier ?',
        buttons: ['Remplacer', 'Créer un nouveau dossier', 'Annuler'],
      });
      assert.equal(
        host.calls.filter(([, p]) => p === '/api/file').length,
        0,
        'nothing is read while the question is open',
      );
      await page.click(`#replace button:text-is("${choice}")`);
      if (choice === 'Annuler') {
        await page.waitForTimeout(300);
        assert.deepEqual(
          await page.evaluate(() => [
            document.getElementById('batch-setup').hidden,
            document.getElementById('batch-run').hidden,
          ]),
          [false, true],
        );
        assert.equal(host.calls.filter(([, p]) => p === '/api/file').length, 0, 'nothing started');
        assert.deepEqual(jobCalls(host), [
          ['POST', '/api/folder-dialog', {}],
          ['POST', '/api/folder-out', { folder: 'J1', holds: 'pdf', fresh: '0' }],
        ]);
        continue;
      }
      await finished(page);
      const fresh = choice === 'Créer un nouveau dossier';
      assert.deepEqual(
        jobCalls(host),
        [
          ['POST', '/api/folder-dialog', {}],
          ['POST', '/api/folder-out', { folder: 'J1', holds: 'pdf', fresh: '0' }],
          ...(fresh ? [['POST', '/api/folder-out', { folder: 'J1', holds: 'pdf', fresh: '1' }]] : []),
          ['POST', '/api/write-out', { folder: 'J1', rel: 'a.pdf' }],
        ],
        choice,
      );
      assert.match(
        await heading(page),
        new RegExp(`iront dans : /docs/Menus - PDF${fresh ? ' \\(2\\)' : ''}$`),
      );
      assert.deepEqual(problems, []);
    }
  },
);

// The fault: "Menu.PUB" and "Menu.pub" in one folder both became "Menu.pdf", and the summary
// counted both as converted. Outputs that would be one file where letter case does not count get
// distinct names, and their rows say so; a file that the host says cannot be written under its
// name fails its row with the host's message, without being read.
test('colliding output names get " (2)", " (3)"; a refused name fails its row', { skip }, async (t) => {
  const refused =
    'nom refusé : « Sous\\x.pub » contient une barre oblique inverse, qui ne peut pas figurer dans un nom de fichier';
  const { host, page } = await standIn(t, [
    { rel: 'Menu.pub' },
    { rel: 'MENU.PUB' },
    { rel: 'Menu (2).pub' },
    { rel: 'Sous/x.pub' },
    { rel: 'sous/X.pub' },
    { rel: 'Sous\\x.pub', extra: { refused } },
    { rel: 'menu.pub' },
  ]);
  await page.click('#m-folder');
  await page.waitForFunction(() => !document.getElementById('batch').hidden);
  await page.selectOption('#batch-format', 'both');
  await page.click('#batch-start');
  await finished(page);
  const end = await panel(page);
  const renamed = (a, b) => `1 page · nom déjà pris : enregistré sous « ${a} » et « ${b} »`;
  assert.deepEqual(end.rows, [
    ['Menu.pub', '1 page', 'done'],
    ['MENU.PUB', renamed('MENU (3).pdf', 'MENU (3).pptx'), 'done'],
    ['Menu (2).pub', '1 page', 'done'],
    ['Sous/x.pub', '1 page', 'done'],
    ['sous/X.pub', renamed('X (2).pdf', 'X (2).pptx'), 'done'],
    ['Sous\\x.pub', refused, 'failed'],
    ['menu.pub', renamed('menu (4).pdf', 'menu (4).pptx'), 'done'],
  ]);
  assert.equal(end.progress, 'Terminé : 6 fichiers convertis sur 7.');
  assert.deepEqual(
    [...host.written.keys()],
    [
      'Menu.pdf',
      'Menu.pptx',
      'MENU (3).pdf',
      'MENU (3).pptx',
      'Menu (2).pdf',
      'Menu (2).pptx',
      'Sous/x.pdf',
      'Sous/x.pptx',
      'sous/X (2).pdf',
      'sous/X (2).pptx',
      'menu (4).pdf',
      'menu (4).pptx',
    ],
  );
  assert.equal(
    new Set([...host.written.keys()].map((k) => k.toLowerCase())).size,
    12,
    'no two outputs are one file without letter case',
  );
  assert.ok(
    !host.calls.some(([, p, q]) => p === '/api/file' && q.id === 'f5'),
    'the refused file is not read',
  );
});
