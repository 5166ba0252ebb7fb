'use strict';
// Opening times of the window for every corpus document: from loading the window address to the
// first page shown (the window's own figure, taken in the animation frame that will show it;
// aims: median under 250 ms, worst under 600 ms), to that frame presented on screen, its pictures
// drawn ("page 1 drawn", from a trace of the browser's frame timing: drawn.js), and to all pages
// laid out (median and worst), the conversion worker's share of it, and the page's memory after
// the largest one.
// The window is served over loopback without a host; each document gets a freshly loaded window,
// so the conversion includes the start of the module, as in a window that the host just opened.
// Then the cost of the script faces, which load only for the text that needs them: one genuine
// document as it is (Latin) and with its first line in Thai, in Chinese and in Japanese, each in
// windows with an empty cache: time to the first page and to all pages laid out, and the font
// files that the window fetched (faces and bytes).
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launch } = require('../lib/browser');
const { startWebServer } = require('../lib/webserver');
const corpus = require('../lib/corpus');
const { engineMissing, payload } = require('../lib/window');
const { TRACED, startFrameTrace, stopFrameTrace, pageDrawn } = require('./drawn');

// The document whose first line takes each script, and the lines.
const SCRIPT_DOC = 'poi_Sample.pub';
const SCRIPT_LINES = [
  ['Latin', null],
  ['Thai', 'นี่คือข้อความบนหน้าแรก'],
  ['Chinese', '这是第一页上的一些文字'],
  ['Japanese', 'これは最初のページの文章です'],
];
const SCRIPT_RUNS = 3;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};
const worst = (xs) => Math.max(...xs);
const ms = (x) => `${Math.round(x)} ms`;

// In the page, from its first script on (an init script of every context that timingContext
// makes): says when the window is up, and, once a file is chosen in the window's file input,
// the times (since the address was loaded) at which the first page had been laid out and shown
// (the window's "fol-first-page", which its "ouvert en" counts to) and at which the
// document was fully shown. It speaks through the binding folBenchSay: polling the page from the
// benchmark would run the automation's own scripts on its main thread while it is measured.
function armTiming() {
  let first = 0;
  document.addEventListener('fol-first-page', (e) => {
    first = e.detail.at;
  });
  document.addEventListener('DOMContentLoaded', () => window.folBenchSay('ready'));
  document.addEventListener(
    'change',
    (e) => {
      if (!e.target || e.target.id !== 'pick-files') return;
      const started = performance.now();
      const done = () => {
        if (document.body.classList.contains('is-busy')) return requestAnimationFrame(done);
        const mark = performance.getEntriesByName('fol-first-laid-out', 'mark').pop();
        window.folBenchSay('opened', {
          ok: !document.getElementById('viewer').hidden,
          started,
          first: first || performance.now(),
          all: performance.now(),
          pages: document.querySelectorAll('#pages figure').length,
          laidOut: mark ? mark.startTime : NaN,
        });
      };
      requestAnimationFrame(done);
    },
    true,
  );
}

// What each page of the timing contexts is waiting for ({ ready, opened }: resolvers), and its
// protocol session, made once.
const waiting = new WeakMap();
const sessions = new WeakMap();

// A browser context whose pages run armTiming.
async function timingContext(browser) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 860 } });
  await context.exposeBinding('folBenchSay', ({ page }, what, data) => {
    const w = waiting.get(page);
    if (w && w[what]) w[what](data);
  });
  await context.addInitScript(armTiming);
  return context;
}

// Loads the window at `url` in `page` (of a timing context), then opens `file` (a path) the way a
// user picks it in the window's file input, and answers armTiming's times. The file is handed
// over as a file on disk, through the browser's own protocol, so that the page spends nothing on
// making its bytes and runs no script of the benchmark: what is measured is the window's own work.
async function openAndTime(page, url, file) {
  if (!sessions.has(page)) sessions.set(page, await page.context().newCDPSession(page));
  const cdp = sessions.get(page);
  const w = {};
  const ready = new Promise((resolve) => (w.ready = resolve));
  const opened = new Promise((resolve) => (w.opened = resolve));
  waiting.set(page, w);
  await page.goto(url);
  await ready;
  const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#pick-files' });
  await cdp.send('DOM.setFileInputFiles', { files: [file], nodeId });
  return opened;
}

