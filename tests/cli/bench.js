'use strict';
// `make bench-cli`: files per minute of `folvan convert` on three copies of the corpus (hard
// links in a temporary folder: the scan passes over symbolic links), for --jobs 1, 2, 4 and 8,
// against LibreOffice's one call `soffice --convert-to pdf` on the same files in the same run.
// For each run also the time to the first file written and the memory of the pages: the peak
// of the whole run divided by the jobs, and the peak of one page (its browser's processes), as
// proportional set sizes (shared pages counted once). Then one page's memory at its start and
// after each document closed (memory-browser.js), how near it comes back to where it started.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, spawnSync } = require('child_process');
const { corpusFiles } = require('../lib/corpus');
const { HOST_EXE, hostMissing } = require('../lib/host');
const { chromiumPath } = require('../lib/browser');

const MiB = 1024 * 1024;
const MEMORY_BROWSER = path.join(__dirname, 'memory-browser.js');
const { pss, summarise } = require(MEMORY_BROWSER);
const COPIES = 3;

// The memory of the browsers of a run: every process whose process group is not the run's own
// but whose ancestors include it, summed by group (one group per page).
function pageMemory(root) {
  const parent = new Map();
  const group = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(name), Number(fields[1]));
      group.set(Number(name), Number(fields[2]));
    } catch {
      /* gone */
    }
  }
  const byGroup = new Map();
  for (const pid of parent.keys()) {
    let p = pid;
    while (p > 1 && p !== root) p = parent.get(p) || 0;
    if (p !== root || pid === root) continue;
    const g = group.get(pid);
    byGroup.set(g, (byGroup.get(g) || 0) + pss(pid));
  }
  return [...byGroup.values()];
}

// Whether a process started by this run still runs: one whose arguments name the folder.
function browsersIn(dir) {
  return spawnSync('pgrep', ['-f', dir]).status === 0;
}

function countFiles(dir, re) {
  if (!fs.existsSync(dir)) return 0;
  return fs.readdirSync(dir, { recursive: true }).filter((f) => re.test(String(f))).length;
}

