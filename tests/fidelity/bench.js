'use strict';
// Fidelity of the pages against reference renderings of the same documents: LibreOffice's PDF of
// every corpus document that has one (corpus/libreoffice/), and the brochure that its author printed
// from the publishing program (corpus/reference/dls_brochure.pdf). Per page:
// - the ink score (./score.js) of the window's screenshot and of our PDF (pdftoppm) against the
//   reference (pdftoppm), all at 50 dpi, ours scaled to the reference page's size;
// - text located: the share of the reference's words that our PDF has within 36 pt of the same
//   place (pdftotext -bbox of both).
// A page that one side lacks scores 0. Prints the means and the worst ten pages; asserts nothing.
//
// node tests/fidelity/bench.js [NAME-REGEX] [--json FILE]. With $FOLVAN_FIDELITY_SHOTS set to a
// folder, each page is also written there as reference | PDF | screen side by side.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFile } = require('child_process');
const h = require('../export/harness');
const browser = require('../lib/browser');
const corpus = require('../lib/corpus');
const { inkScore, textLocated } = require('./score');

const DPI = 50;
const REACH = 36;
// Tabs of the one browser that show documents side by side.
const TABS = 3;

// At most `n` of the jobs given to the returned function run at once.
function limiter(n) {
  let active = 0;
  const queue = [];
  const next = () => {
    if (active >= n || !queue.length) return;
    active++;
    const { job, resolve, reject } = queue.shift();
    job()
      .then(resolve, reject)
      .finally(() => {
        active--;
        next();
      });
  };
  return (job) =>
    new Promise((resolve, reject) => {
      queue.push({ job, resolve, reject });
      next();
    });
}
const pool = limiter(Math.max(2, Math.floor(os.cpus().length / 2)));

const exec = (cmd, args, encoding = 'buffer') =>
  pool(
    () =>
      new Promise((resolve, reject) =>
        execFile(cmd, args, { encoding, maxBuffer: 1024 * 1024 * 1024, timeout: 300000 }, (e, out) =>
          e ? reject(e) : resolve(out),
        ),
      ),
  );

// Page sizes in points as the page is seen (a page turned by /Rotate 90 has its sides swapped).
async function pageSizes(file) {
  const out = await exec('pdfinfo', ['-f', '1', '-l', '100000', file], 'utf8');
  const sizes = [];
  for (const m of out.matchAll(/^Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+)/gm))
    sizes[+m[1] - 1] = [+m[2], +m[3]];
  for (const m of out.matchAll(/^Page\s+(\d+) rot:\s+(\d+)/gm)) {
    if (+m[2] % 180) sizes[+m[1] - 1].reverse();
  }
  return sizes;
}

// Word boxes per page, in the coordinates of the page as it is seen.
async function words(file) {
  const html = await exec('pdftotext', ['-bbox', '-enc', 'UTF-8', file, '-'], 'utf8');
  const unescape = (s) =>
    s
      .replace(/&lt;/g, '<')
      .replace(/&gt;/g, '>')
      .replace(/&quot;/g, '"')
      .replace(/&amp;/g, '&');
  return html
    .split('<page ')
    .slice(1)
    .map((chunk) =>
      Array.from(
        chunk.matchAll(
          /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g,
        ),
        (m) => ({ word: unescape(m[5]), xMin: +m[1], yMin: +m[2], xMax: +m[3], yMax: +m[4] }),
      ),
    );
}

// Page `n` of a PDF at 50 dpi, or at `size` pixels. pdftoppm applies -scale-to to the page before
// its /Rotate turns it: a turned page that comes out the wrong way round is made again swapped.
async function pdfPage(file, n, size) {
  const render = async (scale) =>
    h.readPpm(
      await exec('pdftoppm', [
        ...['-f', String(n), '-l', String(n), '-r', String(DPI), '-singlefile'],
        ...(scale ? ['-scale-to-x', String(scale[0]), '-scale-to-y', String(scale[1])] : []),
        file,
      ]),
    );
  const img = await render(size);
  if (!size || (img.w === size[0] && img.h === size[1])) return img;
  return render([size[1], size[0]]);
}

const screenPage = async (png, size) =>
  h.readPpm(
    await exec('convert', [
      png,
      '-alpha',
      'remove',
      '-background',
      'white',
      '-filter',
      'Box',
      '-resize',
      `${size[0]}x${size[1]}!`,
      'ppm:-',
    ]),
  );

function writePpm(file, img) {
  fs.writeFileSync(file, Buffer.concat([Buffer.from(`P6\n${img.w} ${img.h}\n255\n`), img.data]));
}

