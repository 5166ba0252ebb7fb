'use strict';
// PDF size with the document's own fonts: each corpus document opened in the window on the real
// host, with the machine's fonts, and written to PDF with the font lookup and without it (its
// script refused, so the bundled families draw everything); then a page of text in a font of the
// machine (DejaVu Serif, a font that is not bundled) the same two ways. The faces are subsets in
// both cases. Prints figures; asserts nothing.
const fs = require('fs');
const path = require('path');
const corpus = require('../lib/corpus');
const { startHost, hostMissing } = require('../lib/host');
const { openPage, dropFiles, settled, engineMissing } = require('../lib/window');
const { doc, frame } = require('./fixtures');
const { launch } = require('../lib/browser');

const kib = (n) => (n / 1024).toFixed(1) + ' KiB';

// In the window: the PDF of the pages shown (or of an operation list, built and laid out off the
// viewer), its size and the face ids its runs use.
function writePdf(json) {
  return (async () => {
    let svgs = Array.from(document.querySelectorAll('#pages .paper > svg'));
    if (json) {
      const ops = JSON.parse(json);
      if (window.FolDocFonts) await FolDocFonts.prepare(ops);
      const stage = document.createElement('div');
      for (const p of FolRender.renderPages(ops)) {
        const paper = document.createElement('div');
        paper.className = 'paper';
        paper.innerHTML = p.svg;
        paper.firstElementChild.setAttribute('width', String(Math.round((p.width * 96) / 72)));
        paper.firstElementChild.setAttribute('height', String(Math.round((p.height * 96) / 72)));
        stage.appendChild(paper);
      }
      document.body.prepend(stage);
      await document.fonts.ready;
      await FolRender.layout(stage);
      svgs = Array.from(stage.querySelectorAll('svg'));
    }
    const faces = new Set();
    for (const svg of svgs)
      for (const runs of FolExport.flattenPage(svg).text) for (const r of runs) faces.add(r.fam);
    const blob = await FolExport.toPdf(svgs, { title: 'bench' });
    return { size: blob.size, faces: Array.from(faces).sort() };
  })();
}

async function pdfSizes() {
  const why = hostMissing() || engineMissing();
  if (why) {
    console.log(`PDF size with the document's own fonts: skipped (${why})`);
    return;
  }
  const browser = await launch();
  const host = await startHost({ fonts: null });
  const rows = [];
  const text =
    'Les polices du document, installées sur la machine, sont incorporées en sous-ensemble. '.repeat(40);
  const fixture = doc({
    items: [frame(40, 40, 500, 760, [[text, {}, { 'style:font-name': 'DejaVu Serif' }]])],
  });
  try {
    const files = corpus.documents((d) => d.writers.includes('pdf')).map((d) => d.path);
    for (const item of [...files, 'DejaVu Serif (page de texte)']) {
      const sizes = {};
      for (const mode of ['with', 'without']) {
        const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
        try {
          if (mode === 'without') await context.route('**/app/doc_fonts.js', (r) => r.abort());
          const page = await context.newPage();
          await page.goto(await host.nextUrl());
          await page.waitForFunction(() => !!window.FolvanDesktop);
          if (fs.existsSync(item)) {
            await dropFiles(page, [{ path: item }]);
            if ((await settled(page, 120000)).panel !== 'viewer') break;
            sizes[mode] = await page.evaluate(writePdf, null);
          } else {
            sizes[mode] = await page.evaluate(writePdf, fixture);
          }
        } finally {
          await context.close();
        }
      }
      if (!sizes.with || !sizes.without) continue;
      const own = sizes.with.faces.filter((f) => /^doc\d+$/.test(f));
      rows.push({ name: path.basename(item), ...sizes, own });
    }
  } finally {
    await host.close();
    await browser.close();
  }
  const changed = rows.filter((r) => r.own.length);
  console.log('');
  console.log(
    `PDF size with the document's own fonts (machine's fonts on the host): ${changed.length} of ${rows.length} documents use one`,
  );
  for (const r of changed)
    console.log(
      `  ${r.name.padEnd(40)} ${kib(r.with.size).padStart(10)} with its fonts, ${kib(r.without.size).padStart(10)} with the bundled families ` +
        `(ratio ${(r.with.size / r.without.size).toFixed(2)})`,
    );
}

module.exports = { pdfSizes };

if (require.main === module)
  pdfSizes().catch((e) => {
    console.error(e);
    process.exit(1);
  });