function convert(src, out, jobs, env) {
  return new Promise((resolve) => {
    const started = Date.now();
    const child = spawn(HOST_EXE, ['convert', '--jobs', String(jobs), '--out', out, '--quiet', src], {
      env,
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let output = '';
    child.stdout.on('data', (c) => (output += c));
    let first = 0;
    let total = 0;
    let perPage = 0;
    const timer = setInterval(() => {
      const pages = pageMemory(child.pid);
      total = Math.max(
        total,
        pages.reduce((a, b) => a + b, 0),
      );
      perPage = Math.max(perPage, ...pages, 0);
      if (!first && countFiles(out, /\.pdf$/) > 0) first = Date.now() - started;
    }, 100);
    child.on('close', (code) => {
      clearInterval(timer);
      resolve({ code, seconds: (Date.now() - started) / 1000, first, total, perPage, output: output.trim() });
    });
  });
}

async function main() {
  const missing = hostMissing();
  const docs = corpusFiles();
  if (missing || !docs.length) {
    console.log(`bench-cli: skipped (${missing || 'no corpus'})`);
    return;
  }
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-bench-cli-'));
  const env = {
    ...process.env,
    HOME: path.join(tmp, 'home'),
    TMPDIR: tmp,
    PATH: `${path.dirname(chromiumPath())}:/usr/bin:/bin`,
  };
  delete env.XDG_DATA_HOME;
  try {
    const src = path.join(tmp, 'corpus');
    const all = [];
    for (let c = 1; c <= COPIES; c++) {
      fs.mkdirSync(path.join(src, `copie ${c}`), { recursive: true });
      for (const d of docs) {
        const p = path.join(src, `copie ${c}`, path.basename(d));
        fs.linkSync(d, p);
        all.push(p);
      }
    }
    const total = all.length;
    console.log(
      `bench-cli: ${total} files (${COPIES} copies of ${docs.length} corpus documents), ${os.cpus().length} cores`,
    );

    const profile = path.join(tmp, 'lo-profile');
    const loStarted = Date.now();
    const lo = spawnSync(
      'soffice',
      [
        `-env:UserInstallation=file://${profile}`,
        '--headless',
        '--convert-to',
        'pdf',
        '--outdir',
        path.join(tmp, 'lo-out'),
        ...all,
      ],
      { stdio: 'ignore', timeout: 1800000, env },
    );
    const loSeconds = (Date.now() - loStarted) / 1000;
    const loRate = lo.error || lo.status !== 0 ? 0 : (total / loSeconds) * 60;
    console.log(
      loRate
        ? `LibreOffice (one call, soffice --convert-to pdf): ${loSeconds.toFixed(1)} s, ${loRate.toFixed(0)} files per minute`
        : `LibreOffice: did not run to its end; no ratio`,
    );

    let single = 0;
    for (const jobs of [1, 2, 4, 8]) {
      const r = await convert(src, path.join(tmp, `out-${jobs}`), jobs, env);
      const rate = (total / r.seconds) * 60;
      if (jobs === 1) single = rate;
      console.log(
        `folvan convert --jobs ${jobs}: ${r.seconds.toFixed(1)} s, ${rate.toFixed(0)} files per minute` +
          (loRate ? `, ${(rate / loRate).toFixed(2)} × LibreOffice` : '') +
          `, ${(rate / single).toFixed(2)} × one job; first file written after ${(r.first / 1000).toFixed(2)} s; ` +
          `pages' peak ${(r.total / MiB).toFixed(0)} MiB in all, ${(r.total / jobs / MiB).toFixed(0)} MiB per job, ` +
          `${(r.perPage / MiB).toFixed(0)} MiB for the largest page (status ${r.code}: ${r.output.split('\n').pop()})`,
      );
    }
    console.log('aim: 5 × LibreOffice with 4 jobs, near-linear scaling up to the cores');

    // One page on one copy, through memory-browser.js: its level at its start, and after each
    // document closed (a garbage collection first), against the start.
    const log = path.join(tmp, 'memory.log');
    const bin = path.join(tmp, 'bin');
    fs.mkdirSync(bin);
    fs.symlinkSync(MEMORY_BROWSER, path.join(bin, 'microsoft-edge'));
    const m = await convert(path.join(src, 'copie 1'), path.join(tmp, 'out-memory'), 1, {
      ...env,
      PATH: `${bin}:${path.dirname(process.execPath)}:/usr/bin:/bin`,
      MEMORY_LOG: log,
      MEMORY_CHROMIUM: chromiumPath(),
    });
    const lines = fs.existsSync(log) ? fs.readFileSync(log, 'utf8').trim().split('\n') : [];
    const whole = summarise(lines, 'pss');
    if (!whole.closed) {
      console.log(`memory after close: no figures (status ${m.code}: ${m.output.split('\n').pop()})`);
    } else {
      const own = summarise(lines, 'own');
      const pct = (x) => `${((x - 1) * 100).toFixed(1)} %`;
      const spread = (list) =>
        list.length ? `median ${pct(list[list.length >> 1])}, worst ${pct(list[list.length - 1])}` : 'none';
      console.log(
        `one page at a time, ${whole.closed} documents over ${whole.pages} page${whole.pages === 1 ? '' : 's'}; after a document closed, ` +
          `against its page's start (its scripts loaded; a page standing by, warmed up) and, from its second document on, ` +
          `against its level after its first document (engine compiled, fonts loaded):`,
      );
      for (const [name, s] of [
        ['all its processes (proportional set size)', whole],
        ['without mapped files (their share swings with the other browsers)', own],
      ])
        console.log(
          `  ${name}: start ${(s.start / MiB).toFixed(0)} MiB; against the start ${spread(s.ratios)}; ` +
            `against the first document ${spread(s.warm)}`,
        );
      console.log(
        `  peak ${(m.perPage / MiB).toFixed(0)} MiB for one page, ${(m.total / MiB).toFixed(0)} MiB with the page ` +
          `that replaces it`,
      );
    }
    console.log(
      'aim: a page under 600 MB at its peak, back within 10 % of its start after a document is closed',
    );
  } finally {
    // The browser of memory-browser.js outlives it for a moment (the host ends the wrapper's
    // process group, not the browser's), writing its profile as it goes: wait for it.
    for (let i = 0; i < 100 && browsersIn(tmp); i++) await new Promise((r) => setTimeout(r, 300));
    fs.rmSync(tmp, { recursive: true, force: true, maxRetries: 10, retryDelay: 300 });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
