'use strict';
// The corpus through both builds of the glue: the wasm module under node and dist/pub2json must
// give byte-identical operation lists (or the same error word), with the pages each document has.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { ROOT, corpusDir, corpusFiles, corpusFile, needs } = require('../lib/corpus');
const { loadModule, convertJson, call } = require('./module');
const { compoundFile } = require('./cfb');

const PUB2JSON = path.join(ROOT, 'dist', 'pub2json');

// Pages per document (the count of "startPage" operations). The metadata documents have none.
const PAGES = {
  'adagio_poster.pub': 1, 'bem_Publication1.pub': 1, 'bem_Publication2.pub': 1, 'dls_brochure.pub': 2,
  'lmt_v10.0_metadata.pub': 0, 'lmt_v10.0_tables.pub': 1, 'lmt_v11.0_metadata.pub': 0,
  'lmt_v11.0_table-merged.pub': 1, 'lmt_v11.0_tables.pub': 1,
  'lmt_v12.0_REG-TST2-pub97-to-pub2007-with-pub2007.pub': 4,
  'lmt_v12.0_REG-TXT1-pub97-to-pub2007-with-pub2007.pub': 1, 'lmt_v12.0_fonts.pub': 1,
  'lmt_v14.0_REG-TST2-pub2010.pub': 4, 'lmt_v14.0_REG-TXT1-pub2010.pub': 1, 'lmt_v14.0_metadata.pub': 0,
  'lmt_v2.0_empty3.pub': 2, 'lmt_v2.0_empty3A.pub': 3, 'lmt_v2.0_essai3.pub': 4, 'lmt_v2.0_origami.pub': 3,
  'lmt_v2.0_reg-txt1.pub': 1, 'lmt_v2.0_wizard3.pub': 4, 'lmt_v3.0_essai3A.PUB': 4,
  'lmt_v3.0_essaiv3.PUB': 5, 'lmt_v3.0_tablev3.PUB': 1, 'lmt_v3.0_testv3.PUB': 2,
  'lmt_v8.0_essai97.pub': 5, 'lmt_v8.0_test97.pub': 5, 'lmt_v8.0_wizard97.pub': 4,
  'lmt_v8.5_essai98.pub': 3, 'lmt_v8.5_pub98.t2.pub': 5, 'lmt_v8.5_pub98t1.pub': 3,
  'lmt_v8.5_wizard98.pub': 5, 'lmt_v9.0_langs.pub': 2, 'lmt_v9.0_text-format.pub': 1,
  'lmt_v9.0_text-style.pub': 2, 'poi_51318.pub': 1, 'poi_60685.pub': 1, 'poi_LinkAt0And10.pub': 1,
  'poi_LinkAt10.pub': 1, 'poi_LinkAt10And20And30.pub': 1, 'poi_LinkAt10And20And30And40.pub': 1,
  'poi_LinkAt10Longer.pub': 1, 'poi_LinkAt20.pub': 1, 'poi_Sample.pub': 2, 'poi_Sample2.pub': 2,
  'poi_Sample2000.pub': 3, 'poi_Sample2_2010.pub': 2, 'poi_Sample3.pub': 2, 'poi_Sample3_2010.pub': 2,
  'poi_Sample4.pub': 2, 'poi_Sample4_2010.pub': 2, 'poi_Sample98.pub': 3,
  // These two failed in libmspub's own tools; the metadata patch makes them open.
  'poi_SampleBrochure.pub': 2, 'poi_SampleNewsletter.pub': 4,
  'poi_Sample_2010.pub': 2, 'poi_Simple.pub': 1, 'reque_poster.pub': 1,
};
// Documents that must fail, with the word both builds give.
const FAILS = { 'poi_clusterfuzz-testcase-minimized-POIHPBFFuzzer-4701121678278656.pub': 'parse_failed' };

function native(file) {
  const r = spawnSync(PUB2JSON, [file], { maxBuffer: 1 << 30 });
  return { status: r.status, out: r.stdout, err: r.stderr.toString().trim() };
}

const countPages = (ops) => ops.filter((op) => op[0] === 'startPage').length;

function truncated(name, fraction) {
  const bytes = fs.readFileSync(corpusFile(name));
  return bytes.subarray(0, Math.floor(bytes.length * fraction));
}

let mod;
test.before(async () => { mod = await loadModule(); });

test('the corpus is there', { skip: needs('poi_Sample.pub') }, () => {
  assert.ok(corpusFiles().length > 0);
});

