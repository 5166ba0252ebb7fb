'use strict';
// The corpus through both builds of the glue: the wasm module under node and dist/pub2json must
// give byte-identical operation lists with the pages of tests/corpus/manifest.json, or both fail
// with its error word.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const corpus = require('../lib/corpus');
const { ROOT, corpusFile, needs } = corpus;
const { loadModule, convertJson, call } = require('./module');
const { compoundFile } = require('./cfb');

const PUB2JSON = path.join(ROOT, 'dist', 'pub2json');

function native(file) {
  const r = spawnSync(PUB2JSON, [file], { maxBuffer: 1 << 30 });
  return { status: r.status, out: r.stdout, err: r.stderr.toString().trim() };
}

const countPages = (ops) => ops.filter((op) => op[0] === 'startPage').length;

// A document that libmspub read only in part says so in its first operation.
const isDamaged = (ops) =>
  ops.length > 0 && ops[0][0] === 'startDocument' && ops[0][1]['librevenge:damaged'] === 'true';

// The distinct picture crops of a list, in the manifest's form.
function cropsOf(ops) {
  const seen = new Map();
  for (const [name, props] of ops) {
    if (name !== 'setStyle' || !props || !('librevenge:crop-top' in props)) continue;
    const crop = {};
    for (const side of ['top', 'bottom', 'left', 'right']) crop[side] = props['librevenge:crop-' + side];
    seen.set(JSON.stringify(crop), crop);
  }
  return [...seen.values()];
}

function truncated(name, fraction) {
  const bytes = fs.readFileSync(corpusFile(name));
  return bytes.subarray(0, Math.floor(bytes.length * fraction));
}

let mod;
test.before(async () => {
  mod = await loadModule();
});

test('the corpus is there', { skip: needs('poi_Sample.pub') }, () => {
  assert.ok(corpus.documents().length > 0);
});

// The error code of the module's conversion for each error word.
const CODES = { unsupported: -1, parse_failed: -2 };

// After a failed reading, the partial list stays readable, closed by "]", until pub_free.
function partialListReadable(label) {
  const partial = mod.UTF8ToString(mod._pub_json());
  assert.ok(Array.isArray(JSON.parse(partial)), `${label}: partial list`);
}

// Every document of the manifest: both builds give the same list with the manifest's pages, or
// both fail with its error word.
for (const doc of corpus.documents()) {
  test(`${doc.file}: wasm and native give the same list`, () => {
    const why = corpus.changed(doc);
    assert.ok(!why, why);
    const bytes = fs.readFileSync(doc.path);
    const w = convertJson(mod, bytes);
    const n = native(doc.path);
    if (doc.error) {
      assert.deepEqual(
        [w.n, w.error, n.status, n.err, n.out.length],
        [CODES[doc.error], doc.error, 1, doc.error, 0],
      );
      if (doc.error === 'parse_failed') partialListReadable(doc.file);
      return;
    }
    assert.equal(w.error, '', `wasm failed: ${w.error}`);
    assert.equal(n.status, 0, `pub2json failed: ${n.err}`);
    // The length counts UTF-8 bytes, and decoding exactly that many gives the whole list.
    assert.equal(w.n, Buffer.byteLength(w.text));
    assert.ok(Buffer.from(w.text).equals(n.out), 'the two lists differ');
    const ops = JSON.parse(w.text);
    assert.equal(countPages(ops), doc.pages, 'pages');
    assert.equal(isDamaged(ops), Boolean(doc.damaged), 'read only in part');
    assert.deepEqual(cropsOf(ops), doc.crops || [], 'picture crops');
  });
}
for (const doc of corpus.absent()) test(doc.file, { skip: doc.skip }, () => {});

// Documents of the corpus folder that the manifest does not describe: the two builds must still
// agree on them.
for (const file of corpus.unlisted()) {
  test(`${path.basename(file)} (not in tests/corpus/manifest.json): wasm and native agree`, () => {
    const w = convertJson(mod, fs.readFileSync(file));
    const n = native(file);
    assert.equal(w.error, n.status ? n.err : '');
    if (!w.error) assert.ok(Buffer.from(w.text).equals(n.out), 'the two lists differ');
  });
}