// The file `f` written under `dir` with its own name, for openAndTime.
function onDisk(dir, f) {
  const file = path.join(dir, f.name);
  fs.writeFileSync(file, f.buffer);
  return file;
}

// In the page: the conversion alone, in a worker of its own started for it.
function convertAlone({ b64 }) {
  return new Promise((resolve) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const w = new Worker('/app/worker.js');
    w.onmessage = (e) => {
      w.terminate();
      resolve(e.data.ms);
    };
    w.postMessage({ id: 1, buffer: bytes.buffer }, [bytes.buffer]);
  });
}

async function main() {
  const missing = engineMissing();
  const docs = corpus.documents((d) => !corpus.truncatedCopy(d)).map((d) => d.path);
  if (missing || !docs.length) {
    console.log(`bench-window: skipped (${missing || 'no corpus'})`);
    return;
  }
  const server = await startWebServer();
  const browser = await launch();
  const context = await timingContext(browser);
  const page = await context.newPage();
  const rows = [];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-bench-'));
  try {
    for (const file of docs) {
      const f = payload({ path: file });
      const arg = { name: f.name, b64: f.buffer.toString('base64') };
      const onFile = onDisk(dir, f);
      await startFrameTrace(browser);
      const r = await openAndTime(page, server.url, onFile);
      // The trace goes on for a while after the window is done: page 1's frame may still be on
      // its way to the screen.
      if (TRACED) await page.waitForTimeout(DRAW_WAIT);
      r.drawn = pageDrawn(await stopFrameTrace(browser), r.laidOut);
      if (!r.ok) {
        console.log(`${f.name.padEnd(58)} not opened`);
        continue;
      }
      const conv = await page.evaluate(convertAlone, arg);
      rows.push({ name: f.name, size: f.buffer.length, ...r, conv });
      console.log(
        `${f.name.padEnd(58)} ${String(r.pages).padStart(2)} p  first ${ms(r.first).padStart(7)}${drawnCell(r)}  all ${ms(r.all).padStart(7)}` +
          `  (opening ${ms(r.all - r.started)}, conversion ${ms(conv)}, ${Math.round((100 * conv) / (r.all - r.started))} %)`,
      );
    }
    // Memory after opening the largest document in a fresh window.
    const largest = rows.reduce((a, b) => (b.size > a.size ? b : a));
    await openAndTime(
      page,
      server.url,
      onDisk(dir, payload({ path: docs.find((d) => path.basename(d) === largest.name) })),
    );
    const cdp = await context.newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('Performance.enable');
    const { metrics } = await cdp.send('Performance.getMetrics');
    const metric = (n) => (metrics.find((m) => m.name === n) || {}).value;
    const first = rows.map((r) => r.first);
    const drawn = rows.map((r) => r.drawn).filter((x) => !isNaN(x));
    const all = rows.map((r) => r.all);
    const share = rows.map((r) => r.conv / (r.all - r.started));
    console.log('');
    console.log(`documents opened: ${rows.length} of ${docs.length}`);
    console.log(
      `address to first page shown: median ${ms(median(first))} (aim 250 ms, ratio ${(median(first) / 250).toFixed(2)}), worst ${ms(worst(first))} (aim 600 ms, ratio ${(worst(first) / 600).toFixed(2)})`,
    );
    console.log(drawnLine('address to page 1 drawn', drawn, rows.length));
    console.log(
      `address to all pages laid out: median ${ms(median(all))} (ratio ${(median(all) / 1000).toFixed(2)}), worst ${ms(worst(all))} (ratio ${(worst(all) / 3000).toFixed(2)})`,
    );
    console.log(
      `conversion share of the opening: median ${Math.round(100 * median(share))} %, highest ${Math.round(100 * worst(share))} %`,
    );
    console.log(
      `after opening the largest document (${largest.name}, ${(largest.size / 1024).toFixed(0)} KiB, ${largest.pages} pages): ` +
        `JS heap ${(metric('JSHeapUsedSize') / 1048576).toFixed(1)} MiB, ${metric('Nodes')} DOM nodes`,
    );
    await openedOnFile(browser, docs);
    await scriptFaces(browser, server, dir);
    await documentFonts(browser, docs, dir);
  } finally {
    await browser.close();
    await server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// How long the frame trace goes on after a window is done, for page 1's frame to reach the screen.
const DRAW_WAIT = 500;

// A document's time to page 1 drawn, when the frames are traced.
const drawnCell = (r) => (TRACED ? `  drawn ${ms(r.drawn).padStart(7)}` : '');

// The line of the times to page 1 drawn, which counts the openings whose trace did not show it.
function drawnLine(label, drawn, of) {
  if (!TRACED) return `${label}: not measured (BENCH_DRAWN=1 traces the frames, which slows every figure)`;
  const missed = of - drawn.length;
  return (
    `${label} (its frame presented): median ${ms(median(drawn))}, worst ${ms(worst(drawn))}` +
    (missed ? ` (not found in the trace of ${missed} of ${of})` : '')
  );
}

// The steps of an opening that the window marks (performance.mark), in order, and what each
// mark ends; then those that the conversion worker marks in its own timeline.
const STEPS = [
  ['fol-open-start', 'window ready to open'],
  ['fol-converted', 'file read and converted'],
  ['fol-doc-fonts', 'document fonts looked up'],
  ['fol-built', 'page 1 built'],
  ['fol-first-fonts', 'faces of page 1 loaded'],
  ['fol-first-laid-out', 'page 1 laid out'],
];
const WORKER_STEPS = [
  ['fol-worker-module', 'engine started'],
  ['fol-worker-request', 'file asked for'],
  ['fol-worker-read', 'file read'],
  ['fol-worker-parsed', 'file converted'],
];

// In the worker: the time of each of its marks, on the window's clock.
function workerMarks({ names, origin }) {
  return names.map((n) => {
    const m = performance.getEntriesByName(n, 'mark');
    return m.length ? performance.timeOrigin - origin + m[m.length - 1].startTime : NaN;
  });
}

// Every corpus document opened the way a double-click opens it: the host knows the file, opens a
// window on an address that names it, and the window reads it from its first script. One browser
// for all, so the first document pays for a cold browser and the others for a new window of a
// running one; the host lists the machine's fonts. Times from the window address to the first
// page shown ("ouvert en"), to it drawn on screen, to all pages laid out, and the median time at
// which each step ended.
async function openedOnFile(browser, docs) {
  const { startHost, hostMissing } = require('../lib/host');
  console.log('');
  if (hostMissing()) {
    console.log(`windows opened on the file: skipped (${hostMissing()})`);
    return;
  }
  const host = await startHost({ files: docs, fonts: null });
  const ids = new URL(host.url).searchParams.get('open').split(',');
  const context = await browser.newContext({ viewport: { width: 1200, height: 860 } });
  // The window says when it is done through a binding: polling it from here would run the
  // automation's own script on its main thread in the middle of the opening measured.
  let done = () => {};
  await context.exposeBinding('folBenchDone', () => done());
  await context.addInitScript(() => {
    document.addEventListener('fol-first-page', (e) => {
      window.folBenchFirst = e.detail.at;
      const settled = () => {
        if (document.body.classList.contains('is-busy')) return requestAnimationFrame(settled);
        window.folBenchDone();
      };
      settled();
    });
  });
  const rows = [];
  try {
    for (let i = 0; i < docs.length; i++) {
      const count = host.urls.length;
      const asked = await fetch(`${host.origin}/api/new-window-file`, {
        method: 'POST',
        headers: { 'X-Folvan-Secret': host.secret(), 'Content-Type': 'application/json' },
        body: JSON.stringify({ id: ids[i] }),
      });
      if (asked.status !== 200) throw new Error(`the host opened no window: HTTP ${asked.status}`);
      const url = (await host.waitForUrls(count + 1))[count];
      const page = await context.newPage();
      let worker = null;
      page.on('worker', (w) => {
        if (w.url().endsWith('/app/worker.js')) worker = w;
      });
      try {
        let timer;
        const opened = new Promise((resolve, reject) => {
          done = resolve;
          timer = setTimeout(() => reject(new Error(`${path.basename(docs[i])}: not shown in 60 s`)), 60000);
        });
        await startFrameTrace(browser);
        await page.goto(url);
        await opened.finally(() => clearTimeout(timer));
        if (TRACED) await page.waitForTimeout(DRAW_WAIT);
        const trace = await stopFrameTrace(browser);
        const r = await page.evaluate(
          (names) => {
            const at = (n) => {
              const m = performance.getEntriesByName(n, 'mark');
              return m.length ? m[m.length - 1].startTime : NaN;
            };
            return {
              ok: !document.getElementById('viewer').hidden,
              first: window.folBenchFirst,
              all: at('fol-laid-out'),
              steps: names.map(at),
              meta: document.getElementById('doc-meta').textContent,
            };
          },
          STEPS.map((s) => s[0]),
        );
        if (!r.ok) {
          console.log(`${path.basename(docs[i]).padEnd(58)} not opened`);
          continue;
        }
        r.drawn = pageDrawn(trace, r.steps[STEPS.findIndex((s) => s[0] === 'fol-first-laid-out')]);
        const origin = await page.evaluate(() => performance.timeOrigin);
        r.worker = worker
          ? await worker.evaluate(workerMarks, { names: WORKER_STEPS.map((w) => w[0]), origin })
          : WORKER_STEPS.map(() => NaN);
        rows.push({ name: path.basename(docs[i]), ...r });
      } finally {
        await page.close();
      }
    }
  } finally {
    await context.close();
    await host.close();
  }
  const first = rows.map((r) => r.first);
  const drawn = rows.map((r) => r.drawn).filter((x) => !isNaN(x));
  const all = rows.map((r) => r.all);
  const worstRow = rows.reduce((a, b) => (b.first > a.first ? b : a));
  console.log(
    `windows opened on the file, as a double-click opens it: ${rows.length} of ${docs.length} documents`,
  );
  console.log(
    `  address to first page shown: median ${ms(median(first))} (aim 250 ms, ratio ${(median(first) / 250).toFixed(2)}), ` +
      `worst ${ms(worst(first))} (aim 600 ms, ratio ${(worst(first) / 600).toFixed(2)}, ${worstRow.name}), ` +
      `first document in the cold browser ${ms(rows[0].first)}, worst of the others ${ms(worst(first.slice(1)))}`,
  );
  console.log(
    `  ${drawnLine('address to page 1 drawn', drawn, rows.length)}` +
      (TRACED ? `, first document in the cold browser ${ms(rows[0].drawn)}` : ''),
  );
  console.log(`  address to all pages laid out: median ${ms(median(all))}, worst ${ms(worst(all))}`);
  console.log(
    `  steps, median time since the address: ` +
      STEPS.map(([, label], k) => `${label} ${ms(median(rows.map((r) => r.steps[k])))}`).join(', '),
  );
  console.log(
    `  in the worker: ` +
      WORKER_STEPS.map(([, label], k) => `${label} ${ms(median(rows.map((r) => r.worker[k])))}`).join(', '),
  );
  const slowest = [...rows].sort((a, b) => b.first - a.first).slice(0, 5);
  for (const r of slowest)
    console.log(
      `  ${r.name.padEnd(58)} first ${ms(r.first).padStart(7)}${drawnCell(r)}  ` +
        STEPS.map((_, k) => `${Math.round(r.steps[k])}`).join(' / ') +
        '  worker ' +
        WORKER_STEPS.map((_, k) => `${Math.round(r.worker[k])}`).join(' / '),
    );
}

// The cost of the document's own fonts: every corpus document opened on the real host, with the
// machine's fonts, in a fresh window with the font lookup and in one without it (its script
// refused), by turns; the first opening of the session also pays for the host's list of fonts.
async function documentFonts(browser, docs, dir) {
  const { startHost, hostMissing } = require('../lib/host');
  if (hostMissing()) {
    console.log(`document fonts: skipped (${hostMissing()})`);
    return;
  }
  const host = await startHost({ fonts: null });
  const firsts = { with: [], without: [] };
  const alls = { with: [], without: [] };
  try {
    for (const file of docs) {
      const onFile = onDisk(dir, payload({ path: file }));
      for (const mode of ['with', 'without']) {
        const context = await timingContext(browser);
        try {
          if (mode === 'without') await context.route('**/app/doc_fonts.js', (r) => r.abort());
          const page = await context.newPage();
          const r = await openAndTime(page, await host.nextUrl(), onFile);
          if (!r.ok) break;
          firsts[mode].push(r.first);
          alls[mode].push(r.all);
        } finally {
          await context.close();
        }
      }
    }
  } finally {
    await host.close();
  }
  const n = Math.min(firsts.with.length, firsts.without.length);
  const ratio = (a, b) => (median(a.slice(0, n)) / median(b.slice(0, n))).toFixed(2);
  console.log('');
  console.log(`document fonts on the host with the machine's fonts, ${n} documents:`);
  console.log(
    `  first page: median ${ms(median(firsts.with))} with the lookup, ${ms(median(firsts.without))} without ` +
      `(ratio ${ratio(firsts.with, firsts.without)}, aim 1.10); first document of the session ${ms(firsts.with[0])} against ${ms(firsts.without[0])}`,
  );
  console.log(
    `  all pages laid out: median ${ms(median(alls.with))} with, ${ms(median(alls.without))} without (ratio ${ratio(alls.with, alls.without)})`,
  );
}

// Times and fetched faces of SCRIPT_DOC with its first line in each script (median of
// SCRIPT_RUNS windows, each in a context of its own so that no face comes from the cache).
async function scriptFaces(browser, server, dir) {
  if (!corpus.corpusFile(SCRIPT_DOC)) {
    console.log(`script faces: skipped (${SCRIPT_DOC} is not in this corpus)`);
    return;
  }
  const root = path.join(corpus.ROOT, 'dist', 'web');
  console.log('');
  console.log(
    `script faces, ${SCRIPT_DOC} with its first line in each script (median of ${SCRIPT_RUNS} windows):`,
  );
  for (const [label, line] of SCRIPT_LINES) {
    const bytes = line ? corpus.withText(SCRIPT_DOC, corpus.SAMPLE_LINE, line) : undefined;
    const onFile = onDisk(dir, payload({ path: corpus.corpusFile(SCRIPT_DOC), bytes }));
    const runs = [];
    for (let i = 0; i < SCRIPT_RUNS; i++) {
      const context = await timingContext(browser);
      try {
        const page = await context.newPage();
        const from = server.requests.length;
        const r = await openAndTime(page, server.url, onFile);
        const faces = [
          ...new Set(
            server.requests
              .slice(from)
              .map((q) => q.path)
              .filter((p) => /^\/app\/fonts\/[\w-]+\.ttf$/.test(p)),
          ),
        ];
        const size = faces.reduce((sum, p) => sum + fs.statSync(path.join(root, p)).size, 0);
        runs.push({ ...r, faces, size });
      } finally {
        await context.close();
      }
    }
    const last = runs[runs.length - 1];
    const names = last.faces.map((p) => path.basename(p, '.ttf')).join(' ');
    console.log(
      `  ${label.padEnd(9)} first ${ms(median(runs.map((r) => r.first))).padStart(7)}  all ${ms(median(runs.map((r) => r.all))).padStart(7)}` +
        `  fonts fetched: ${last.faces.length} faces, ${(last.size / 1024).toFixed(0)} KiB (${names})`,
    );
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
