'use strict';
// The window on the real host: reached through the one-time address, it reads the host's state,
// opens the documents of its address and of the host's Open dialog, asks the host for further
// windows, sends outside links through it, and its heartbeat keeps the host alive until the
// window closes.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { corpusFile } = require('../lib/corpus');
const { startHost, hostMissing } = require('../lib/host');
const { windowSuite, openPage, dropFiles, pickFiles, settled, engineMissing } = require('../lib/window');

const skip = hostMissing();
const suite = skip ? null : windowSuite(test, { start: () => startHost() });
const LETTER = 'poi_51318.pub';
const TWO = 'poi_Sample.pub';
const THREE = 'poi_Sample98.pub';
const needDocs =
  skip ||
  engineMissing() ||
  [LETTER, TWO, THREE].filter((n) => !corpusFile(n)).map((n) => `not in this corpus: ${n}`)[0] ||
  false;
const errRead = {
  title: '« gone.pub » ne peut pas être ouvert',
  text: 'Le fichier n’a pas pu être lu sur le disque.',
};

// The ids named by a window address.
const openIds = (url) => (new URL(url).searchParams.get('open') || '').split(',').filter(Boolean);
// The names the host gives to ids, asked from a page of its session.
const names = (page, ids) =>
  page.evaluate(async (ids) => {
    const r = await (await fetch('/api/describe?ids=' + ids.join(','))).json();
    return (r.files || []).map((f) => f.name);
  }, ids);
// Nothing more happens for a moment: no further window is asked for.
const quiet = (page) => page.waitForTimeout(700);

// A host of its own for one test, closed with it; `openWindow` opens a page on one of its addresses.
async function ownHost(t, options) {
  const host = await startHost(options);
  t.after(() => host.close());
  const openWindow = async (url = host.url, options) => {
    const w = await openPage(suite.browser, url, options);
    t.after(() => w.context.close());
    return w;
  };
  return { host, openWindow };
}

// In the page, before its scripts: every API request but the pings, the state and what the
// window remembers (recent documents, its place; memory.test.js) is noted with its body and the
// document open at the time, and so is every file that the conversion worker is asked to read.
function logRequests() {
  window.requestsSent = [];
  const send = window.fetch;
  const quiet = /^\/api\/(ping|state|recent|window-bounds)\b/;
  window.fetch = function (input, init) {
    const url = String(input);
    if (url.startsWith('/api/') && !quiet.test(url)) {
      const open = window.FolvanDesktop && window.FolvanDesktop.current;
      window.requestsSent.push([url, init && init.body ? String(init.body) : '', open ? open.name : null]);
    }
    return send.apply(this, arguments);
  };
  // A file that the conversion worker is asked to read itself ("worker" in place of a body).
  const Base = window.Worker;
  window.Worker = class extends Base {
    postMessage(message, transfer) {
      if (message && message.url) window.requestsSent.push([message.url, 'worker', null]);
      return super.postMessage(message, transfer);
    }
  };
}

function tempCopy(t, name, as) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-doc-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const p = path.join(dir, as);
  fs.copyFileSync(corpusFile(name), p);
  return p;
}

test('the window starts on the host with its state and opens a document', { skip }, async (t) => {
  const { page, problems } = await suite.open(t);
  assert.equal(page.url(), `${suite.server.origin}/?`, 'the launch token has left the address');
  const state = await page.evaluate(() => ({ ...window.FolvanDesktop.state }));
  assert.equal(state.version, '1.0.0');
  assert.equal(typeof state.dialogs, 'boolean');
  assert.deepEqual(
    await page.evaluate(() => [
      document.getElementById('about-version').textContent,
      document.getElementById('status').textContent,
    ]),
    ['1.0.0', ''],
  );
  if (engineMissing() || !corpusFile(LETTER))
    return t.skip(engineMissing() || `not in this corpus: ${LETTER}`);
  await dropFiles(page, [{ path: corpusFile(LETTER) }]);
  const shown = await settled(page);
  assert.deepEqual([shown.panel, shown.captions], ['viewer', ['Page 1 sur 1 · 21,6 × 27,9 cm']]);
  // The page's own files are all served.
  assert.deepEqual(problems, []);
});

test('the host ends a few seconds after its last window closes', { skip }, async () => {
  const host = await startHost();
  try {
    const { context, page } = await openPage(suite.browser, host.url);
    // Past the first ping interval, the window still keeps the host alive.
    await page.waitForTimeout(6000);
    assert.equal(host.process.exitCode, null, 'the host runs while the window pings');
    const closed = Date.now();
    await context.close();
    const code = await Promise.race([host.exited, new Promise((r) => setTimeout(() => r('running'), 20000))]);
    assert.equal(code, 0, 'the host ended with status 0');
    const after = (Date.now() - closed) / 1000;
    assert.ok(after >= 4, `not before the goodbye's grace period (${after} s)`);
  } finally {
    await host.close();
  }
});

