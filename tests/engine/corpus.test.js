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

// What the patched library reads that it used to drop, per document: list paragraphs with
// their labels (the bullet as the document has it, or the number format with its delimiters),
// links with their address and text, tab stops with how many paragraphs have them.
function listLabels(ops) {
  return ops
    .filter((op) => op[0] === 'openParagraph' && op[1]['librevenge:level'])
    .map(
      ([, p]) =>
        p['text:bullet-char'] ||
        (p['style:num-prefix'] || '') + p['style:num-format'] + p['style:num-suffix'],
    );
}
function links(ops) {
  const out = [];
  let cur = null;
  for (const op of ops) {
    if (op[0] === 'openLink') cur = [op[1]['xlink:href'], ''];
    else if (op[0] === 'text' && cur) cur[1] += op[1];
    else if (op[0] === 'closeLink' && cur) (out.push(cur), (cur = null));
  }
  return out;
}
function tabStops(ops) {
  const count = {};
  for (const op of ops) {
    const stops = op[0] === 'openParagraph' && op[1]['style:tab-stops'];
    if (!stops) continue;
    const key = stops.map((t) => t['style:position'] + ' ' + t['style:type']).join(', ');
    count[key] = (count[key] || 0) + 1;
  }
  return count;
}
// The alignment, indents and spacing of the paragraphs with the given texts, in order.
const FORMAT_KEYS = ['fo:text-align', 'fo:margin-left', 'fo:margin-right', 'fo:text-indent'].concat([
  'fo:line-height',
  'fo:margin-top',
  'fo:margin-bottom',
]);
const paragraphFormats = (texts) => (ops) => {
  const out = [];
  let cur = null;
  for (const [name, props] of ops) {
    if (name === 'openParagraph') cur = { props, text: '' };
    else if (name === 'text' && cur) cur.text += props;
    else if (name === 'closeParagraph' && cur) {
      if (texts.includes(cur.text))
        out.push([
          cur.text,
          ...FORMAT_KEYS.map((k) => cur.props[k] || '')
            .join(' ')
            .trim()
            .split(/ +/),
        ]);
      cur = null;
    }
  }
  return out;
};
// Each table: its column widths and row heights, and per row its cells' texts (without their
// paragraph ends), null for a cell that a merged one covers.
function tables(ops) {
  const out = [];
  let table = null,
    cell = null;
  for (const [name, props] of ops) {
    if (name === 'startTableObject')
      out.push(
        (table = {
          columns: props['librevenge:table-columns'].map((c) => c['style:column-width']),
          rows: [],
          cells: [],
        }),
      );
    else if (name === 'openTableRow') (table.rows.push(props['librevenge:row-height']), table.cells.push([]));
    else if (name === 'openTableCell') cell = '';
    else if (name === 'text' && cell !== null) cell += props;
    else if (name === 'closeTableCell') (table.cells.at(-1).push(cell.replace(/\r/g, '')), (cell = null));
    else if (name === 'coveredCell') table.cells.at(-1).push(null);
  }
  return out;
}
const SAMPLE_TABLE = {
  columns: ['1.9488in', '1.9488in'],
  rows: Array(3).fill('0.2397in'),
  cells: [
    ['Table on page 2', 'Top right'],
    ['P2 table left', 'P2 table right'],
    ['Bottom Left', 'Bottom Right'],
  ],
};
const INSIDE_STORIES = ['2', '2', '2', '3', '4', '5', '6'].map((page) => ['Inside Story', page]);
// The pictures drawn, in order: the type, the size of the data and the box of the shape it fills.
function pictures(ops) {
  const out = [];
  let style = {};
  for (const [name, props] of ops) {
    if (name === 'setStyle') style = props;
    else if (name.startsWith('draw') && style['draw:fill'] === 'bitmap') {
      const points = props['svg:points'] || props['svg:d'];
      const span = (axis) => {
        const v = points.map((pt) => parseFloat(pt['svg:' + axis]));
        return (Math.max(...v) - Math.min(...v)).toFixed(3);
      };
      const bytes = Buffer.from(style['draw:fill-image'], 'base64').length;
      out.push(`${style['librevenge:mime-type']} ${bytes} B ${span('x')} × ${span('y')} in`);
    }
  }
  return out;
}
// Publisher 2.0 documents: how many shapes are drawn, and how many of them reach off their page.
function shapesOnPage(ops) {
  let page = null,
    drawn = 0,
    off = 0;
  for (const [name, props] of ops) {
    if (name === 'startPage') page = [parseFloat(props['svg:width']), parseFloat(props['svg:height'])];
    const points = name.startsWith('draw') && (props['svg:points'] || props['svg:d']);
    if (!points) continue;
    drawn++;
    const inside = (pt) =>
      ['x', 'y'].every((axis, i) => {
        const v = parseFloat(pt['svg:' + axis]);
        return v >= 0 && v <= page[i];
      });
    if (!points.filter((pt) => 'svg:x' in pt).every(inside)) off++;
  }
  return [drawn, off];
}
// The outlines drawn, each as its number of points and its box: what a shape's kind decides,
// whatever its flips.
function outlines(ops) {
  const out = [];
  let style = {};
  for (const [name, props] of ops) {
    if (name === 'setStyle') style = props;
    const points = name.startsWith('draw') && (props['svg:points'] || props['svg:d']);
    if (!points || style['draw:stroke'] !== 'solid' || style['draw:fill'] === 'bitmap') continue;
    const at = points.filter((pt) => 'svg:x' in pt);
    const span = (axis) => {
      const v = at.map((pt) => parseFloat(pt['svg:' + axis]));
      return [Math.min(...v), Math.max(...v)].map((x) => x.toFixed(2)).join('–');
    };
    out.push(`${at.length} ${span('x')} ${span('y')}`);
  }
  return out;
}
// The boxes of the text frames: left, top, width, height.
const textFrames = (ops) =>
  ops
    .filter((op) => op[0] === 'startTextObject')
    .map(([, p]) => ['svg:x', 'svg:y', 'svg:width', 'svg:height'].map((k) => p[k]).join(' '));
