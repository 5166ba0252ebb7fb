'use strict';
// Writes one PNG per page of every corpus document: node tests/render/shots.js OUTDIR [NAME-FILTER]
// (make shots). The pages are built and laid out in Chromium as the window does it, at 96 px per
// inch, so that a person can look at them next to the LibreOffice renderings of the corpus.
const fs = require('fs');
const path = require('path');
const corpus = require('../lib/corpus');
const h = require('./harness');

async function main() {
  const out = process.argv[2] || path.join(__dirname, '..', '..', 'build', 'shots');
  const filter = process.argv[3] || '';
  const tool = h.pub2jsonPath();
  if (!tool) throw new Error('no pub2json (dist/pub2json or $FOLVAN_PUB2JSON): build the engine first');
  if (!h.webReady()) throw new Error('dist/web is not built: run make');
  const files = corpus.documents((d) => d.pages > 0 && d.file.includes(filter)).map((d) => d.path);
  if (!files.length) throw new Error('no corpus documents' + (filter ? ' matching ' + filter : ''));
  fs.mkdirSync(out, { recursive: true });
  const t = await h.openTestPage();
  let shots = 0;
  try {
    for (const file of files) {
      const base = path.basename(file).replace(/\.pub$/i, '');
      const json = h.operationList(tool, file);
      const res = await h.showDocument(t.page, json);
      for (let i = 1; i <= res.pages; i++) {
        const el = t.page.locator(`#sheet-${i} svg`).first();
        await el.screenshot({ path: path.join(out, `${base}-p${i}.png`) });
        shots++;
      }
      console.log(
        `${base}: ${res.pages} page(s), build ${res.renderMs.toFixed(1)} ms, layout ${res.layoutMs.toFixed(1)} ms`,
      );
      for (const p of t.problems.splice(0)) console.log('  ' + p);
    }
  } finally {
    await t.close();
  }
  console.log(`${shots} screenshots in ${out}`);
}

main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