test('error words, in both builds', async () => {
  const cases = [
    ['an empty buffer', Buffer.alloc(0), 'unsupported'],
    ['a Word compound file', compoundFile('WordDocument'), 'unsupported'],
    ['an Excel compound file', compoundFile('Workbook'), 'unsupported'],
    ['plain text', Buffer.from('not a publication\n'), 'unsupported'],
  ];
  // A Publisher file whose structure is there but cannot be read is damaged, not unsupported:
  // poi_Sample cut at 60 % keeps the directory, but its Contents stream lies beyond the cut.
  if (corpusFile('damaged/trunc60_poi_Sample.pub'))
    cases.push([
      'poi_Sample cut at 60 %',
      fs.readFileSync(corpusFile('damaged/trunc60_poi_Sample.pub')),
      'parse_failed',
    ]);
  const tmp = fs.mkdtempSync(path.join(require('os').tmpdir(), 'folvan-engine-'));
  try {
    for (const [label, bytes, word] of cases) {
      const w = convertJson(mod, bytes);
      assert.equal(w.error, word, `${label} (wasm)`);
      assert.equal(w.n, CODES[word], `${label} (wasm code)`);
      const f = path.join(tmp, 'case.bin');
      fs.writeFileSync(f, bytes);
      const n = native(f);
      assert.deepEqual([n.status, n.err, n.out.length], [1, word, 0], `${label} (pub2json)`);
      if (word === 'parse_failed') partialListReadable(label);
    }
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  assert.equal(native(path.join(tmp, 'missing.pub')).err, 'read');
});

// Damaged documents open as far as they can be read: cut short, these keep their first pages,
// and the list says that the document was read only in part. Both builds give the same list.
test(
  'a document cut short opens with the pages read before the cut, marked damaged',
  {
    skip: needs('dls_brochure.pub', 'poi_Sample.pub', 'lmt_v12.0_REG-TST2-pub97-to-pub2007-with-pub2007.pub'),
  },
  () => {
    const cases = [
      // the text (Quill) is cut: the pages, pictures and shapes are all there
      ['dls_brochure.pub', 0.6, 2],
      // the Quill directory entry is gone: the pages and their pictures are there
      ['lmt_v12.0_REG-TST2-pub97-to-pub2007-with-pub2007.pub', 0.6, 4],
      // the shapes' stream is cut
      ['poi_Sample.pub', 0.9, 2],
    ];
    const tmp = fs.mkdtempSync(path.join(require('os').tmpdir(), 'folvan-engine-'));
    try {
      for (const [name, fraction, pages] of cases) {
        const label = `${name} cut at ${fraction * 100} %`;
        const bytes = truncated(name, fraction);
        const w = convertJson(mod, bytes);
        assert.equal(w.error, '', `${label}: ${w.error}`);
        const ops = JSON.parse(w.text);
        assert.ok(isDamaged(ops), `${label}: marked damaged`);
        assert.equal(countPages(ops), pages, `${label}: pages`);
        const f = path.join(tmp, 'cut.pub');
        fs.writeFileSync(f, bytes);
        assert.ok(Buffer.from(w.text).equals(native(f).out), `${label}: the two lists differ`);
      }
    } finally {
      fs.rmSync(tmp, { recursive: true, force: true });
    }
  },
);

test('module results and their lifetimes', { skip: needs('poi_Sample.pub', 'lmt_v2.0_empty3.pub') }, () => {
  const sample = fs.readFileSync(corpusFile('poi_Sample.pub'));
  // Cut at 30 %, this Publisher 2.0 document still reads, without a page: its page data lies
  // beyond the cut.
  const pageless = truncated('lmt_v2.0_empty3.pub', 0.3);
  const str = (ptr) => mod.UTF8ToString(ptr);

  const json = convertJson(mod, sample);
  assert.ok(json.n > 2);
  assert.equal(str(mod._pub_error()), '');

  // pub_convert: one SVG document per page, and the JSON text of the earlier call stays.
  const svg = call(mod, '_pub_convert', sample);
  assert.equal(svg.n, 2);
  assert.equal(str(mod._pub_json()), json.text);
  const page0 = str(mod._pub_page(0));
  assert.ok(
    page0.startsWith('<?xml version="1.0" encoding="UTF-8" standalone="no"?>\n<svg:svg'),
    page0.slice(0, 80),
  );
  assert.equal(str(mod._pub_page(-1)), '');
  assert.equal(str(mod._pub_page(2)), '');

  // pub_convert_json leaves the pages in place; a document without pages gives "no_page" as SVG.
  assert.equal(countPages(JSON.parse(convertJson(mod, pageless).text)), 0);
  assert.equal(str(mod._pub_page(0)), page0);
  assert.deepEqual([call(mod, '_pub_convert', pageless).n, str(mod._pub_error())], [-3, 'no_page']);
  assert.equal(str(mod._pub_page(0)), '');

  // After a failure pub_free releases the partial list and keeps the error word.
  assert.equal(convertJson(mod, truncated('poi_Sample.pub', 0.6)).error, 'parse_failed');
  mod._pub_free();
  assert.deepEqual([str(mod._pub_json()), str(mod._pub_error())], ['', 'parse_failed']);
});