// Side by side, for a person to look at: reference | PDF | screen.
async function keepShot(dir, label, images) {
  const parts = images.map((img, i) => {
    const f = path.join(dir, `.${label}-${i}.ppm`);
    writePpm(f, img);
    return f;
  });
  await exec('convert', [
    ...parts,
    '-bordercolor',
    '#888',
    '-border',
    '2',
    '+append',
    path.join(dir, label + '.png'),
  ]);
  for (const f of parts) fs.rmSync(f);
}

// The scores of one document against one reference PDF. `ours` is our PDF ('' when we show no
// page), `shots` the screenshot files of our pages, in order.
async function scoreDocument(name, ref, ours, shots, keepDir) {
  const [refSizes, ourSizes, refWords, ourWords] = await Promise.all([
    pageSizes(ref.pdf),
    ours ? pageSizes(ours) : [],
    words(ref.pdf),
    ours ? words(ours) : [],
  ]);
  const count = Math.max(refSizes.length, ourSizes.length);
  const pages = await Promise.all(
    Array.from({ length: count }, async (_, i) => {
      const page = { doc: name, page: i + 1, screen: 0, pdf: 0, text: null };
      if (i >= refSizes.length) return { ...page, extra: true };
      const refImage = await pdfPage(ref.pdf, i + 1);
      if (i >= ourSizes.length) {
        page.missing = true;
        page.text = refWords[i].length ? 0 : null;
        return page;
      }
      const size = [refImage.w, refImage.h];
      const [pdf, screen] = await Promise.all([pdfPage(ours, i + 1, size), screenPage(shots[i], size)]);
      page.pdf = inkScore(refImage, pdf);
      page.screen = inkScore(refImage, screen);
      const scale = [refSizes[i][0] / ourSizes[i][0], refSizes[i][1] / ourSizes[i][1]];
      page.text = textLocated(refWords[i], ourWords[i] || [], { reach: REACH, scale });
      if (keepDir) await keepShot(keepDir, `${ref.label}-${name}-p${i + 1}`, [refImage, pdf, screen]);
      return page;
    }),
  );
  return pages;
}

const pct = (x) => (x === null || !Number.isFinite(x) ? '-' : (x * 100).toFixed(1) + ' %');
const mean = (xs) => (xs.length ? xs.reduce((s, x) => s + x, 0) / xs.length : NaN);

// Means over the pages that have the score (a page blank on both sides has no ink score, one
// without words in the reference no text score), and the ten worst pages of each.
function report(title, pages) {
  if (!pages.length) return;
  const scored = (key) => pages.filter((p) => p[key] !== null);
  const docs = new Set(pages.map((p) => p.doc)).size;
  const blank = pages.length - scored('pdf').length;
  const meanOf = (key) => `${pct(mean(scored(key).map((p) => p[key])))}`;
  console.log(
    `\n${title}: ${docs} documents, ${pages.length} pages (${blank} blank on both sides). ` +
      `Mean ink score: screen ${meanOf('screen')}, PDF ${meanOf('pdf')}. ` +
      `Text located (PDF): ${meanOf('text')} over the ${scored('text').length} pages with words`,
  );
  const label = (p) => `${p.doc} p${p.page}${p.missing ? ' (we lack it)' : p.extra ? ' (extra)' : ''}`;
  const worst = (key) =>
    scored(key)
      .sort((a, b) => a[key] - b[key])
      .slice(0, 10)
      .map((p) => `${label(p)} ${pct(p[key])}`);
  const cols = [worst('screen'), worst('pdf'), worst('text')];
  const width = Math.max(...cols.flat().map((s) => s.length), 20);
  console.log(['worst ten: screen ink', 'PDF ink', 'text located'].map((s) => s.padEnd(width)).join(' | '));
  for (let i = 0; i < 10 && cols.some((c) => c[i]); i++) {
    console.log(cols.map((c) => (c[i] || '').padEnd(width)).join(' | '));
  }
}