test(
  'the files of the address: the first opens here, each other in a window of its own, once',
  { skip: needDocs },
  async (t) => {
    const { host, openWindow } = await ownHost(t, { files: [LETTER, TWO, THREE].map(corpusFile) });
    const ids = openIds(host.url);
    assert.equal(ids.length, 3);
    // An empty item in the list is dropped.
    const { page } = await openWindow(host.url.replace(`${ids[0]},`, `${ids[0]},,`), { init: logRequests });
    const shown = await settled(page);
    assert.deepEqual([shown.panel, shown.name, shown.title], ['viewer', LETTER, `${LETTER} — Folvan`]);
    assert.equal(page.url(), `${host.origin}/`, 'the address no longer names the files');
    // Two more windows, in order, each naming one file, asked for once the first file is shown.
    const urls = await host.waitForUrls(3);
    assert.deepEqual(urls.slice(1).map(openIds), [[ids[1]], [ids[2]]]);
    // The first file is handed to the conversion worker, which reads it, from the window's first
    // script, before the host describes it.
    assert.deepEqual(await page.evaluate(() => window.requestsSent), [
      [`/api/file?id=${ids[0]}`, 'worker', null],
      ['/api/describe?ids=' + encodeURIComponent(ids.join(',')), '', null],
      // The four faces of its one font, which the machine may have, in one request.
      ['/api/fonts?family=Gill%20Sans%20MT', '', null],
      ['/api/new-window-file', JSON.stringify({ id: ids[1] }), LETTER],
      ['/api/new-window-file', JSON.stringify({ id: ids[2] }), LETTER],
    ]);
    await quiet(page);
    assert.equal(host.urls.length, 3);
    // A reload opens nothing again.
    await page.reload();
    await page.waitForFunction(() => !!window.FolvanDesktop);
    const reloaded = await settled(page);
    assert.deepEqual([reloaded.panel, reloaded.title, reloaded.error], ['home', 'Folvan', null]);
    // A window asked for shows its one file and asks for nothing more.
    const other = await openWindow(urls[2]);
    const second = await settled(other.page);
    assert.deepEqual([second.panel, second.name], ['viewer', THREE]);
    await quiet(other.page);
    assert.equal(host.urls.length, 3);
  },
);

test('files that vanished before the window asked are left out', { skip: needDocs }, async (t) => {
  const gone = tempCopy(t, LETTER, 'gone.pub');
  const { host, openWindow } = await ownHost(t, { files: [gone, corpusFile(TWO)] });
  fs.rmSync(gone);
  const { page } = await openWindow();
  const shown = await settled(page);
  assert.deepEqual([shown.panel, shown.name, shown.error], ['viewer', TWO, null]);
  await quiet(page);
  assert.equal(host.urls.length, 1, 'no window is asked for the vanished file');

  // None left: the window stays on its home screen without a message.
  const lost = tempCopy(t, LETTER, 'gone.pub');
  const alone = await ownHost(t, { files: [lost] });
  fs.rmSync(lost);
  const w = await alone.openWindow();
  await quiet(w.page);
  const home = await settled(w.page);
  assert.deepEqual([home.panel, home.error, home.status], ['home', null, '']);
});

