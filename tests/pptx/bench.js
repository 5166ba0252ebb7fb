'use strict';
// PowerPoint export over the corpus: time per page (target: under 150 ms) and the package size
// against the PDF's, the window's own PDF writer, and LibreOffice's PDF
// of the same document (../shared/corpus/libreoffice/) in any case.
const fs = require('fs');
const path = require('path');
const H = require('./harness');
const corpus = require('../lib/corpus');

const TARGET_MS = 150;

async function main() {
  const tool = H.pub2jsonPath();
  const docs = corpus.documents((d) => d.writers.includes('pptx'));
  if (!H.webReady() || !tool || !docs.length) {
    console.log('bench-pptx: skipped (needs dist/web, pub2json and the corpus)');
    return;
  }
  const loDir = path.join(corpus.corpusDir(), 'libreoffice');
  const t = await H.openTestPage();
  const ownPdf = await t.page.evaluate(() => !!(window.FolExport && window.jspdf));
  if (ownPdf) await t.page.evaluate(() => FolExport.setFontBase('/app/fonts/'));
  const rows = [];
  try {
    let warm = false;
    for (const doc of docs) {
      const name = doc.file.replace(/\.pub$/i, '');
      await H.showDocument(t.page, H.operationList(tool, doc.path));
      if (!warm) {
        await H.exportShown(t.page, name);
        warm = true;
      }
      // The median of three exports: other work on the machine makes single timings jump.
      const runs = [];
      for (let i = 0; i < 3; i++) runs.push(await H.exportShown(t.page, name));
      runs.sort((a, b) => a.ms - b.ms);
      const out = runs[1];
      if (!out.pages) continue;
      let pdf = 0;
      if (ownPdf) {
        pdf = await t.page.evaluate(async () => {
          const blob = await FolExport.toPdf(Array.from(document.querySelectorAll('#pages svg')), {
            title: 'x',
          });
          return blob.size;
        });
      }
      const lo = path.join(loDir, name + '.pdf');
      rows.push({
        name,
        pages: out.pages,
        ms: out.ms,
        pptx: out.bytes.length,
        pdf,
        lo: fs.existsSync(lo) ? fs.statSync(lo).size : 0,
      });
    }
  } finally {
    await t.close();
  }
  const kb = (n) => (n ? (n / 1024).toFixed(1) : '-');
  console.log('document'.padEnd(52) + 'pages  ms/page   pptx KB    PDF KB  LibreOffice PDF KB');
  for (const r of rows) {
    console.log(
      r.name.slice(0, 50).padEnd(52) +
        String(r.pages).padStart(5) +
        (r.ms / r.pages).toFixed(1).padStart(9) +
        kb(r.pptx).padStart(10) +
        kb(r.pdf).padStart(10) +
        kb(r.lo).padStart(20),
    );
  }
  const pages = rows.reduce((a, r) => a + r.pages, 0);
  const ms = rows.reduce((a, r) => a + r.ms, 0);
  const perPage = rows.map((r) => r.ms / r.pages).sort((a, b) => a - b);
  const worst = rows.reduce((a, r) => (r.ms / r.pages > a.ms / a.pages ? r : a), rows[0]);
  const sum = (k, list = rows) => list.reduce((a, r) => a + r[k], 0);
  console.log(
    `export time: ${pages} pages in ${ms.toFixed(0)} ms, ${(ms / pages).toFixed(1)} ms per page on average, ` +
      `median ${perPage[perPage.length >> 1].toFixed(1)} ms, slowest ${worst.name} at ${(worst.ms / worst.pages).toFixed(1)} ms per page ` +
      `(target ${TARGET_MS} ms: ${ms / pages < TARGET_MS ? 'met' : 'NOT met'} on average, ` +
      `${perPage.filter((v) => v >= TARGET_MS).length} document(s) above)`,
  );
  if (ownPdf)
    console.log(
      `package size: ${kb(sum('pptx'))} KB of PowerPoint for ${kb(sum('pdf'))} KB of PDF from the PDF writer, ratio ${(sum('pptx') / sum('pdf')).toFixed(2)}`,
    );
  else console.log('package size: the PDF writer is not in this web tree; compared with LibreOffice only');
  const withLo = rows.filter((r) => r.lo);
  console.log(
    `package size: ${kb(sum('pptx', withLo))} KB of PowerPoint for ${kb(sum('lo', withLo))} KB of LibreOffice PDF ` +
      `(${withLo.length} documents), ratio ${(sum('pptx', withLo) / sum('lo', withLo)).toFixed(2)}`,
  );
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
