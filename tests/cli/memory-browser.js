#!/usr/bin/env node
'use strict';
// The browser of `folvan convert` for the memory figures of `make bench-cli`: put first on PATH
// under the name that the host looks for, it starts Debian's Chromium through playwright-core
// with the host's switches and opens the host's forwarding page, so that the real converter page
// runs as usual. Each time the page asks for its next file (its last file's pages closed and
// written), the request waits until the memory of this browser's processes (proportional set
// sizes) has been taken, after a garbage collection of the page. The first figure is the page's
// start level, before any document; each later one the level after a document was closed (no
// file is handed out ahead in this run: the host's offer is answered "later" here). One line per
// figure goes to $MEMORY_LOG: "start BYTES" or "closed BYTES".
const fs = require('fs');
const { chromium } = require('playwright-core');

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

async function main() {
  const args = process.argv.slice(2);
  const page = args.pop();
  const profileArg = args.find((a) => a.startsWith('--user-data-dir='));
  const switches = args.filter((a) => a !== profileArg && !a.startsWith('--headless'));
  const context = await chromium.launchPersistentContext(profileArg.slice('--user-data-dir='.length), {
    executablePath: CHROMIUM,
    headless: true,
    args: switches,
  });
  const tab = context.pages()[0] || (await context.newPage());
  const cdp = await context.newCDPSession(tab);
  let asked = 0;
  await context.route('**/api/convert-next**', async (route) => {
    // No file is read ahead in this run, so that each figure is taken with no document open.
    if (new URL(route.request().url()).searchParams.get('ahead') === '1') {
      await route.fulfill({ json: { later: true } });
      return;
    }
    await sleep(300);
    await cdp.send('HeapProfiler.collectGarbage').catch(() => {});
    await sleep(300);
    fs.appendFileSync(LOG, `${asked++ ? 'closed' : 'start'} ${treeMemory()}\n`);
    await route.continue();
  });
  await tab.goto(page.startsWith('/') ? 'file://' + page : page);
  await new Promise(() => setInterval(() => {}, 1000)); // the host ends this browser
}

if (require.main === module)
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });

module.exports = { pss };
