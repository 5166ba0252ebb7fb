#!/usr/bin/env node
'use strict';
// The browser of `folvan convert` for the memory figures of `make bench-cli`: put first on PATH
// under the name that the host looks for, it starts Debian's Chromium with the host's switches
// and address, so that the real converter page runs as usual. Each time the page asks for its
// next file (its last file's pages closed and written), the host's answer is held until the
// memory of this browser's processes has been taken, after a garbage collection of the page. The
// first figure of a page is its start level, before any document (once its scripts have loaded,
// and, for a page started ahead of the one it replaces, once it has warmed up); each later one
// the level after a document was closed. An answer "wait" (a page standing by) follows no
// document and gives no figure. No file is handed out ahead in this run: the page's request
// for one is answered "later" here. One line per figure goes to $MEMORY_LOG: "start PAGE PSS OWN HELD" or "closed PAGE PSS OWN HELD", where PAGE names the
// page (this process's number: a run replaces its pages), both levels are in bytes, and HELD is
// what the page holds then (see HELD below). PSS is the proportional set size of this browser's
// processes, OWN the part of it that is this browser's own: its anonymous and shared memory,
// without the mapped files (the program's and the libraries' code, and the system's fonts,
// whose share swings by tens of MiB with the other browsers running on the machine).
//
// The browser is driven through its own debugging pipe with a few commands and no more (the
// requests held, a garbage collection): a driver that also follows the page's network, as
// playwright does, makes the page keep a copy of every response body for its inspector (up to
// 200 MB), which this figure would then count as the page's own.
const fs = require('fs');
const { spawn } = require('child_process');

const LOG = process.env.MEMORY_LOG;
const CHROMIUM = process.env.MEMORY_CHROMIUM;

// A process's proportional set size in bytes and its own part of it, its anonymous and shared
// memory (Pss_Anon and Pss_Shmem, without Pss_File): [PSS, OWN], [0, 0] once it has gone.
function levels(pid) {
  let text = '';
  try {
    text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  } catch {
    return [0, 0];
  }
  const kB = (name) => {
    const m = new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text);
    return m ? Number(m[1]) * 1024 : 0;
  };
  return [kB('Pss'), kB('Pss_Anon') + kB('Pss_Shmem')];
}

// A process's proportional set size in bytes, 0 once it has gone.
const pss = (pid) => levels(pid)[0];

// The processes started from this one (the browser and its children), summed: [PSS, OWN].
function treeMemory() {
  const parent = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      /* gone */
    }
  }
  const sum = [0, 0];
  for (const pid of parent.keys()) {
    let p = parent.get(pid);
    while (p > 1 && p !== process.pid) p = parent.get(p) || 0;
    if (p !== process.pid) continue;
    const [all, own] = levels(pid);
    sum[0] += all;
    sum[1] += own;
  }
  return sum;
}

// What the page holds of the documents it converted, as a JSON text without spaces: the faces
// in its font set, the stage's pages, the page builder's pictures, the PDF writer's prepared
// pictures and its picture workers.
const HELD = `JSON.stringify({
  faces: document.fonts.size,
  pages: document.getElementById('stage').childElementCount,
  pictures: FolRender.pictureCache.size,
  prepared: FolExport._pictures.holdings().pictures,
  workers: FolExport._pictures.holdings().workers,
})`;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The browser's debugging pipe (file descriptors 3 and 4 of the browser: commands in, messages
// out, each a JSON text ended by a NUL byte): send(method, params, sessionId) answers the
// command's result; on(method, handler) hears the events.
function pipeClient(input, output) {
  let seq = 0;
  const waiting = new Map();
  const handlers = new Map();
  let rest = Buffer.alloc(0);
  output.on('data', (chunk) => {
    rest = Buffer.concat([rest, chunk]);
    for (let end = rest.indexOf(0); end >= 0; end = rest.indexOf(0)) {
      const msg = JSON.parse(rest.subarray(0, end).toString('utf8'));
      rest = rest.subarray(end + 1);
      if (msg.id && waiting.has(msg.id)) {
        const { resolve, reject } = waiting.get(msg.id);
        waiting.delete(msg.id);
        if (msg.error) reject(new Error(msg.error.message));
        else resolve(msg.result);
      } else if (msg.method && handlers.has(msg.method)) {
        handlers.get(msg.method)(msg.params, msg.sessionId);
      }
    }
  });
  return {
    send(method, params, sessionId) {
      const id = ++seq;
      input.write(JSON.stringify({ id, method, params: params || {}, sessionId }) + '\0');
      return new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
    },
    on(method, handler) {
      handlers.set(method, handler);
    },
  };
}