for (const file of corpusFiles()) {
  const name = path.basename(file);
  test(`${name}: wasm and native give the same list`, () => {
    const bytes = fs.readFileSync(file);
    const w = convertJson(mod, bytes);
    const n = native(file);
    if (FAILS[name]) {
      assert.deepEqual([w.n, w.error, n.status, n.err], [-2, FAILS[name], 1, FAILS[name]]);
      return;
    }
    assert.equal(w.error, '', `wasm failed: ${w.error}`);
    assert.equal(n.status, 0, `pub2json failed: ${n.err}`);
    // The length counts UTF-8 bytes, and decoding exactly that many gives the whole list.
    assert.equal(w.n, Buffer.byteLength(w.text));
    assert.ok(Buffer.from(w.text).equals(n.out), 'the two lists differ');
    const ops = JSON.parse(w.text);
    if (name in PAGES) assert.equal(countPages(ops), PAGES[name]);
  });
}

test('error words, in both builds', async (t) => {
  const fuzzCase = Object.keys(FAILS)[0];
  const cases = [
    ['an empty buffer', Buffer.alloc(0), 'unsupported'],
    ['a Word compound file', compoundFile('WordDocument'), 'unsupported'],
    ['an Excel compound file', compoundFile('Workbook'), 'unsupported'],
    ['plain text', Buffer.from('not a publication\n'), 'unsupported'],
  ];
  // The truncated copies in damaged/ lost the streams that libmspub's support test looks for
  // (the directory entries of "Contents" or "Quill"), so the library refuses them outright.
  const damaged = path.join(corpusDir(), 'damaged');
  if (fs.existsSync(damaged)) {
    for (const n of fs.readdirSync(damaged).sort()) cases.push([`damaged/${n}`, fs.readFileSync(path.join(damaged, n)), 'unsupported']);
  } else {
    t.diagnostic('no damaged/ folder in this corpus: its truncated copies are not tested');
  }
  // Cut at 90 %, the streams are still listed but their reading runs past the end of the file.
  if (corpusFile('poi_Sample.pub')) cases.push(['poi_Sample cut at 90 %', truncated('poi_Sample.pub', 0.9), 'parse_failed']);
  if (corpusFile(fuzzCase)) cases.push([fuzzCase, fs.readFileSync(corpusFile(fuzzCase)), 'parse_failed']);
  const tmp = fs.mkdtempSync(path.join(require('os').tmpdir(), 'folvan-engine-'));
  try {
    for (const [label, bytes, word] of cases) {
      const w = convertJson(mod, bytes);
      assert.equal(w.error, word, `${label} (wasm)`);
      assert.equal(w.n, word === 'unsupported' ? -1 : -2, `${label} (wasm code)`);
      const f = path.join(tmp, 'case.bin');
      fs.writeFileSync(f, bytes);
      const n = native(f);
      assert.deepEqual([n.status, n.err, n.out.length], [1, word, 0], `${label} (pub2json)`);
      if (word === 'parse_failed') {
        // The partial list stays readable, closed by "]", until pub_free.
        const partial = mod.UTF8ToString(mod._pub_json());
        assert.ok(Array.isArray(JSON.parse(partial)), `${label}: partial list`);
      }
    }
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  assert.equal(native(path.join(tmp, 'missing.pub')).err, 'read');
});

test('module results and their lifetimes', { skip: needs('poi_Sample.pub', 'lmt_v10.0_metadata.pub') }, () => {
  const sample = fs.readFileSync(corpusFile('poi_Sample.pub'));
  const metadata = fs.readFileSync(corpusFile('lmt_v10.0_metadata.pub'));
  const str = (ptr) => mod.UTF8ToString(ptr);

  const json = convertJson(mod, sample);
  assert.ok(json.n > 2);
  assert.equal(str(mod._pub_error()), '');

  // pub_convert: one SVG document per page, and the JSON text of the earlier call stays.
  const svg = call(mod, '_pub_convert', sample);
  assert.equal(svg.n, 2);
  assert.equal(str(mod._pub_json()), json.text);
  const page0 = str(mod._pub_page(0));
  assert.ok(page0.startsWith('<?xml version="1.0" encoding="UTF-8" standalone="no"?>\n<svg:svg'), page0.slice(0, 80));
  assert.equal(str(mod._pub_page(-1)), '');
  assert.equal(str(mod._pub_page(2)), '');

  // pub_convert_json leaves the pages in place; a document without pages gives "no_page" as SVG.
  convertJson(mod, metadata);
  assert.equal(str(mod._pub_page(0)), page0);
  assert.deepEqual([call(mod, '_pub_convert', metadata).n, str(mod._pub_error())], [-3, 'no_page']);
  assert.equal(str(mod._pub_page(0)), '');

  // After a failure pub_free releases the partial list and keeps the error word.
  assert.equal(convertJson(mod, truncated('poi_Sample.pub', 0.9)).error, 'parse_failed');
  mod._pub_free();
  assert.deepEqual([str(mod._pub_json()), str(mod._pub_error())], ['', 'parse_failed']);
});
