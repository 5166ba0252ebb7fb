#!/usr/bin/env node
'use strict';
// The browser of `folvan convert` for the memory figures of `make bench-cli`: put first on PATH
// under the name that the host looks for, it starts Debian's Chromium with the host's switches
// and address, so that the real converter page runs as usual. Each time the page asks for its
// next file (its last file's pages closed and written), the request waits until the memory of
// this browser's processes (proportional set sizes) has been taken, after a garbage collection
// of the page. The first figure is the page's start level, before any document (once the page
// has warmed up); each later one the level after a document was closed (no file is handed out
// ahead in this run: the host's offer is answered "later" here). One line per figure goes to
// $MEMORY_LOG: "start BYTES" or "closed BYTES".
//
// The browser is driven through its own debugging pipe with three commands and no more (the
// requests held, a garbage collection): a driver that also follows the page's network, as
// playwright does, makes the page keep a copy of every response body for its inspector (up to
// 200 MB), which this figure would then count as the page's own.
const fs = require('fs');
const { spawn } = require('child_process');

const LOG = process.env.MEMORY_LOG;
const CHROMIUM = process.env.MEMORY_CHROMIUM;

// A process's proportional set size in bytes, 0 once it has gone.
function pss(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) * 1024 : 0;
  } catch {
    return 0;
  }
}

// The processes started from this one (the browser and its children), summed.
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
  let sum = 0;
  for (const pid of parent.keys()) {
    let p = parent.get(pid);
    while (p > 1 && p !== process.pid) p = parent.get(p) || 0;
    if (p === process.pid) sum += pss(pid);
  }
  return sum;
}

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
  let asked = 0;
  cdp.on('Fetch.requestPaused', async ({ requestId, request }, sessionId) => {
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
    // The page asks for its first file while its scripts load, then warms up (converter.js):
    // its start level is taken once that is over.
    await sleep(asked ? 300 : 2000);
    await cdp.send('HeapProfiler.collectGarbage', {}, sessionId).catch(() => {});
    await sleep(300);
    fs.appendFileSync(LOG, `${asked++ ? 'closed' : 'start'} ${treeMemory()}\n`);
    await cdp.send('Fetch.continueRequest', { requestId }, sessionId);
  });
  // The page's tab (once, however it is reached), held at its start until the requests are
  // watched.
  const watched = new Set();
  cdp.on('Target.attachedToTarget', async ({ sessionId, targetInfo, waitingForDebugger }) => {
    if (targetInfo.type === 'page' && !watched.has(targetInfo.targetId)) {
      watched.add(targetInfo.targetId);
      await cdp.send('Fetch.enable', { patterns: [{ urlPattern: '*/api/convert-next*' }] }, sessionId);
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

if (require.main === module)
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });

module.exports = { pss };
