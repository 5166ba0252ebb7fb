'use strict';
// A folder batch of the whole corpus, three copies of it, converted to PDF in the real window on
// the real host: files per minute and the window's peak memory (its renderer process, which runs
// the conversion worker too, and its main JavaScript heap), the peak of each copy telling whether
// memory stays level; then LibreOffice's time for the same files in one headless call with a
// throwaway profile, and the ratio of the two times (aim: Folvan at least 3 times faster).
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const corpus = require('../lib/corpus');
const { startHost, hostMissing } = require('../lib/host');
const { launch } = require('../lib/browser');
const { openPage, engineMissing } = require('../lib/window');

const COPIES = 3;
const MiB = 1048576;

// Resident memory of the browser's largest renderer process, in bytes (the window's page and its
// worker run in one).
async function rendererRss(bcdp) {
  const { processInfo } = await bcdp.send('SystemInfo.getProcessInfo');
  let most = 0;
  for (const p of processInfo.filter((q) => q.type === 'renderer')) {
    try {
      const kb = Number(
        /^VmRSS:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${p.id}/status`, 'utf8'))?.[1] || 0,
      );
      most = Math.max(most, kb * 1024);
    } catch {
      /* gone meanwhile */
    }
  }
  return most;
}

async function main() {
  const docs = corpus.documents((d) => !corpus.truncatedCopy(d)).map((d) => d.path);
  // The documents that give no file: the manifest has an error word or no page for them.
  const failing = corpus
    .documents((d) => !corpus.truncatedCopy(d) && (d.error || !d.pages))
    .map((d) => d.file);
  const missing = hostMissing() || engineMissing() || (docs.length ? false : 'no corpus');
  if (missing) {
    console.log(`bench-batch: skipped (${missing})`);
    return;
  }
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-bench-batch-'));
  const src = path.join(tmp, 'Corpus');
  const all = [];
  for (let c = 1; c <= COPIES; c++) {
    fs.mkdirSync(path.join(src, `copie ${c}`), { recursive: true });
    for (const d of docs) {
      const p = path.join(src, `copie ${c}`, path.basename(d));
      fs.copyFileSync(d, p);
      all.push(p);
    }
  }
  const host = await startHost({ dialogs: true });
  const browser = await launch();
  try {
    const { page, context } = await openPage(browser, host.url);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const heap = async () =>
      (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'JSHeapUsedSize').value;
    const bcdp = await browser.newBrowserCDPSession();

    host.answerDialog(src);
    await page.click('#m-folder');
    await page.waitForFunction(() => !document.getElementById('batch').hidden, null, { timeout: 30000 });
    const total = await page.$$eval('#batch-list li', (l) => l.length);
    const perCopy = total / COPIES;

    const started = Date.now();
    await page.click('#batch-start');
    const peaks = Array.from({ length: COPIES }, () => ({ rss: 0, heap: 0 }));
    let finished = false;
    let rows = 0;
    while (!finished) {
      const s = await page.evaluate(() => ({
        finished: !document.getElementById('batch-done').hidden,
        rows: document.querySelectorAll('#batch-list li.done, #batch-list li.failed').length,
      }));
      finished = s.finished;
      rows = s.rows;
      const copy = Math.min(COPIES - 1, Math.floor(rows / perCopy));
      const peak = peaks[copy];
      peak.rss = Math.max(peak.rss, await rendererRss(bcdp));
      peak.heap = Math.max(peak.heap, await heap());
      if (!finished) await new Promise((r) => setTimeout(r, 250));
    }
    const seconds = (Date.now() - started) / 1000;
    const end = await page.evaluate(() => ({
      progress: document.getElementById('batch-progress').textContent,
      done: document.querySelectorAll('#batch-list li.done').length,
      failed: Array.from(
        document.querySelectorAll('#batch-list li.failed'),
        (li) => li.querySelector('.b-name').textContent,
      ),
    }));
    const failedNames = [...new Set(end.failed.map((n) => n.split('/').pop()))];
    console.log(
      `Folvan: ${total} files (${COPIES} copies of ${docs.length}) in ${seconds.toFixed(1)} s: ` +
        `${((total / seconds) * 60).toFixed(0)} files per minute, ${((seconds / total) * 1000).toFixed(0)} ms per file`,
    );
    console.log(
      `  ${end.progress} (${end.done} converted; failed in each copy: ${failedNames.join(', ') || 'none'})`,
    );
    const unexpected = failedNames.filter((n) => !failing.includes(n));
    const notFailed = failing.filter((n) => !failedNames.includes(n));
    if (unexpected.length || notFailed.length) {
      console.log(
        `  against the manifest: failed unexpectedly ${unexpected.join(', ') || 'none'}; expected to fail but converted ${notFailed.join(', ') || 'none'}`,
      );
    }
    console.log(
      `  window's peak memory: renderer ${(Math.max(...peaks.map((p) => p.rss)) / MiB).toFixed(0)} MiB, ` +
        `JS heap ${(Math.max(...peaks.map((p) => p.heap)) / MiB).toFixed(0)} MiB`,
    );
    console.log(
      `  peak per copy (level when alike): renderer ${peaks.map((p) => (p.rss / MiB).toFixed(0)).join(' / ')} MiB, ` +
        `JS heap ${peaks.map((p) => (p.heap / MiB).toFixed(0)).join(' / ')} MiB`,
    );

    // LibreOffice, the same files in one call, with a profile of its own made and thrown away.
    const loOut = path.join(tmp, 'lo-out');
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
        loOut,
        ...all,
      ],
      { stdio: 'ignore', timeout: 1800000 },
    );
    const loSeconds = (Date.now() - loStarted) / 1000;
    if (lo.error || lo.status !== 0) {
      console.log(
        `LibreOffice: did not run to its end (${lo.error ? lo.error.message : `status ${lo.status}`}); no ratio`,
      );
      return;
    }
    const loFiles = fs.existsSync(loOut) ? fs.readdirSync(loOut).length : 0;
    console.log(
      `LibreOffice: the same ${total} files in ${loSeconds.toFixed(1)} s (one call; ${loFiles} distinct PDF names written): ` +
        `${((total / loSeconds) * 60).toFixed(0)} files per minute`,
    );
    console.log(`ratio LibreOffice time / Folvan time: ${(loSeconds / seconds).toFixed(2)} (aim at least 3)`);
  } finally {
    await browser.close();
    await host.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