const altTexts = (ops) =>
  ops.filter((op) => op[0] === 'setStyle' && op[1]['svg:desc']).map((op) => op[1]['svg:desc']);
// The values of one style key, in the order of the styles that have it.
const styleValues = (key) => (ops) =>
  ops.filter((op) => op[0] === 'setStyle' && key in op[1]).map((op) => op[1][key]);
const REG_TXT1_LABELS = ['·', '·', '¨', 'Þ', 'à', '*', '1.', 'a.', 'A.'];
const POI = 'http://poi.apache.org/';
const FACTS = [
  ['dls_brochure.pub', 'list labels', listLabels, Array(18).fill('·')],
  ['lmt_v14.0_REG-TXT1-pub2010.pub', 'list labels', listLabels, REG_TXT1_LABELS],
  ['lmt_v12.0_REG-TXT1-pub97-to-pub2007-with-pub2007.pub', 'list labels', listLabels, REG_TXT1_LABELS],
  ['poi_SampleNewsletter.pub', 'list labels', listLabels, Array(7).fill('·')],
  ['poi_SampleNewsletter.pub', 'tab stops', tabStops, { '0.1875in left': 5 }],
  // Publisher 98 writes the stop's position straight into the tab array.
  ['lmt_v8.5_wizard98.pub', 'tab stops', tabStops, { '0.5000in left': 147 }],
  // Publisher 97's paragraph formats: essai97 names its paragraphs after them (the paragraphs
  // after "justify" stay justified); wizard97's address and date are centred.
  [
    'lmt_v8.0_essai97.pub',
    'paragraph formats',
    paragraphFormats(
      ['texte 1', 'center', 'right', 'justify', 'first 0.2, left', '1.2 spacing'].concat([
        '2 spacing',
        '12 pt spacing',
        '2 befo 3after',
        'bullet',
      ]),
    ),
    [
      ['texte 1', 'left'],
      ['center', 'center'],
      ['right', 'right'],
      ['justify', 'justify'],
      ['first 0.2, left', 'justify', '0.1875in', '-0.0625in'],
      ['right', 'justify', '0.0938in'],
      ['1.2 spacing', 'justify', '120.0000%'],
      ['2 spacing', 'justify', '200.0000%'],
      ['12 pt spacing', 'justify', '12.0000pt'],
      ['2 befo 3after', 'justify', '0.0278in', '0.0417in'],
      ['bullet', 'justify', '0.2500in', '-0.2500in', '0.0139in', '0.0139in'],
    ],
  ],
  [
    'lmt_v8.0_wizard97.pub',
    'paragraph formats',
    paragraphFormats(['2018', 'June', 'Replace with company address', 'Your text']),
    [
      ['Your text', 'left'],
      ['Replace with company address', 'center'],
      ['2018', 'center'],
      ['June', 'center'],
    ],
  ],
  [
    'adagio_poster.pub',
    'alternative texts',
    altTexts,
    [
      'Related image',
      'Image result for cargo boat cartoon cut out',
      'Related image',
      'Image result for plane cartoon',
    ],
  ],
  // The diagram on the poster leaves out its white background.
  ['reque_poster.pub', 'transparent colours', styleValues('librevenge:transparent-color'), ['#ffffff']],
  // No picture of the corpus changes its contrast: only the default's 0 % would show.
  ['reque_poster.pub', 'contrasts', styleValues('draw:contrast'), []],
  // Publisher 98 and 2000 tables: the same document saved by each.
  ['poi_Sample2000.pub', 'tables', tables, [SAMPLE_TABLE]],
  ['poi_Sample98.pub', 'tables', tables, [SAMPLE_TABLE]],
  // Rows grown past the height asked for (0.09 in) to fit their text; the table is in a group.
  [
    'lmt_v8.5_pub98.t2.pub',
    'tables',
    tables,
    [{ columns: ['1.3053in', '0.3697in'], rows: Array(7).fill('0.2058in'), cells: INSIDE_STORIES }],
  ],
  // A merged row (3), and a row of diagonally divided cells (5) that keeps the second halves.
  [
    'lmt_v8.5_essai98.pub',
    'tables',
    (ops) => tables(ops).map((t) => [t.rows.length, t.columns.length, t.cells.slice(3, 7)]),
    [
      [
        10,
        2,
        [
          ['', null],
          ['«\u00a0', ''],
          ['b', 'ddsds'],
          ['', '«First Name»'],
        ],
      ],
    ],
  ],
  // Publisher 2.0 to 98 embedded objects (WordArt 2.0, ClipArt Gallery, Paintbrush) are drawn as
  // their presentation for the screen: a metafile of the given size. The other pictures of these
  // documents come from the picture chunks.
  ...[
    ['lmt_v2.0_empty3A.pub', ['image/wmf 2020 B 1.212 × 0.523 in', 'image/wmf 18326 B 1.402 × 1.058 in']],
    ['lmt_v2.0_essai3.pub', ['image/wmf 2324 B 1.531 × 0.875 in']],
    ['lmt_v2.0_wizard3.pub', ['image/wmf 5336 B 5.407 × 2.660 in', 'image/wmf 1264 B 5.671 × 1.762 in']],
    ['lmt_v3.0_essai3A.PUB', ['image/wmf 2324 B 1.531 × 0.875 in']],
    ['lmt_v3.0_essaiv3.PUB', ['image/wmf 18326 B 2.250 × 1.750 in', 'image/wmf 31184 B 1.624 × 1.458 in']],
    ['lmt_v8.0_essai97.pub', ['image/wmf 2324 B 1.531 × 0.875 in']],
    ['lmt_v8.0_test97.pub', ['image/wmf 6096 B 3.250 × 0.375 in', 'image/wmf 15168 B 8.688 × 4.156 in']],
    ['lmt_v8.0_wizard97.pub', ['image/wmf 5336 B 5.407 × 2.660 in', 'image/wmf 1264 B 5.671 × 1.762 in']],
    [
      'lmt_v8.5_essai98.pub',
      [
        'image/wmf 8572 B 0.938 × 0.666 in',
        'image/wmf 8572 B 0.938 × 0.666 in',
        'image/wmf 6096 B 1.625 × 0.313 in',
        'image/wmf 14612 B 0.813 × 0.438 in',
        'image/wmf 14612 B 0.813 × 0.438 in',
        'image/wmf 36360 B 3.138 × 1.325 in',
      ],
    ],
  ].map(([file, drawn]) => [file, 'pictures, embedded objects among them', pictures, drawn]),
  // Publisher 2.0 shapes have a layout of their own (no turn field, one-byte colours): read
  // with that of Publisher 95, they came out hundreds of inches off the page.
  ...[
    ['lmt_v2.0_empty3.pub', [3, 0]],
    ['lmt_v2.0_empty3A.pub', [34, 0]],
    ['lmt_v2.0_essai3.pub', [37, 0]],
    ['lmt_v2.0_origami.pub', [3, 0]],
    ['lmt_v2.0_wizard3.pub', [13, 0]],
  ].map(([file, counts]) => [file, 'Publisher 2.0 shapes lie on their pages', shapesOnPage, counts]),
  // Square pictures of 2 and 7.5 inches, and one of 7.5 × 10 inches, as their metafiles are.
  [
    'lmt_v2.0_origami.pub',
    'Publisher 2.0 pictures keep their boxes',
    pictures,
    [
      'image/wmf 1184 B 2.000 × 2.000 in',
      'image/wmf 1952 B 7.500 × 7.500 in',
      'image/wmf 16000 B 7.500 × 10.000 in',
    ],
  ],
  ['lmt_v2.0_reg-txt1.pub', 'Publisher 2.0 text frames', textFrames, ['1.0833in 1.1042in 5.8125in 5.4688in']],
  // A green ellipse; lines of 1 and 4 points, and a frame of 18.
  [
    'lmt_v2.0_empty3A.pub',
    'Publisher 2.0 fills and line widths',
    (ops) => [...new Set(styleValues('draw:fill-color')(ops).concat(styleValues('svg:stroke-width')(ops)))],
    ['#008000', '0.0139in', '0.2500in', '0.0556in'],
  ],
  ['poi_LinkAt10.pub', 'links', links, [[POI, 'LINK']]],
  [
    'poi_LinkAt0And10.pub',
    'links',
    links,
    [
      [POI, 'LINK'],
      [POI + 'hpbf/', 'LINK2'],
    ],
  ],
  [
    'poi_LinkAt10And20And30And40.pub',
    'links',
    links,
    ['', 'poifs/', 'hpbf/', 'hssf/'].map((p, i) => [POI + p, 'LINK' + (i ? i + 1 : '')]),
  ],
  // A link cut by a paragraph end, one to a file, one to an address, one inside the document.
  [
    'poi_Sample.pub',
    'links',
    links,
    [
      [POI, '#'],
      [POI, 'This is a link to Apache POI\r'],
      ['C:\\Documents and Settings\\Nick\\My Documents\\Booleans.xlsx', 'Link to a file'],
      ['mailto:dev@poi.apache.org?subject=HPBF', 'email link\r'],
      ['\u010a', 'Within doc to page 1'],
    ],
  ],
  // Linked frames repeat the story, and its links with it.
  [
    'dls_brochure.pub',
    'links',
    (ops) => links(ops).map(([href]) => href),
    Array(2)
      .fill(['app', 'tools', 'format'].map((s) => `https://${s}.digitallinguistics.io`))
      .flat(),
  ],
];
for (const [file, what, read, expected] of FACTS) {
  test(`${file}: ${what}`, { skip: needs(file) }, () => {
    const w = convertJson(mod, fs.readFileSync(corpusFile(file)));
    assert.equal(w.error, '');
    assert.deepEqual(read(JSON.parse(w.text)), expected);
  });
}