test("the Open command goes through the host's dialog", { skip: needDocs }, async (t) => {
  const { host, openWindow } = await ownHost(t, { dialogs: true });
  const { page, context } = await openWindow();
  assert.equal(await page.evaluate(() => FolvanDesktop.state.dialogs), true);

  // Cancelled: nothing happens.
  host.answerDialog(null);
  await page.click('#b-open');
  const call = (await host.waitForCalls('zenity', 1))[0];
  assert.ok(
    call.includes('--title=Ouvrir des fichiers Publisher') && call.includes('--multiple'),
    call.join(' '),
  );
  await quiet(page);
  const cancelled = await settled(page);
  assert.deepEqual([cancelled.panel, cancelled.error, cancelled.status], ['home', null, '']);

  // One file, from the keyboard: it opens here under its host id.
  host.answerDialog([corpusFile(LETTER)]);
  await page.keyboard.press('Control+o');
  await host.waitForCalls('zenity', 2);
  await page.waitForFunction(() => FolvanDesktop.current);
  assert.deepEqual([(await settled(page)).name, host.urls.length], [LETTER, 1]);
  assert.match(await page.evaluate(() => FolvanDesktop.current.srcId), /^[0-9a-f]{16}$/);

  // Three files: the first here, two windows asked for the others, in order.
  host.answerDialog([TWO, THREE, LETTER].map(corpusFile));
  await page.click('#m-open');
  const urls = await host.waitForUrls(3);
  await page.waitForFunction((n) => FolvanDesktop.current && FolvanDesktop.current.name === n, TWO);
  assert.deepEqual(await names(page, urls.slice(1).flatMap(openIds)), [THREE, LETTER]);

  // A host file that vanished after it was chosen, and an id the host never gave: errRead.
  const gone = tempCopy(t, LETTER, 'gone.pub');
  host.answerDialog([gone]);
  await page.click('#m-open');
  await page.waitForFunction(() => FolvanDesktop.current && FolvanDesktop.current.name === 'gone.pub');
  const id = await page.evaluate(() => FolvanDesktop.current.srcId);
  fs.rmSync(gone);
  for (const src of [
    { id, name: 'gone.pub' },
    { id: '0123456789abcdef', name: 'gone.pub' },
  ]) {
    await page.evaluate((src) => FolvanDesktop.openOne(src), src);
    assert.deepEqual((await settled(page)).error, errRead, src.id);
  }

  // Without the session cookie the host refuses: the status says so with the reply's status.
  await context.clearCookies();
  const before = host.calls('zenity').length;
  // The failed openings left the last document shown: the menu's Open.
  await page.click('#m-open');
  await page.waitForFunction(() => document.getElementById('status').textContent !== '');
  assert.equal(await page.evaluate(() => document.getElementById('status').textContent), 'HTTP 403');
  assert.equal(host.calls('zenity').length, before, 'no dialog was shown');
});

// The fault: several files chosen in the browser's picker (a host without dialogs) started a
// batch. They open as the host's dialog opens them: the first here, each other in a window of its
// own. A browser file has no host id, so the host opens a window on its home screen for each, and
// the file is handed to that window; windows of one browser profile share the handoff.
test(
  'several files chosen in the browser picker open: the first here, the others in new windows',
  {
    skip: needDocs,
  },
  async (t) => {
    const { host, openWindow } = await ownHost(t);
    const { page, context } = await openWindow();
    assert.equal(await page.evaluate(() => FolvanDesktop.state.dialogs), false);
    await pickFiles(
      page,
      [LETTER, TWO, THREE].map((n) => ({ path: corpusFile(n) })),
    );
    const shown = await settled(page);
    assert.deepEqual([shown.panel, shown.name, shown.title], ['viewer', LETTER, `${LETTER} — Folvan`]);
    const urls = await host.waitForUrls(3);
    assert.deepEqual(urls.slice(1).map(openIds), [[], []], 'two windows on the home screen');
    const others = [];
    for (const url of urls.slice(1)) {
      const other = await context.newPage();
      await other.goto(url);
      await other.waitForFunction(() => FolvanDesktop.current, null, { timeout: 30000 });
      others.push((await settled(other)).name);
    }
    assert.deepEqual(others, [TWO, THREE]);
    // The batch panel was never shown, and no further window is asked for.
    assert.equal(await page.evaluate(() => document.getElementById('batch').hidden), true);
    await quiet(page);
    assert.equal(host.urls.length, 3);
  },
);

test('outside links go through the host, which takes only its own addresses', { skip }, async (t) => {
  const { host, openWindow } = await ownHost(t);
  const { page } = await openWindow();
  const external = () => page.waitForResponse((r) => r.url().endsWith('/api/external'));
  // Without a browser the host hands its windows' forwarding pages (file: addresses) to xdg-open too.
  const opened = () =>
    host
      .calls('xdg-open')
      .map((c) => c[0])
      .filter((u) => !u.startsWith('file:'));
  // A refused address, clicked on a word inside the link: the host answers its refusal, the
  // window stays on its page and nothing is opened.
  await page.evaluate(() => {
    const a = document.createElement('a');
    a.href = 'http://www.folvan.fr/';
    a.setAttribute('data-external', '');
    a.innerHTML = '<b id="inner">ici</b>';
    document.getElementById('home').appendChild(a);
  });
  let reply = external();
  await page.click('#inner');
  reply = await reply;
  assert.deepEqual([reply.status(), await reply.json()], [400, { error: 'adresse refusée' }]);
  // The help dialog's links are accepted and handed to the system.
  await page.click('#m-about');
  for (const href of ['mailto:support@folvan.fr', 'https://www.folvan.fr/sources/']) {
    reply = external();
    await page.click(`#about a[href="${href}"]`);
    assert.equal((await reply).status(), 200, href);
  }
  await host.waitForCalls('xdg-open', 3);
  assert.deepEqual(opened(), ['mailto:support@folvan.fr', 'https://www.folvan.fr/sources/']);
  assert.equal(page.url(), `${host.origin}/?`);
});