async function main() {
  const t0 = Date.now();
  const args = process.argv.slice(2);
  const jsonAt = args.indexOf('--json');
  const jsonFile = jsonAt >= 0 ? args.splice(jsonAt, 2)[1] : '';
  const only = args[0] ? new RegExp(args[0], 'i') : null;
  const tool = h.pub2jsonPath();
  const dir = corpus.corpusDir();
  const loDir = dir && path.join(dir, 'libreoffice');
  const skip = !h.webReady()
    ? 'dist/web is not built'
    : !tool
      ? 'no dist/pub2json'
      : !dir
        ? 'no corpus folder: ../shared/corpus is absent and $FOLVAN_CORPUS names none'
        : !fs.existsSync(loDir)
          ? `no reference PDFs: ${loDir} is absent (the genuine corpus ../shared/corpus has them)`
          : '';
  if (skip) {
    console.log(`bench-fidelity: skipped (${skip})`);
    return;
  }
  const base = (d) => path.basename(d.file).replace(/\.pub$/i, '');
  // Each document with its references: { label, pdf }.
  const docs = corpus
    .documents((d) => d.writers.includes('pdf') && (!only || only.test(d.file)))
    .map((d) => {
      const refs = [];
      const lo = path.join(loDir, base(d) + '.pdf');
      if (fs.existsSync(lo)) refs.push({ label: 'lo', pdf: lo });
      const own = path.join(dir, 'reference', base(d) + '.pdf');
      if (fs.existsSync(own)) refs.push({ label: 'publisher', pdf: own });
      return { ...d, name: base(d), refs };
    })
    .filter((d) => d.refs.length);
  if (!docs.length) {
    console.log(
      'bench-fidelity: skipped (no corpus document has a reference PDF' +
        (only ? ` matching ${only}` : '') +
        ')',
    );
    return;
  }
  const keepDir = process.env.FOLVAN_FIDELITY_SHOTS || '';
  if (keepDir) fs.mkdirSync(keepDir, { recursive: true });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-fidelity-'));
  // One browser with a few tabs, each showing one document at a time; the files of a document are
  // scored in the background while the tab goes on to the next.
  const b = await browser.launch();
  const tabs = [];
  const jobs = [];
  let next = 0;
  async function tab(tp) {
    for (let k = next++; k < docs.length; k = next++) {
      const d = docs[k];
      const shown = await h.show(tp.page, h.operationList(tool, d.path));
      const pdfName = d.name + '.pdf';
      if (shown.pages) await h.exportPdf(tp.page, pdfName, { title: d.name });
      const ours = path.join(work, pdfName);
      const shots = [];
      // A viewport that holds the largest page whole spares the screenshots a resize each.
      const [wide, tall] = await tp.page.evaluate(() =>
        Array.from(document.querySelectorAll('#pages .paper > svg'), (e) => e.getBoundingClientRect()).reduce(
          ([w, h], r) => [Math.max(w, Math.ceil(r.width)), Math.max(h, Math.ceil(r.height))],
          [0, 0],
        ),
      );
      await tp.page.setViewportSize({ width: Math.max(1400, wide + 20), height: Math.max(800, tall + 20) });
      for (let i = 0; i < shown.pages; i++) {
        const shot = path.join(work, `${d.name}-p${i + 1}.png`);
        await tp.page.locator('#pages .paper > svg').nth(i).screenshot({ path: shot });
        shots.push(shot);
      }
      if (shown.pages) fs.renameSync(tp.file(pdfName), ours);
      for (const ref of d.refs) {
        const scored = scoreDocument(d.name, ref, shown.pages ? ours : '', shots, keepDir);
        // A failure is kept for the end, so that the documents after it are still scored.
        jobs.push(
          scored.then(
            (pages) => ({ k, ref: ref.label, pages }),
            (e) => ({ k, ref: ref.label, pages: [], error: `${d.name} against ${ref.pdf}: ${e.message}` }),
          ),
        );
      }
    }
  }
  try {
    for (let i = 0; i < Math.min(TABS, docs.length); i++)
      tabs.push(await h.openTestPage({ width: 1400, browser: b }));
    await Promise.all(tabs.map(tab));
  } finally {
    for (const tp of tabs) await tp.close();
    await b.close();
  }
  const browserSeconds = (Date.now() - t0) / 1000;
  const results = (
    await Promise.all(jobs).finally(() => fs.rmSync(work, { recursive: true, force: true }))
  ).sort((a, b) => a.k - b.k);
  for (const r of results.filter((r) => r.error)) {
    console.error('bench-fidelity: not scored: ' + r.error);
    process.exitCode = 1;
  }
  const of = (label) => results.filter((r) => r.ref === label).flatMap((r) => r.pages);
  report("Against LibreOffice's PDF", of('lo'));
  report('Against the print from the publishing program (dls_brochure)', of('publisher'));
  if (jsonFile) {
    fs.mkdirSync(path.dirname(jsonFile), { recursive: true });
    fs.writeFileSync(
      jsonFile,
      JSON.stringify({ libreoffice: of('lo'), publisher: of('publisher') }, null, 1) + '\n',
    );
  }
  console.log(
    `\nbench-fidelity: ${docs.length} documents in ${((Date.now() - t0) / 1000).toFixed(1)} s ` +
      `(the browser done after ${browserSeconds.toFixed(1)} s)` +
      (jsonFile ? `; the scores of every page in ${jsonFile}` : ''),
  );
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
