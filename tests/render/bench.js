'use strict';
// Benchmarks of the page builder and the layout pass (make bench). Figures, not assertions:
//  - renderPages in node over the whole corpus, warm (picture cache filled), per page;
//  - renderPages of the largest document (by the size of its operation list);
//  - in Chromium, the first build of each document (metafiles converted) and the layout pass,
//    per page. Targets: under 5 ms per page to build, under 20 ms per page to lay out.
const corpus = require('../lib/corpus');
const h = require('./harness');
const R = require('../../web/app/render.js');

const BUILD_TARGET = 5;
const LAYOUT_TARGET = 20;

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}
function line(label, value, target) {
  const ratio = target ? `  (${(value / target).toFixed(2)} of the ${target} ms target)` : '';
  console.log(`${label.padEnd(64)} ${value.toFixed(3).padStart(9)} ms${ratio}`);
}

async function main() {
  const tool = h.pub2jsonPath();
  const files = corpus.documents((d) => d.pages > 0);
  if (!tool || !files.length) {
    console.log(
      'bench-render: skipped (' +
        (!tool ? 'no pub2json: build the engine or set FOLVAN_PUB2JSON' : 'no corpus') +
        ')',
    );
    return;
  }
  const docs = [];
  for (const d of files) {
    const json = h.operationList(tool, d.path);
    docs.push({ name: d.file, json, ops: JSON.parse(json), pages: d.pages });
  }
  const totalPages = docs.reduce((a, d) => a + d.pages, 0);
  console.log(`bench-render: ${docs.length} documents, ${totalPages} pages`);

  // node, warm: the whole corpus ten times, the median run.
  for (const d of docs) R.renderPages(d.ops);
  const runs = [];
  for (let i = 0; i < 10; i++) {
    const t0 = process.hrtime.bigint();
    for (const d of docs) R.renderPages(d.ops);
    runs.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  line('renderPages, node, whole corpus, per page', median(runs) / totalPages, BUILD_TARGET);
  const largest = docs.reduce((a, d) => (d.json.length > a.json.length ? d : a));
  const big = [];
  for (let i = 0; i < 20; i++) {
    const t0 = process.hrtime.bigint();
    R.renderPages(largest.ops);
    big.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  line(
    `renderPages, node, ${largest.name} (${(largest.json.length / 1e6).toFixed(1)} MB, ${largest.pages} p.)`,
    median(big),
    BUILD_TARGET * largest.pages,
  );

  if (!h.webReady()) {
    console.log('bench-render: Chromium figures skipped (dist/web is not built)');
    return;
  }
  const tp = await h.openTestPage();
  try {
    // Warm the page's script engine on the smallest document, so that the figures are those of a
    // window that has been open for a while, not of its first seconds.
    const smallest = docs.reduce((a, d) => (d.json.length < a.json.length ? d : a));
    for (let i = 0; i < 5; i++) await h.showDocument(tp.page, smallest.json);
    let build = 0;
    let lay = 0;
    let worstLayout = { per: 0 };
    let bigBuild = 0;
    for (const d of docs) {
      const res = await h.showDocument(tp.page, d.json);
      build += res.renderMs;
      lay += res.layoutMs;
      if (res.layoutMs / d.pages > worstLayout.per)
        worstLayout = { per: res.layoutMs / d.pages, name: d.name };
      if (d === largest) bigBuild = res.renderMs;
      tp.problems.length = 0;
    }
    line('renderPages, Chromium, first opening, per page', build / totalPages, BUILD_TARGET);
    line(`renderPages, Chromium, first opening, ${largest.name}`, bigBuild, BUILD_TARGET * largest.pages);
    line('layout pass, Chromium, per page', lay / totalPages, LAYOUT_TARGET);
    line(
      `layout pass, Chromium, worst document per page (${worstLayout.name})`,
      worstLayout.per,
      LAYOUT_TARGET,
    );
  } finally {
    await tp.close();
  }
}

main().catch((e) => {
  console.error(e.stack || e.message);
  process.exit(1);
});