// Publisher 2.0 documents saved again by Publisher 95 and 97, whose shapes keep their sequence
// numbers: the later files place their text frames and pictures as the 2.0 files do.
for (const [first, later] of [
  ['lmt_v2.0_essai3.pub', 'lmt_v3.0_essai3A.PUB'],
  ['lmt_v2.0_wizard3.pub', 'lmt_v8.0_wizard97.pub'],
]) {
  test(`${first}: text frames and pictures as in ${later}`, { skip: needs(first, later) }, () => {
    const [a, b] = [first, later].map((file) =>
      JSON.parse(convertJson(mod, fs.readFileSync(corpusFile(file))).text),
    );
    assert.ok(textFrames(a).length > 0);
    assert.deepEqual([textFrames(a), pictures(a)], [textFrames(b), pictures(b)]);
  });
  // The kind of a Publisher 95 or 97 drawn shape was read 8 bytes too far, among its adjust
  // values: most came out as the same bent arrow.
  test(`${later}: drawn shapes of the kinds of ${first}`, { skip: needs(first, later) }, () => {
    const [a, b] = [first, later].map((file) =>
      outlines(JSON.parse(convertJson(mod, fs.readFileSync(corpusFile(file))).text)),
    );
    assert.ok(a.length > 10);
    assert.deepEqual(b, a);
  });
}

