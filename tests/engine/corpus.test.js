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
const { compoundFile, publisherWithoutPages } = require('./cfb');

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
// The value each list paragraph's numbering starts again at, where it does.
const listStarts = (ops) =>
  ops
    .filter((op) => op[0] === 'openParagraph' && op[1]['librevenge:level'])
    .map((op) => op[1]['text:start-value']);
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
// Each table's cells, row by row: the fill and the left, top, right and bottom lines of each
// cell ('' where it has none).
const CELL_KEYS = [
  'fo:background-color',
  'fo:border-left',
  'fo:border-top',
  'fo:border-right',
  'fo:border-bottom',
];
function cellFormats(ops) {
  const out = [];
  let row = null;
  for (const [name, props] of ops) {
    if (name === 'startTableObject') out.push([]);
    else if (name === 'openTableRow') out.at(-1).push((row = []));
    else if (name === 'openTableCell') row.push(CELL_KEYS.map((k) => props[k] || ''));
  }
  return out;
}
const HAIRLINE = '0.0035in solid #000000';
const TWO_POINTS = '0.0278in solid #000000';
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
// Each WordArt frame's warp, outline and lines, each line with its text and its span's font,
// size, colour and flags.
const SPAN_KEYS = ['style:font-name', 'fo:font-size', 'fo:color', 'fo:font-weight', 'fo:font-style'];
function wordArts(ops) {
  const out = [];
  let cur = null;
  let span = null;
  for (const [name, props] of ops) {
    if (name === 'startTextObject' && props['librevenge:wordart'])
      cur = [
        props['librevenge:wordart'],
        `${props['librevenge:wordart-stroke-color']} ${props['librevenge:wordart-stroke-width']}`,
      ];
    else if (name === 'openSpan' && cur)
      span = SPAN_KEYS.map((k) => props[k] || '')
        .join(' ')
        .trim();
    else if (name === 'text' && cur) cur.push([props, span]);
    else if (name === 'endTextObject' && cur) (out.push(cur), (cur = null));
  }
  return out;
}
const REG_TXT1_LABELS = ['·', '·', '¨', 'Þ', 'à', '*', '1.', 'a.', 'A.'];
const POI = 'http://poi.apache.org/';
const FACTS = [
  ['dls_brochure.pub', 'list labels', listLabels, Array(18).fill('·')],
  ['lmt_v14.0_REG-TXT1-pub2010.pub', 'list labels', listLabels, REG_TXT1_LABELS],
  ['lmt_v12.0_REG-TXT1-pub97-to-pub2007-with-pub2007.pub', 'list labels', listLabels, REG_TXT1_LABELS],
  ['poi_SampleNewsletter.pub', 'list labels', listLabels, Array(7).fill('·')],
  ['poi_SampleNewsletter.pub', 'tab stops', tabStops, { '0.1875in left': 5 }],
  // "Liberty" over the picture of page 1: white letters (no fill colour given), a black outline.
  [
    'poi_SampleNewsletter.pub',
    'WordArt',
    wordArts,
    [['textPlain', '#000000 0.0104in', ['Liberty', 'Arial Black 36.0000pt #ffffff']]],
  ],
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
  // Publisher 95 and 97 lists: testv3 names its paragraphs after them; a number that starts
  // again comes with its value. essai97's "bullet 2" is lettered.
  [
    'lmt_v3.0_testv3.PUB',
    'list labels and restarts',
    (ops) => listLabels(ops).map((label, i) => [label].concat(listStarts(ops)[i] || [])),
    [
      ['1.'],
      ['1)'],
      ['1]', '3'],
      ['a:', '4'],
      ['[A]', '5'],
      ['·'],
      ['¨'],
      ['Þ'],
      ['à'],
      ['*'],
      ['·'],
      ['·'],
      ['©'],
      ['w'],
    ],
  ],
  ['lmt_v8.0_essai97.pub', 'list labels', listLabels, ['à', 'A.']],
  ['lmt_v8.0_essai97.pub', 'tab stops', tabStops, { '0.3000in left, 0.6000in left, 0.9000in left': 1 }],
  ['lmt_v8.0_wizard97.pub', 'tab stops', tabStops, { '4.1701in left': 6 }],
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
  // Cell formats: white cells with a hairline on top, and one below the last row.
  [
    'lmt_v8.5_pub98.t2.pub',
    'cell fills and lines',
    cellFormats,
    [
      Array(7)
        .fill(['#ffffff', '', HAIRLINE, '', ''])
        .map((cell, row) => Array(2).fill(row < 6 ? cell : ['#ffffff', '', HAIRLINE, '', HAIRLINE])),
    ],
  ],
  // Grey columns, hairlines, a 2 pt line between the columns and below every other row (the
  // first two rows), and a merged row that keeps its own lines (the fourth).
  [
    'lmt_v8.5_essai98.pub',
    'cell fills and lines',
    (ops) => cellFormats(ops).map((t) => [t[0], t[1], t[3]]),
    [
      [
        [
          ['#bfbfbf', HAIRLINE, HAIRLINE, HAIRLINE, HAIRLINE],
          ['#efefef', TWO_POINTS, HAIRLINE, HAIRLINE, HAIRLINE],
        ],
        [
          ['#bfbfbf', HAIRLINE, TWO_POINTS, HAIRLINE, TWO_POINTS],
          ['#efefef', TWO_POINTS, TWO_POINTS, HAIRLINE, TWO_POINTS],
        ],
        [['#bfbfbf', HAIRLINE, '', HAIRLINE, TWO_POINTS]],
      ],
    ],
  ],
  // Formats with neither fill nor lines add no key.
  [
    'poi_Sample2000.pub',
    'cell fills and lines',
    cellFormats,
    [Array(3).fill(Array(2).fill(Array(5).fill('')))],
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
  // Publisher 95 and 97 tables: their size, and the text of their first rows (each cell's
  // text ends with 0x0F in the story).
  [
    'lmt_v8.0_wizard97.pub',
    'tables',
    (ops) => tables(ops).map((t) => [t.rows.length, t.columns.length, t.cells.slice(0, 3)]),
    [
      [
        6,
        7,
        [
          ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'],
          [' ', ' ', ' ', ' ', ' ', '1', '2'],
          ['3', '4', '5', '6', '7', '8', '9'],
        ],
      ],
    ],
  ],
  [
    'lmt_v8.0_essai97.pub',
    'tables',
    (ops) => tables(ops).map((t) => [t.rows.length, t.columns.length, t.cells[0], t.cells[1]]),
    [
      [8, 4, ['=1', '2', '', ''], ['', '3', '', '']],
      [3, 2, ['', ''], ['', '']],
      [7, 3, ['', '', ''], ['', '', '']],
    ],
  ],
  [
    'lmt_v3.0_tablev3.PUB',
    'tables',
    (ops) => tables(ops).map((t) => [t.columns[0], t.rows.length, t.cells.flat().join('')]),
    [
      ['1.0625in', 10, ''],
      ['1.1750in', 20, ''],
    ],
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

// What no corpus document shows, on corpus documents with one property of a shape's FOPT record
// changed in place (an entry is a U16 id and a U32 value, little-endian): the list is that of
// the document as it is, but for the frame or span that the property is about.
function edited(name, at, from, to) {
  const bytes = Buffer.from(fs.readFileSync(corpusFile(name)));
  const i = at(bytes, Buffer.from(from, 'hex'));
  assert.ok(i >= 0, `${name}: ${from} not found`);
  Buffer.from(to, 'hex').copy(bytes, i);
  return bytes;
}
const withoutOp = (ops, op) => ops.filter((o) => o[0] !== op);

// The WordArt's properties come just before its text in the record: each edit is found there.
const LIBERTY = Buffer.from('Liberty', 'utf16le');
const inWordArt = (bytes, entry) => {
  const text = bytes.indexOf(LIBERTY);
  const i = bytes.lastIndexOf(entry, text);
  return text - i <= 18 * 6 ? i : -1;
};
test(
  "WordArt text dropped and its warp outline filled: now its letters, in the shape's fill and flags, and no outline",
  { skip: needs('poi_SampleNewsletter.pub') },
  () => {
    const name = 'poi_SampleNewsletter.pub';
    const plain = JSON.parse(convertJson(mod, fs.readFileSync(corpusFile(name))).text);
    const cases = [
      // the shadow colour entry (0x0201) made the fill colour (0x0181)
      ['a fill colour', '010286868600', '810186868600', 'Arial Black 36.0000pt #868686'],
      [
        'bold and italic (0x00FF, values and the bits that say they are given)',
        'ff000057ffff',
        'ff003057ffff',
        'Arial Black 36.0000pt #ffffff bold italic',
      ],
      ['the fill flag cleared (0x01BF)', 'bf0110001000', 'bf0100001000', 'Arial Black 36.0000pt'],
      [
        'a size (0x00C3, 16.16 points) in place of the text margin',
        '8100e08e0000',
        'c30000001800',
        'Arial Black 24.0000pt #ffffff',
      ],
    ];
    for (const [label, from, to, span] of cases) {
      const ops = JSON.parse(convertJson(mod, edited(name, inWordArt, from, to)).text);
      assert.deepEqual(wordArts(ops), [['textPlain', '#000000 0.0104in', ['Liberty', span]]], label);
      assert.deepEqual(
        withoutOp(ops, 'openSpan'),
        withoutOp(plain, 'openSpan'),
        `${label}: nothing else changes`,
      );
      const outline = ops.find((o) => o[0] === 'openSpan' && o[1]['style:text-outline']);
      assert.equal(Boolean(outline), !span.includes('#'), `${label}: hollow letters`);
    }
  },
);

// Lines of a WordArt: its text broken by CR, LF or both, a break at its end opening no line.
test('WordArt: one paragraph per line of its text', { skip: needs('poi_SampleNewsletter.pub') }, () => {
  const span = 'Arial Black 36.0000pt #ffffff';
  const utf16 = (s) => Buffer.from(s, 'utf16le').toString('hex');
  const at = (bytes, text) => bytes.indexOf(text);
  for (const [text, lines] of [
    ['Lib\r\nty', ['Lib', 'ty']],
    ['L\rb\n\nty', ['L', 'b', '', 'ty']],
    ['Libert\n', ['Libert']],
  ]) {
    const bytes = edited('poi_SampleNewsletter.pub', at, utf16('Liberty'), utf16(text));
    const ops = JSON.parse(convertJson(mod, bytes).text);
    const from = ops.findIndex((o) => o[0] === 'startTextObject' && o[1]['librevenge:wordart']);
    const object = ops.slice(
      from,
      ops.findIndex((o, i) => i > from && o[0] === 'endTextObject'),
    );
    const label = JSON.stringify(text);
    assert.equal(object.filter((o) => o[0] === 'openParagraph').length, lines.length, label);
    // An empty line has no text operation.
    assert.deepEqual(
      wordArts(ops)[0].slice(2),
      lines.filter((l) => l).map((l) => [l, span]),
      label,
    );
  }
});

// poi_Sample's first frame ("This is some text on the first page") given a text flow (0x0088)
// in place of its left text margin (0x0081, the 4th such entry of the file).
test(
  "vertical text: a frame's text flow is its writing mode, in both builds",
  { skip: needs('poi_Sample.pub') },
  () => {
    const nth = (n) => (bytes, entry) => {
      let i = -1;
      for (let k = 0; k < n; k++) i = bytes.indexOf(entry, i + 1);
      return i;
    };
    const modes = (ops) =>
      ops.flatMap((op, i) =>
        op[0] === 'startTextObject' && op[1]['style:writing-mode']
          ? [
              [
                op[1]['style:writing-mode'],
                ops
                  .slice(i)
                  .find((o) => o[0] === 'text')[1]
                  .split('\r')[0],
              ],
            ]
          : [],
      );
    const tmp = fs.mkdtempSync(path.join(require('os').tmpdir(), 'folvan-engine-'));
    try {
      for (const [flow, mode] of [
        [1, 'tb-rl'],
        [2, 'bt-lr'],
        [3, 'tb-rl'],
        [5, 'tb-rl'],
        [0, null],
        [4, null],
      ]) {
        const bytes = edited(
          'poi_Sample.pub',
          nth(4),
          '8100e08e0000',
          '8800' + Buffer.from([flow, 0, 0, 0]).toString('hex'),
        );
        const w = convertJson(mod, bytes);
        const expected = mode ? [[mode, 'This is some text on the first page']] : [];
        assert.deepEqual(modes(JSON.parse(w.text)), expected, `text flow ${flow}`);
        const f = path.join(tmp, 'flow.pub');
        fs.writeFileSync(f, bytes);
        assert.ok(Buffer.from(w.text).equals(native(f).out), `text flow ${flow}: the two lists differ`);
      }
    } finally {
      fs.rmSync(tmp, { recursive: true, force: true });
    }
  },
);

// lmt_v8.0_test97's text table (at the offset that Contents holds at 0x12) gives where its text
// starts, 14 bytes in: an offset of 2 GiB or more is past the end of the stream. The wasm build,
// whose long has 32 bits, took it as 0 and showed all of Contents as the text of every frame;
// both builds now find no text there, and a start just under 2 GiB reads the same.
test(
  'a Publisher 97 text offset of 2 GiB or more read as 0 on 32 bits: no text, in both builds',
  { skip: needs('lmt_v8.0_test97.pub') },
  () => {
    const name = 'lmt_v8.0_test97.pub';
    const bytes = fs.readFileSync(corpusFile(name));
    const contents = bytes.indexOf(Buffer.from('e8ac2200', 'hex')); // Contents' first bytes
    const textStart = contents + bytes.readUInt32LE(contents + 0x12) + 14;
    assert.deepEqual([bytes.readUInt32LE(textStart), bytes.readUInt32LE(textStart + 4)], [686, 1099]);
    const plain = JSON.parse(convertJson(mod, bytes).text);
    assert.ok(
      plain.some((o) => o[0] === 'text'),
      `${name} as it is has text`,
    );
    const tmp = fs.mkdtempSync(path.join(require('os').tmpdir(), 'folvan-engine-'));
    try {
      for (const start of [0x7fffffff, 0x80000000, 0xfbffff00, 0xffffff0f]) {
        const doc = Buffer.from(bytes);
        doc.writeUInt32LE(start, textStart);
        const label = `text start 0x${start.toString(16)}`;
        const w = convertJson(mod, doc);
        assert.equal(w.error, '', label);
        const ops = JSON.parse(w.text);
        assert.deepEqual(
          ops.filter((o) => o[0] === 'text'),
          [],
          label,
        );
        assert.equal(countPages(ops), countPages(plain), `${label}: pages`);
        const f = path.join(tmp, 'text-start.pub');
        fs.writeFileSync(f, doc);
        assert.ok(Buffer.from(w.text).equals(native(f).out), `${label}: the two lists differ`);
      }
    } finally {
      fs.rmSync(tmp, { recursive: true, force: true });
    }
  },
);

// poi_Sample's first page chunk begins with its length (0x76, after the 8 bytes before it): a
// damaged one puts the chunk's end, its offset plus the length, past 4 GiB. On 32 bits the sum
// wrapped round to a small number, the chunk ended at once, and the wasm build wrote one page
// more than the native build did.
test(
  'a page chunk length whose end wraps round on 32 bits: the same pages in both builds',
  { skip: needs('poi_Sample.pub') },
  () => {
    const name = 'poi_Sample.pub';
    const plain = JSON.parse(convertJson(mod, fs.readFileSync(corpusFile(name))).text);
    const at = (bytes, entry) =>
      bytes.indexOf(entry, bytes.indexOf(entry) + 1) < 0 ? bytes.indexOf(entry) : -1;
    const tmp = fs.mkdtempSync(path.join(require('os').tmpdir(), 'folvan-engine-'));
    try {
      for (const length of ['f0ffffff', '00000080']) {
        const doc = edited(
          name,
          at,
          '040000000400000076000000037021',
          '0400000004000000' + length + '037021',
        );
        const label = `length 0x${Buffer.from(length, 'hex').readUInt32LE(0).toString(16)}`;
        const w = convertJson(mod, doc);
        assert.equal(w.error, '', label);
        assert.equal(countPages(JSON.parse(w.text)), countPages(plain), `${label}: pages`);
        const f = path.join(tmp, 'page-length.pub');
        fs.writeFileSync(f, doc);
        assert.ok(Buffer.from(w.text).equals(native(f).out), `${label}: the two lists differ`);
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

// The fault: a compound file cut short still names sectors beyond its end, and librevenge
// returned its streams at their full length, the missing sectors filled with a copy of the last
// one read. The cut copy then showed pictures and text made of that filler, and was not marked
// damaged. Now every stream ends where the file's data does. With that, the readers of the older
// layouts lost everything at the first part beyond the cut (Publisher 98 below), and chose the
// reader by whether the Quill stream could be opened (pub98t1, whose Quill lies beyond the cut).
// A cut copy now holds nothing that the whole document lacks: each text run is part of one of
// the whole's, each picture the start of one of the whole's.
test(
  'a cut file shows only what it holds, not filler for the sectors beyond its end, and is marked damaged',
  {
    skip: needs(
      'lmt_v2.0_origami.pub',
      'lmt_v8.0_test97.pub',
      'lmt_v8.5_essai98.pub',
      'lmt_v8.5_wizard98.pub',
      'lmt_v8.5_pub98t1.pub',
    ),
  },
  () => {
    const cases = [
      // [document, cut at, pages]: the first three showed pictures of filler
      ['lmt_v2.0_origami.pub', 0.45, 3],
      ['lmt_v8.0_test97.pub', 0.25, 3],
      ['lmt_v8.5_essai98.pub', 0.35, 2],
      // failed: its Contents stream names chunks beyond the cut
      ['lmt_v8.5_wizard98.pub', 0.15, 2],
      // read in the older layout, not marked damaged: its Quill stream lies beyond the cut
      ['lmt_v8.5_pub98t1.pub', 0.75, 3],
    ];
    const held = (ops) => ({
      text: ops.filter((op) => op[0] === 'text').map((op) => op[1]),
      pictures: ops
        .filter((op) => op[0] === 'setStyle' && op[1]['draw:fill-image'])
        .map((op) => Buffer.from(op[1]['draw:fill-image'], 'base64')),
    });
    const tmp = fs.mkdtempSync(path.join(require('os').tmpdir(), 'folvan-engine-'));
    try {
      for (const [name, fraction, pages] of cases) {
        const label = `${name} cut at ${fraction * 100} %`;
        const whole = held(JSON.parse(convertJson(mod, fs.readFileSync(corpusFile(name))).text));
        const bytes = truncated(name, fraction);
        const w = convertJson(mod, bytes);
        assert.equal(w.error, '', `${label}: ${w.error}`);
        const ops = JSON.parse(w.text);
        assert.deepEqual([isDamaged(ops), countPages(ops)], [true, pages], `${label}: damaged, pages`);
        const cut = held(ops);
        for (const t of cut.text)
          assert.ok(
            whole.text.some((u) => u.includes(t)),
            `${label}: text ${JSON.stringify(t)}`,
          );
        for (const p of cut.pictures)
          assert.ok(
            whole.pictures.some((q) => q.subarray(0, p.length).equals(p)),
            `${label}: a picture of ${p.length} bytes that the document does not hold`,
          );
        const f = path.join(tmp, 'cut.pub');
        fs.writeFileSync(f, bytes);
        assert.ok(Buffer.from(w.text).equals(native(f).out), `${label}: the two lists differ`);
      }
    } finally {
      fs.rmSync(tmp, { recursive: true, force: true });
    }
  },
);

// The fault: the first document property beyond the cut threw, and the properties read before it
// were dropped with the file's times. reque_poster cut at 95 % loses only its thumbnail.
test(
  'a cut file keeps the document properties read before the cut',
  { skip: needs('reque_poster.pub') },
  () => {
    const meta = (bytes) => JSON.parse(convertJson(mod, bytes).text).find((op) => op[0] === 'meta')[1];
    const whole = meta(fs.readFileSync(corpusFile('reque_poster.pub')));
    assert.equal(whole['dc:creator'], 'John Rios');
    assert.deepEqual(meta(truncated('reque_poster.pub', 0.95)), whole);
  },
);

test('module results and their lifetimes', { skip: needs('poi_Sample.pub') }, () => {
  const sample = fs.readFileSync(corpusFile('poi_Sample.pub'));
  const pageless = publisherWithoutPages();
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
