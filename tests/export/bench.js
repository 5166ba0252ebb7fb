'use strict';
// Export benchmarks over the corpus, in Debian's Chromium: PDF time per document and per page,
// PDF size against LibreOffice's PDF of the same document, the cost of shaping the PDF's text
// per 1,000 characters, PNG time per page at 150 and 300 dpi, and how well the PDF (rendered by pdftoppm) agrees with the window's own screenshot of each
// page at the same scale. Prints figures; asserts nothing.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const h = require('./harness');
const corpus = require('../lib/corpus');

const median = (xs) => {
  if (!xs.length) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const geomean = (xs) => Math.exp(xs.reduce((s, x) => s + Math.log(x), 0) / xs.length);
const f1 = (x) => (Number.isFinite(x) ? x.toFixed(1) : '-');

// LibreOffice's PDF of each document: the corpus keeps them in libreoffice/; documents without
// one are converted here with Debian's soffice when it is installed (one call for all of them).
function libreOfficePdfs(files, tmp) {
  const stored = path.join(corpus.corpusDir(), 'libreoffice');
  const found = new Map();
  const missing = [];
  for (const f of files) {
    const out = path.basename(f).replace(/\.pub$/i, '.pdf');
    const p = path.join(stored, out);
    if (fs.existsSync(p)) found.set(out, p);
    else missing.push(f);
  }
  if (!missing.length) return found;
  try {
    execFileSync(
      'soffice',
      [
        `-env:UserInstallation=file://${tmp}/profile`,
        '--headless',
        '--convert-to',
        'pdf',
        '--outdir',
        tmp,
        ...missing,
      ],
      { stdio: 'ignore', timeout: 900000 },
    );
  } catch {
    /* no soffice, or some documents it cannot open: their ratio is left out */
  }
  for (const f of missing) {
    const out = path.basename(f).replace(/\.pub$/i, '.pdf');
    if (fs.existsSync(path.join(tmp, out))) found.set(out, path.join(tmp, out));
  }
  return found;
}

async function main() {
  const tool = h.pub2jsonPath();
  const files = corpus.documents((d) => d.writers.includes('pdf')).map((d) => d.path);
  if (!h.webReady() || !tool || !files.length) {
    console.log(
      'bench-export: skipped (' +
        (!h.webReady() ? 'dist/web is not built' : !tool ? 'no dist/pub2json' : 'no corpus') +
        ')',
    );
    return;
  }
  const only = process.argv[2] ? new RegExp(process.argv[2], 'i') : null;
  const loTmp = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-lo-'));
  const lo = libreOfficePdfs(
    files.filter((f) => !only || only.test(path.basename(f))),
    loTmp,
  );
  const tp = await h.openTestPage({ width: 1400 });
  const rows = [];
  const perPage = { pdf: [], png150: [], png300: [], score: [] };
  const shaping = { chars: 0, ms: 0 };
  console.log(
    'columns: document | pages | PDF ms | PDF ms per page | PDF bytes | LibreOffice PDF bytes | size ratio | ' +
      'PNG 150 dpi ms per page (median) | PNG 300 dpi ms per page (median) | agreement with the screen (mean) | (worst page)',
  );
  try {
    // One export first so that the browser's code caches and the shared faces are warm.
    await h.show(tp.page, h.operationList(tool, files[0]));
    await h.exportPdf(tp.page, 'warm.pdf');
    for (const file of files) {
      const name = path.basename(file);
      if (only && !only.test(name)) continue;
      const shown = await h.show(tp.page, h.operationList(tool, file));
      const out = name.replace(/\.pub$/i, '.pdf');
      const pdf = await h.exportPdf(tp.page, out, { title: name.replace(/\.pub$/i, '') });
      // Shaping alone, faces already loaded: HarfBuzz opens each face and shapes every run, as the
      // PDF writer does before it writes the text.
      const shaped = await tp.page.evaluate(async () => {
        const flats = Array.from(document.querySelectorAll('#pages .paper > svg'), (svg) =>
          FolExport.flattenPage(svg),
        );
        let chars = 0;
        for (const f of flats) for (const runs of f.text) for (const r of runs) chars += r.text.length;
        const load = FolExport._flatten.loadFontBytes;
        await FolPdfText.prepare(flats, load);
        const t0 = performance.now();
        await FolPdfText.prepare(flats, load);
        return { chars, ms: performance.now() - t0 };
      });
      shaping.chars += shaped.chars;
      shaping.ms += shaped.ms;
      const loFile = lo.get(out);
      const loSize = loFile ? fs.statSync(loFile).size : 0;
      const png = { 150: [], 300: [] };
      const scores = [];
      for (let i = 0; i < shown.pages; i++) {
        for (const dpi of [150, 300]) {
          const r = await h.exportPng(tp.page, 'p.png', i, dpi).catch((e) => ({ error: e.message }));
          if (!r.error) png[dpi].push(r.ms);
        }
        const shot = tp.file('shot.png');
        await tp.page.locator('#pages .paper > svg').nth(i).screenshot({ path: shot });
        const screen = h.imageRaster(shot);
        scores.push(h.agreement(h.pdfRaster(tp.file(out), i + 1, 96, [screen.w, screen.h]), screen));
      }
      fs.rmSync(tp.file(out), { force: true });
      const row = {
        name,
        pages: shown.pages,
        ms: pdf.ms,
        size: pdf.size,
        loSize,
        png150: median(png[150]),
        png300: median(png[300]),
        scores,
      };
      rows.push(row);
      perPage.pdf.push(pdf.ms / shown.pages);
      perPage.png150.push(...png[150]);
      perPage.png300.push(...png[300]);
      perPage.score.push(...scores);
      console.log(
        [
          name,
          row.pages,
          f1(row.ms),
          f1(row.ms / row.pages),
          row.size,
          row.loSize || '-',
          row.loSize ? (row.size / row.loSize).toFixed(2) : '-',
          f1(row.png150),
          f1(row.png300),
          ((scores.reduce((s, x) => s + x, 0) / scores.length) * 100).toFixed(1) + ' %',
          (Math.min(...scores) * 100).toFixed(1) + ' %',
        ].join(' | '),
      );
    }
  } finally {
    await tp.close();
    fs.rmSync(loTmp, { recursive: true, force: true });
  }
  const ratios = rows.filter((r) => r.loSize).map((r) => r.size / r.loSize);
  const pages = rows.reduce((s, r) => s + r.pages, 0);
  console.log(
    `PDF export: ${rows.length} documents, ${pages} pages; per page median ${f1(median(perPage.pdf))} ms, ` +
      `worst ${f1(Math.max(...perPage.pdf))} ms (target under 300 ms); per document median ${f1(median(rows.map((r) => r.ms)))} ms, ` +
      `worst ${f1(Math.max(...rows.map((r) => r.ms)))} ms`,
  );
  if (ratios.length) {
    console.log(
      `PDF size against LibreOffice's PDF: geometric mean ratio ${geomean(ratios).toFixed(2)}, median ${median(ratios).toFixed(2)}, ` +
        `range ${Math.min(...ratios).toFixed(2)} to ${Math.max(...ratios).toFixed(2)} over ${ratios.length} documents`,
    );
  }
  if (shaping.chars) {
    console.log(
      `Shaping the PDF's text: ${f1((shaping.ms / shaping.chars) * 1000)} ms per 1,000 characters ` +
        `(${shaping.chars} characters in ${f1(shaping.ms)} ms, faces opened and every run shaped)`,
    );
  }
  console.log(
    `PNG per page: 150 dpi median ${f1(median(perPage.png150))} ms (worst ${f1(Math.max(...perPage.png150))}), ` +
      `300 dpi median ${f1(median(perPage.png300))} ms (worst ${f1(Math.max(...perPage.png300))})`,
  );
  const sc = perPage.score;
  console.log(
    `Visual agreement of the PDF with the screen (pdftoppm at 96 dpi against the window's screenshot, share of ` +
      `4 x 4 cells within 12 %): mean ${((sc.reduce((s, x) => s + x, 0) / sc.length) * 100).toFixed(2)} %, ` +
      `median ${(median(sc) * 100).toFixed(2)} %, worst page ${(Math.min(...sc) * 100).toFixed(2)} % over ${sc.length} pages`,
  );
}

main()
  .then(() => require('./bench_fonts').pdfSizes())
  .catch((e) => {
    console.error(e);
    process.exit(1);
  });
