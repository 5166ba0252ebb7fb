'use strict';
// The layout of every corpus document against its structural reference (tests/corpus/structure.json):
// a change of page size, frame or text box (beyond 1 pt), shrink, font family or picture fails here
// with the document, page and frame that changed. The reference is made on purpose, with
// `make corpus-ref`, when a change of layout is meant.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const corpus = require('../lib/corpus');
const { WASM_DIR, loadModule } = require('../engine/module');
const h = require('./harness');
const S = require('./structure');

const laidOut = (d) => d.pages > 0;
const docs = corpus.documents(laidOut);
const skip = !h.webReady()
  ? 'dist/web is not built (run make)'
  : !fs.existsSync(path.join(WASM_DIR, 'pub2svg.wasm'))
    ? 'the conversion module is not built (dist/web/app/pub2svg.wasm)'
    : !docs.length
      ? corpus.needs('poi_Sample.pub')
      : false;

const AGAIN =
  'If the change is intended, run `make corpus-ref` and commit tests/corpus/structure.json with it.';
const MAX_LINES = 25;

test('the corpus keeps its layout', { skip, timeout: 900000 }, async (t) => {
  const reference = S.readReference();
  const mod = await loadModule();
  const tp = await h.openTestPage();
  t.after(() => tp.close());
  for (const doc of docs) {
    await t.test(doc.file, async () => {
      const why = corpus.changed(doc);
      assert.ok(!why, why);
      const ref = reference[doc.file];
      assert.ok(ref, `${doc.file} has no structural reference yet: run \`make corpus-ref\``);
      assert.equal(
        ref.sha256,
        doc.sha256,
        `the reference of ${doc.file} was made from other bytes than the manifest's: run \`make corpus-ref\``,
      );
      const got = await S.extract(tp.page, S.operationList(mod, doc.path));
      const diffs = S.compare(ref.pages, got);
      if (diffs.length) {
        const shown = diffs.slice(0, MAX_LINES).map((d) => `  ${doc.file}, ${d}`);
        if (diffs.length > MAX_LINES) shown.push(`  … and ${diffs.length - MAX_LINES} more`);
        assert.fail(`the layout of ${doc.file} changed:\n${shown.join('\n')}\n${AGAIN}`);
      }
    });
  }
  for (const doc of corpus.absent(laidOut)) await t.test(doc.file, { skip: doc.skip }, () => {});
  assert.deepEqual(
    tp.problems.filter((p) => /^page error|Content Security Policy/i.test(p)),
    [],
  );
});