async function main() {
  const args = process.argv.slice(2);
  const browser = spawn(CHROMIUM, ['--remote-debugging-pipe', ...args], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'],
  });
  browser.on('exit', () => process.exit(0));
  const cdp = pipeClient(browser.stdio[3], browser.stdio[4]);
  let figures = 0;
  cdp.on('Fetch.requestPaused', async ({ requestId, request, responseStatusCode }, sessionId) => {
    // No file is read ahead in this run, so that each figure is taken with no document open.
    if (new URL(request.url).searchParams.get('ahead') === '1') {
      await cdp.send(
        'Fetch.fulfillRequest',
        {
          requestId,
          responseCode: 200,
          responseHeaders: [{ name: 'Content-Type', value: 'application/json' }],
          body: Buffer.from('{"later":true}').toString('base64'),
        },
        sessionId,
      );
      return;
    }
    if (responseStatusCode === undefined) {
      await cdp.send('Fetch.continueRequest', { requestId }, sessionId);
      return;
    }
    // The host's answer, held while the page waits for it with no document open.
    let answer = {};
    try {
      const { body, base64Encoded } = await cdp.send('Fetch.getResponseBody', { requestId }, sessionId);
      answer = JSON.parse(base64Encoded ? Buffer.from(body, 'base64').toString('utf8') : body);
    } catch {
      /* no JSON: a figure all the same */
    }
    // An answer "wait" follows no document: a page standing by, which warms up meanwhile
    // (converter.js), so that its start level is taken when it gets its first file. The first
    // request of a page comes while its scripts load: its start level is taken once they have.
    if (!answer.wait) {
      await sleep(figures ? 300 : 2000);
      await cdp.send('HeapProfiler.collectGarbage', {}, sessionId).catch(() => {});
      await sleep(300);
      const [all, own] = treeMemory();
      const held = await cdp
        .send('Runtime.evaluate', { expression: HELD, returnByValue: true }, sessionId)
        .then((r) => r.result.value)
        .catch(() => '{}');
      fs.appendFileSync(LOG, `${figures++ ? 'closed' : 'start'} ${process.pid} ${all} ${own} ${held}\n`);
    }
    await cdp.send('Fetch.continueResponse', { requestId }, sessionId);
  });
  // The page's tab (once, however it is reached), held at its start until the requests are
  // watched.
  const watched = new Set();
  cdp.on('Target.attachedToTarget', async ({ sessionId, targetInfo, waitingForDebugger }) => {
    if (targetInfo.type === 'page' && !watched.has(targetInfo.targetId)) {
      watched.add(targetInfo.targetId);
      // A request for a file ahead is answered at once; the others once the host has answered.
      await cdp.send(
        'Fetch.enable',
        {
          patterns: [
            { urlPattern: '*/api/convert-next?ahead=1*', requestStage: 'Request' },
            { urlPattern: '*/api/convert-next*', requestStage: 'Response' },
          ],
        },
        sessionId,
      );
    }
    if (waitingForDebugger) await cdp.send('Runtime.runIfWaitingForDebugger', {}, sessionId);
  });
  await cdp.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: true, flatten: true });
  const { targetInfos } = await cdp.send('Target.getTargets');
  for (const t of targetInfos)
    if (t.type === 'page' && !watched.has(t.targetId))
      await cdp.send('Target.attachToTarget', { targetId: t.targetId, flatten: true });
  await new Promise(() => setInterval(() => {}, 1000)); // the host ends this browser
}

// The figures of a run from the lines of $MEMORY_LOG, per page (a page replaced after its
// share of files starts again, and one started ahead of the page it replaces takes its start
// while that one still converts): { pages, start, closed, ratios, warm } where,
// for `level` ('pss' or 'own'), each after-close figure is set against its own page's start
// (ratios) and, from a page's second document on, against its level after its first document
// (warm: the engine compiled, HarfBuzz and the fonts loaded by then), each list sorted.
function summarise(lines, level) {
  const at = level === 'own' ? 3 : 2;
  const pages = new Map();
  for (const line of lines) {
    const f = line.trim().split(' ');
    if (f.length < 4 || (f[0] !== 'start' && f[0] !== 'closed')) continue;
    if (!pages.has(f[1])) pages.set(f[1], { start: 0, closed: [] });
    const page = pages.get(f[1]);
    if (f[0] === 'start') page.start = Number(f[at]);
    else if (page.start) page.closed.push(Number(f[at]));
  }
  const ratios = [];
  const warm = [];
  let closed = 0;
  for (const page of pages.values()) {
    closed += page.closed.length;
    for (const v of page.closed) ratios.push(v / page.start);
    for (const v of page.closed.slice(1)) warm.push(v / page.closed[0]);
  }
  const first = [...pages.values()][0];
  const byValue = (a, b) => a - b;
  return {
    pages: pages.size,
    start: first ? first.start : 0,
    closed,
    ratios: ratios.sort(byValue),
    warm: warm.sort(byValue),
  };
}

if (require.main === module)
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });

module.exports = { pss, summarise };
