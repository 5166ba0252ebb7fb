'use strict';
// Every corpus document that the manifest gives the PDF writer, through the window's path
// (operation list from the conversion engine's native dumper, page builder, layout pass) and the
// PDF writer; the PDF read back with poppler: page count and sizes, only used faces embedded as
// Identity-H TrueType, and its text against the text of the document's frames (word recall,
// reported per document).
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const corpus = require('../lib/corpus');
const { measure, recall } = require('./measure');

const tool = h.pub2jsonPath();
const writes = (d) => d.writers.includes('pdf');
const docs = corpus.documents(writes);
const skip = !h.webReady()
  ? 'dist/web is not built (run make)'
  : !tool
    ? 'no conversion tool: dist/pub2json is not built (set FOLVAN_PUB2JSON to use another)'
    : !docs.length
      ? corpus.needs('poi_Sample.pub')
      : false;

test('corpus through the PDF writer', { skip, timeout: 1200000 }, async (t) => {
  const tp = await h.openTestPage();
  t.after(() => tp.close());
  const table = [];
  for (const doc of docs) {
    const name = doc.file;
    await t.test(name, async () => {
      const why = corpus.changed(doc);
      assert.ok(!why, why);
      tp.problems.length = 0;
      const shown = await h.show(tp.page, h.operationList(tool, doc.path));
      assert.equal(shown.pages, doc.pages, "the manifest's pages");
      // The browser's complaints about the page SVG itself (a rectangle of negative size) are
      // the page builder's and do not stop an export.
      for (const p of tp.problems.splice(0)) {
        if (/attribute \w+: A negative value is not valid/.test(p)) t.diagnostic('page builder: ' + p);
        else tp.problems.push(p);
      }
      const m = await measure(tp.page);
      const out = name.replace(/\.pub$/i, '.pdf');
      const res = await h.exportPdf(tp.page, out, { title: name.replace(/\.pub$/i, '') });
      const pdf = tp.file(out);
      const info = h.pdfInfo(pdf);
      assert.equal(info.pages.length, shown.pages, 'one PDF page per page');
      info.pages.forEach(([w, hh], i) => {
        assert.ok(
          Math.abs(w - m.sizes[i][0]) < 0.01 && Math.abs(hh - m.sizes[i][1]) < 0.01,
          `page ${i + 1}: ${w} x ${hh} vs ${m.sizes[i]}`,
        );
      });
      const fonts = h.pdfFonts(pdf);
      assert.equal(fonts.length, m.faces.length, `one font per face used (${m.faces.join(' ')})`);
      for (const f of fonts) {
        assert.equal(f.type, 'CID TrueType', f.name);
        assert.equal(f.encoding, 'Identity-H', f.name);
        assert.ok(f.emb, f.name + ' embedded');
      }
      const got = h.pdfText(pdf);
      const rDoc = recall(m.docWords, got);
      const rShown = recall(m.shownWords, got);
      table.push([name, shown.pages, res.size, m.docWords.length, rDoc, rShown]);
      assert.deepEqual(tp.problems, [], 'no page error, no CSP report');
      assert.ok(
        rShown >= 0.97,
        `words drawn on the pages found in the PDF text: ${(rShown * 100).toFixed(1)} %`,
      );
    });
  }
  for (const doc of corpus.absent(writes)) await t.test(doc.file, { skip: doc.skip }, () => {});
  const total = (i) => table.reduce((s, r) => s + r[i], 0);
  const weighted = (i) => table.reduce((s, r) => s + r[i] * r[3], 0) / Math.max(1, total(3));
  t.diagnostic(
    "document | pages | PDF bytes | words | recall of the frames' words | recall of the drawn words",
  );
  for (const r of table)
    t.diagnostic(
      `${r[0]} | ${r[1]} | ${r[2]} | ${r[3]} | ${(r[4] * 100).toFixed(1)} % | ${(r[5] * 100).toFixed(1)} %`,
    );
  t.diagnostic(
    `all ${table.length} documents: ${total(3)} words, recall ${(weighted(4) * 100).toFixed(2)} % of the frames' words, ` +
      `${(weighted(5) * 100).toFixed(2)} % of the drawn words`,
  );
});
