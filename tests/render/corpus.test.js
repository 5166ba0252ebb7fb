'use strict';
// Every corpus document that the engine reads, through its dumper, the page builder and the
// layout pass in Chromium: no exception, the pages of the manifest, pictures and table text present.
const test = require('node:test');
const assert = require('node:assert/strict');
const corpus = require('../lib/corpus');
const h = require('./harness');
const R = require('../../web/app/render.js');

const tool = h.pub2jsonPath();
// The documents the engine reads (those it refuses give no list to render).
const readable = (d) => d.error !== 'unsupported';
const docs = corpus.documents(readable);
const skip = !tool
  ? 'no pub2json: build the engine (dist/pub2json) or set FOLVAN_PUB2JSON'
  : !h.webReady()
    ? 'dist/web is not built (run make)'
    : !docs.length
      ? corpus.needs('poi_Sample.pub')
      : false;

const listOf = (file) => h.operationList(tool, file);

// The pages built one at a time (a reader's page 1 before the others), with another document
// built between page 1 and the rest: the pages and picture placements of renderPages.
function assertStepsAreWhole(ops, other) {
  const whole = R.renderPages(ops);
  const placed = Array.from(R.picturePlacements());
  assert.equal(R.pageCount(ops), whole.length, 'pages counted');
  const steps = R.pageSteps(ops);
  const pages = [steps.next()].filter(Boolean);
  if (other) R.renderPages(other);
  for (let p = steps.next(); p; p = steps.next()) pages.push(p);
  assert.equal(steps.next(), null);
  assert.deepEqual(pages, whole, 'pages built one at a time');
  assert.deepEqual(Array.from(steps.placements()), placed, 'picture placements');
}

test('every corpus document renders', { skip, timeout: 900000 }, async (t) => {
  const tp = await h.openTestPage();
  t.after(() => tp.close());
  let before = null;
  for (const doc of docs) {
    await t.test(doc.file, async () => {
      const why = corpus.changed(doc);
      assert.ok(!why, why);
      const json = listOf(doc.path);
      const ops = JSON.parse(json);
      const starts = ops.filter((o) => o[0] === 'startPage').length;
      assert.equal(starts, doc.pages, "the manifest's pages");
      assert.equal(R.renderPages(ops).length, starts, 'pages built in node');
      assertStepsAreWhole(ops, before);
      before = ops;
      // Every page is a well-formed SVG document on its own, as the writers may parse it as XML.
      const malformed = await tp.page.evaluate(
        (json) =>
          FolRender.renderPages(JSON.parse(json))
            .map((p, i) =>
              new DOMParser().parseFromString(p.svg, 'image/svg+xml').querySelector('parsererror')
                ? i + 1
                : 0,
            )
            .filter(Boolean),
        json,
      );
      assert.deepEqual(malformed, [], 'pages that do not parse as XML');
      const res = await h.showDocument(tp.page, json);
      assert.equal(res.pages, starts, 'pages shown');
      const fatal = tp.problems.splice(0).filter((p) => /^page error|Content Security Policy/i.test(p));
      assert.deepEqual(fatal, []);
      // Every picture of the list reaches the page (metafiles converted to SVG).
      const pictures = ops.filter(
        (o) => o[1] && (o[1]['draw:fill-image'] || o[1]['office:binary-data']) && o[0] !== 'font',
      ).length;
      if (pictures) {
        const shown = await tp.page.evaluate(
          () => document.querySelectorAll('#pages image[href^="data:"]').length,
        );
        assert.ok(shown > 0, `${pictures} pictures in the list, none shown`);
      }
    });
  }
  for (const doc of corpus.absent(readable)) await t.test(doc.file, { skip: doc.skip }, () => {});
});

test(
  'table cells keep their text on the page',
  { skip: skip || corpus.needs('lmt_v11.0_table-merged.pub'), timeout: 60000 },
  async (t) => {
    const tp = await h.openTestPage();
    t.after(() => tp.close());
    const json = listOf(corpus.corpusFile('lmt_v11.0_table-merged.pub'));
    await h.showDocument(tp.page, json);
    const cells = await tp.page.evaluate(() =>
      Array.from(document.querySelectorAll('.fol-tf td')).map((td) => [
        td.textContent,
        td.colSpan,
        td.rowSpan,
      ]),
    );
    assert.deepEqual(cells.slice(0, 3), [
      ['a b c', 3, 1],
      ['d', 1, 1],
      ['e f k l q r', 2, 3],
    ]);
    assert.equal(cells.length, 12);
  },
);