// Links in a document's pages: the fault was that a click on one made the window follow it, to
// any address, "/api/quit" included. Now only web and mail addresses are handed to the host,
// whose rules decide; the status line names a refused one; nothing else is followed.
test(
  'links in a document’s pages go through the host’s rules, and nothing else is followed',
  { skip },
  async (t) => {
    const { host, openWindow } = await ownHost(t);
    const { page, context } = await openWindow();
    const sent = [];
    page.on('request', (r) => {
      if (r.url().startsWith(`${host.origin}/api/external`)) sent.push(JSON.parse(r.postData()).url);
    });
    const opened = () =>
      host
        .calls('xdg-open')
        .map((c) => c[0])
        .filter((u) => !u.startsWith(host.origin) && !u.startsWith('file:'));
    // A page as the page builder makes it, shown in the viewer, plus a link put there by hand.
    await page.evaluate(() => {
      const link = (href, id) => [
        ['openLink', { 'xlink:href': href }],
        ['openSpan', {}],
        ['text', id],
        ['closeSpan'],
        ['closeLink'],
        ['lineBreak'],
      ];
      const ops = [
        ['startPage', {}],
        ['startTextObject', { 'svg:width': '4in', 'svg:height': '4in' }],
        ['openParagraph', {}],
        ...link('mailto:support@folvan.fr', 'contact'),
        ...link('https://example.org/', 'ailleurs'),
        ...link('/api/quit', 'quitter'),
        ['closeParagraph'],
        ['endTextObject'],
        ['endPage'],
      ];
      const pages = document.getElementById('pages');
      pages.innerHTML = '<div class="paper">' + FolRender.renderPages(ops)[0].svg + '</div>';
      pages.querySelector('p').insertAdjacentHTML('beforeend', '<a id="raw" href="/api/quit">brut</a>');
      document.getElementById('home').hidden = true;
      document.getElementById('viewer').hidden = false;
    });
    const linkOf = (text) => page.locator('#pages a', { hasText: text });
    assert.deepEqual(await page.$$eval('#pages a', (as) => as.map((a) => a.getAttribute('href'))), [
      'mailto:support@folvan.fr',
      'https://example.org/',
      '#',
      '/api/quit',
    ]);

    // The host's answer to the request that a click sends with `url`.
    const answer = (url) =>
      page.waitForResponse(
        (r) => r.url().endsWith('/api/external') && JSON.parse(r.request().postData()).url === url,
      );
    const accepted = answer('mailto:support@folvan.fr');
    await linkOf('contact').click();
    assert.equal((await accepted).status(), 200);
    for (let i = 0; i < 200 && !opened().length; i++) await page.waitForTimeout(50);
    assert.deepEqual(
      opened(),
      ['mailto:support@folvan.fr'],
      'an address the host accepts is opened by the system',
    );

    const refused = answer('https://example.org/');
    await linkOf('ailleurs').click();
    assert.equal((await refused).status(), 400);
    await page.waitForFunction(() => document.getElementById('vstatus').textContent !== '');
    assert.equal(
      await page.textContent('#vstatus'),
      'Ce lien n’a pas été ouvert : https://example.org/. Si vous lui faites confiance, copiez-le dans votre navigateur.',
    );

    // The middle button, with or without a modifier, is handled the same; no other page opens.
    const pagesBefore = context.pages().length;
    const again = answer('https://example.org/');
    await linkOf('ailleurs').click({ button: 'middle' });
    await again;
    await linkOf('quitter').click();
    await page.locator('#raw').click();
    await page.locator('#raw').click({ button: 'middle' });
    await linkOf('ailleurs').click({ modifiers: ['Control'] });
    await quiet(page);
    assert.deepEqual(sent, [
      'mailto:support@folvan.fr',
      'https://example.org/',
      'https://example.org/',
      'https://example.org/',
    ]);
    assert.equal(context.pages().length, pagesBefore, 'no page was opened in the browser');
    const at = new URL(page.url());
    assert.equal(at.origin + at.pathname, `${host.origin}/`, 'the window stays on its page');
    assert.equal(host.process.exitCode, null, 'the host still runs');
    assert.deepEqual(opened(), ['mailto:support@folvan.fr']);
  },
);