// A Publisher 95 line takes its flips from its own chunk of 59 bytes, no longer from the chunk
// after it: essai3A's line (box 1.42 × 0.17 in) with the byte 0x41 from its start changed
// stays as it is, with bit 0 of its byte 0x39 changed it runs along the box's other diagonal.
test(
  'a Publisher 95 line reads its flips from its own chunk',
  { skip: needs('lmt_v3.0_essai3A.PUB') },
  () => {
    const bytes = fs.readFileSync(corpusFile('lmt_v3.0_essai3A.PUB'));
    const chunk = Buffer.from('04003b3b000028b95601d0512501eb8f6a01bab72701', 'hex');
    const at = bytes.indexOf(chunk);
    assert.ok(at > 0 && bytes.indexOf(chunk, at + 1) < 0, 'one line chunk');
    const line = (doc) => {
      const ops = JSON.parse(convertJson(mod, doc).text);
      const lines = ops.filter(([name, props]) => name === 'drawPolygon' && props['svg:points'].length === 2);
      assert.equal(lines.length, 1);
      return lines[0][1]['svg:points'].map((pt) => `${pt['svg:x']} ${pt['svg:y']}`).join(', ');
    };
    const changed = (offset) => {
      const doc = Buffer.from(bytes);
      doc[at + offset] ^= 1;
      return line(doc);
    };
    const drawn = line(bytes);
    assert.equal(changed(0x41), drawn);
    assert.notEqual(changed(0x39), drawn);
  },
);

