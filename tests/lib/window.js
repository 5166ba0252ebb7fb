'use strict';
// Drives the program window in Debian's Chromium. A test starts something that serves the window
// (the loopback web server of webserver.js, or the host itself) and opens pages on its address
// with openPage; the other helpers act on such a page the way a user would.
const fs = require('fs');
const path = require('path');
const { launch } = require('./browser');
const { DIST_WEB, startWebServer } = require('./webserver');
const { windowScripts } = require('./scripts');

const VIEWPORT = { width: 1200, height: 860 };

// Opens the window address in a fresh browser context and waits until the controller has started.
// `problems` collects script errors and console errors (refused resources, CSP violations), but
// not the plain "Failed to load resource" lines of 404 answers, which tests check on the server.
// `init`, a function, runs in the page before its own scripts.
async function openPage(
  browser,
  url,
  { colorScheme = 'light', reducedMotion = 'no-preference', viewport = VIEWPORT, init } = {},
) {
  const context = await browser.newContext({ colorScheme, reducedMotion, viewport, acceptDownloads: true });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  // Catch file pickers from the start: Playwright turns the interception on asynchronously when a
  // first listener comes, which can be too late for a picker opened right after.
  page.on('filechooser', () => {});
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error' && !/^Failed to load resource/.test(m.text()))
      problems.push(`console: ${m.text()}`);
  });
  await page.goto(url);
  await page.waitForFunction(() => !!window.FolvanDesktop, null, { timeout: 15000 });
  // What a test does next is not overtaken by the window's start-up (a loaded machine can let a
  // drop come before the host's state, whose failure then writes over the drop's message).
  await page.evaluate(() => window.FolvanDesktop.started);
  return { context, page, problems };
}

// A file for the page: { name, path } (read from disk) or { name, bytes }.
function payload(f) {
  return {
    name: f.name || path.basename(f.path),
    buffer: f.bytes !== undefined ? Buffer.from(f.bytes) : fs.readFileSync(f.path),
  };
}

// Drops files on the window as a user's drag and drop does: dragenter, dragover, drop.
async function dropFiles(page, files, selector = 'main') {
  const list = files.map(payload).map((f) => ({ name: f.name, b64: f.buffer.toString('base64') }));
  await page.evaluate(
    ({ list, selector }) => {
      const dt = new DataTransfer();
      for (const f of list) {
        const bin = atob(f.b64);
        const bytes = new Uint8Array(bin.length);
        for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
        dt.items.add(new File([bytes], f.name));
      }
      const target = document.querySelector(selector);
      for (const type of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
      }
    },
    { list, selector },
  );
}

// Chooses files in the browser's picker, opened by the Open command (Ctrl+O).
async function pickFiles(page, files) {
  const chooser = page.waitForEvent('filechooser', { timeout: 15000 });
  await page.keyboard.press('Control+o');
  await (
    await chooser
  ).setFiles(
    files.map(payload).map((f) => ({ name: f.name, mimeType: 'application/octet-stream', buffer: f.buffer })),
  );
}

// Waits until no opening is under way (no busy status), then answers what the window shows.
async function settled(page, timeout = 30000) {
  await page.waitForFunction(() => !document.body.classList.contains('is-busy'), null, { timeout });
  return page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent.replace(/\s+/g, ' ').trim();
    const shown = (id) => !document.getElementById(id).hidden;
    return {
      panel: ['home', 'viewer', 'batch'].find(shown),
      error: shown('error') ? { title: text('error-title'), text: text('error-text') } : null,
      status: text('status'),
      title: document.title,
      name: text('doc-name'),
      meta: text('doc-meta'),
      captions: Array.from(document.querySelectorAll('#pages figcaption'), (c) => c.textContent),
    };
  });
}

// Why a test that opens real documents cannot run here, or false: the conversion engine and the
// window's scripts are built by other parts of the tree.
function engineMissing() {
  const need = [
    'app/worker.js',
    'app/pub2svg.js',
    'app/pub2svg.wasm',
    ...windowScripts().map((s) => s.slice(1)),
  ];
  const missing = need.filter((f) => !fs.existsSync(path.join(DIST_WEB, f)));
  return missing.length
    ? `needs the conversion engine and the window's scripts in dist/web (missing: ${missing.join(', ')})`
    : false;
}

// The shared set-up of a test file: one browser and one window server for the file, and `open`,
// which opens a window page that closes with its test. `start` makes the window server: anything
// that resolves to { url, close } and serves the window at url (the loopback web server by
// default; the host, started with its address printed, serves as well, and gives each window an
// address of its own through nextUrl). The record's `server` and `browser` are set once the
// file's tests start.
function windowSuite(test, { start = () => startWebServer() } = {}) {
  const suite = { server: null, browser: null };
  test.before(async () => {
    suite.server = await start();
    suite.browser = await launch();
  });
  test.after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
  });
  suite.open = async (t, options) => {
    const url = suite.server.nextUrl ? await suite.server.nextUrl() : suite.server.url;
    const w = await openPage(suite.browser, url, options);
    t.after(() => w.context.close());
    return w;
  };
  return suite;
}

module.exports = { windowSuite, openPage, dropFiles, pickFiles, settled, engineMissing, payload, VIEWPORT };

// The problems of openPage that are not explained by a file the server did not have (a refused
// 404 answer is reported by the browser as a script or style it would not run).
function unexplained(problems, missing) {
  return problems.filter((p) => !missing.some((m) => p.includes(m)));
}

module.exports.unexplained = unexplained;