// reque_poster's picture with a contrast in its option table instead of its transparent colour
// (the same 6-byte entry: id 0x0108 and a 16.16 factor), through both builds.
test(
  'a picture contrast factor comes out as a share of full contrast',
  { skip: needs('reque_poster.pub') },
  () => {
    const bytes = fs.readFileSync(corpusFile('reque_poster.pub'));
    const entry = Buffer.from('0701ffffff00', 'hex'); // 0x0107, #ffffff
    const at = bytes.indexOf(entry);
    assert.ok(at > 0 && bytes.indexOf(entry, at + 1) < 0, 'one transparent colour entry');
    const tmp = fs.mkdtempSync(path.join(require('os').tmpdir(), 'folvan-engine-'));
    try {
      const cases = [
        [0x20000, '50%'], // twice the contrast
        [0x8000, '-50%'], // half
        [0, '-100%'], // none: flat grey
        [0x7fffffff, '100%'], // the most there is
        [0x10000, undefined], // unchanged: not written
      ];
      for (const [factor, share] of cases) {
        const doc = Buffer.from(bytes);
        doc.writeUInt16LE(0x0108, at);
        doc.writeUInt32LE(factor, at + 2);
        const w = convertJson(mod, doc);
        assert.equal(w.error, '');
        const contrasts = styleValues('draw:contrast')(JSON.parse(w.text));
        const got = contrasts.map((v) => `${Math.round(parseFloat(v))}%`);
        assert.deepEqual(got, share ? [share] : [], `factor 0x${factor.toString(16)}`);
        const f = path.join(tmp, 'contrast.pub');
        fs.writeFileSync(f, doc);
        assert.equal(native(f).out.toString(), w.text, `factor 0x${factor.toString(16)}: pub2json`);
      }
    } finally {
      fs.rmSync(tmp, { recursive: true, force: true });
    }
  },
);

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

// Embedded objects that cannot be drawn, in copies of corpus documents: one whose storage is
// renamed away in wizard97's directory is left out, the other is still drawn, and the document
// says that content is missing; essai97's object, whose presentations are given a format that is
// not read (2, a device bitmap), is left out without the document being damaged.
function renamed(bytes, from, to) {
  const name = Buffer.from(from, 'utf16le');
  const at = bytes.indexOf(name);
  assert.ok(at > 0 && bytes.indexOf(name, at + 1) < 0, `one directory entry named ${from}`);
  Buffer.from(to, 'utf16le').copy(bytes, at);
}
function presentationsAsFormat(bytes, format) {
  // A presentation stream starts with 0xFFFFFFFF, its format, and 4 or 0x380 (the target device).
  const head = /\xff\xff\xff\xff\x03\x00\x00\x00(?:\x04\x00|\x80\x03)\x00\x00/g;
  const found = [...bytes.toString('latin1').matchAll(head)];
  assert.equal(found.length, 2, "the object's two presentations");
  for (const m of found) bytes.writeUInt32LE(format, m.index + 4);
}
test(
  'embedded objects that cannot be drawn are left out',
  { skip: needs('lmt_v8.0_wizard97.pub', 'lmt_v8.0_essai97.pub') },
  () => {
    const cases = [
      [
        'lmt_v8.0_wizard97.pub',
        'its storage gone',
        (b) => renamed(b, 'Object 1', 'Object 9'),
        ['image/wmf 1264 B 5.671 × 1.762 in'],
        true,
      ],
      [
        'lmt_v8.0_essai97.pub',
        'its presentations in a format not read',
        (b) => presentationsAsFormat(b, 2),
        [],
        false,
      ],
    ];
    const tmp = fs.mkdtempSync(path.join(require('os').tmpdir(), 'folvan-engine-'));
    try {
      for (const [file, label, spoil, drawn, damaged] of cases) {
        const bytes = Buffer.from(fs.readFileSync(corpusFile(file)));
        spoil(bytes);
        const w = convertJson(mod, bytes);
        assert.equal(w.error, '', `${label}: ${w.error}`);
        const ops = JSON.parse(w.text);
        assert.deepEqual([pictures(ops), isDamaged(ops)], [drawn, damaged], label);
        const f = path.join(tmp, 'spoilt.pub');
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
