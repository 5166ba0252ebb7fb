'use strict';
// The string and geometry steps of the PowerPoint writer, in node.
const test = require('node:test');
const assert = require('node:assert/strict');
const P = require('../../web/app/pptx.js');

const I = P._internals;
const close = (a, b, eps = 1e-6) => Math.abs(a - b) <= eps;

test('colours: hex and solid', () => {
  const cases = [
    ['#abc', 'AABBCC'],
    ['#A1b2C3', 'A1B2C3'],
    ['#a1b2c3ff', 'A1B2C3'],
    [' Red ', 'FF0000'],
    ['grey', '808080'],
    ['gray', '808080'],
    ['green', '008000'],
    ['rgb(255, 0, 16)', 'FF0010'],
    ['rgba(1,2,3,0.5)', '010203'],
    ['rgb(300, 0, 0)', 'FF0000'],
    ['transparent', null],
    ['none', null],
    ['#abcd', null],
    ['hsl(0,0%,0%)', null],
    ['', null],
    [undefined, null],
    ['url(#g1)', null],
  ];
  for (const [input, want] of cases) assert.equal(I.hex(input), want, String(input));
  assert.equal(I.solid('none'), '<a:noFill/>');
  assert.equal(I.solid('#fff'), '<a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill>');
  assert.equal(I.solid('#fff', 0.999), '<a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill>');
  assert.equal(
    I.solid('black', 0.25),
    '<a:solidFill><a:srgbClr val="000000"><a:alpha val="25000"/></a:srgbClr></a:solidFill>',
  );
});

test('units and placement: e, xfrm, slide size, esc', () => {
  assert.deepEqual(
    [I.e(1), I.e('2.5'), I.e(-0.00001), I.e(undefined), I.e('abc'), I.e(NaN), I.e(0.5 / 12700)],
    [12700, 31750, 0, 0, 0, 0, 1],
  );
  assert.equal(
    I.xfrm(1, 2, 3, 4, 0),
    '<a:xfrm><a:off x="12700" y="25400"/><a:ext cx="38100" cy="50800"/></a:xfrm>',
  );
  assert.equal(
    I.xfrm(0, 0, 0, -5, 90),
    '<a:xfrm rot="5400000"><a:off x="0" y="0"/><a:ext cx="1" cy="1"/></a:xfrm>',
  );
  // PowerPoint knows one slide size, between 1 and 56 inches.
  assert.deepEqual(I.slideSize(72000, 36), { cx: 51206400, cy: 914400 });
  assert.deepEqual(I.slideSize(612, 792), { cx: 7772400, cy: 10058400 });
  assert.equal(
    I.esc('a&b<c>"d\'\u0001\u0008\u000B\u000C\u001F\uFFFE\uFFFF\t\re'),
    "a&amp;b&lt;c&gt;&quot;d'\t\re",
  );
  assert.equal(I.esc('\uD83D\uDE00 \uD83D x\uDE00'), '\uD83D\uDE00  x', 'a pair stays, halves go');
  const rot = (t) => I.rotation({ getAttribute: () => t });
  assert.deepEqual(
    [rot('rotate(-90 10 10)'), rot('rotate(450)'), rot('translate(1 2)'), rot(null), rot('rotate(-360)')],
    [270, 90, 0, 0, 0],
  );
});

test('paths: commands, repeats, smooth curves, Z', () => {
  const segs = P._parsePath('M0 0 H10 V5 L2 2 3 3 Z 7 7 M1,1 C1 2 3 4 5 6 S 9 9 10 10 Q 1 1 2 2 T 4 4 z');
  assert.deepEqual(segs, [
    ['M', 0, 0],
    ['L', 10, 0],
    ['L', 10, 5],
    ['L', 2, 2],
    ['L', 3, 3],
    ['Z'],
    ['M', 1, 1],
    ['C', 1, 2, 3, 4, 5, 6],
    ['C', 7, 8, 9, 9, 10, 10],
    ['Q', 1, 1, 2, 2],
    ['Q', 3, 3, 4, 4],
    ['Z'],
  ]);
  // Without a previous curve, S and T take the current point as their reflected control point.
  assert.deepEqual(P._parsePath('M5 5 S 8 8 9 9'), [
    ['M', 5, 5],
    ['C', 5, 5, 8, 8, 9, 9],
  ]);
  assert.deepEqual(P._parsePath('M5 5 L6 6 T 9 9'), [
    ['M', 5, 5],
    ['L', 6, 6],
    ['Q', 6, 6, 9, 9],
  ]);
  // Lower-case commands are taken as absolute; exponents and signs are numbers; junk is skipped,
  // and a number short of a full set is dropped at the next letter.
  assert.deepEqual(P._parsePath('m1e1 -2 l.5-.5 # X 3 3 4 C 1 2 L 8 8'), [
    ['M', 10, -2],
    ['L', 0.5, -0.5],
    ['L', 3, 3],
    ['L', 8, 8],
  ]);
  assert.deepEqual(P._parsePath(''), []);
  // An arc becomes cubic curves ending exactly at its end point.
  const arc = P._parsePath('M0 0 A10 10 0 0 1 20 0');
  assert.equal(arc.length, 3);
  assert.deepEqual(arc[2].slice(5), [20, 0]);
});

test('arcs: number of curves, degenerate arcs', () => {
  // 270 degrees of a circle of radius 10 centred on the origin, clockwise on the page.
  const a270 = I.arcToCubics(10, 0, 10, 10, 0, 1, 1, 0, -10);
  assert.equal(a270.length, 3);
  for (const c of a270) assert.ok(close(Math.hypot(c[5], c[6]), 10, 1e-9), 'ends on the circle');
  // Each quarter's control points lie at the standard distance k = 4/3 tan(22.5°) × r along the tangents.
  const k = (4 / 3) * Math.tan(Math.PI / 8) * 10;
  assert.ok(close(Math.hypot(a270[0][1] - 10, a270[0][2]), k, 1e-9));
  const a = (deg) => (deg * Math.PI) / 180;
  const arc905 = I.arcToCubics(10, 0, 10, 10, 0, 0, 1, 10 * Math.cos(a(90.5)), 10 * Math.sin(a(90.5)));
  assert.equal(arc905.length, 2);
  assert.deepEqual(
    I.arcToCubics(0, 0, 0, 5, 0, 0, 1, 10, 10),
    [['C', 0, 0, 10, 10, 10, 10]],
    'zero radius: a line',
  );
  assert.deepEqual(I.arcToCubics(3, 3, 5, 5, 0, 1, 1, 3, 3), [], 'same end points: nothing');
  // Radii too small for the two points are scaled up: a half circle through both points.
  const half = I.arcToCubics(0, 0, 1, 1, 0, 0, 1, 20, 0);
  assert.equal(half.length, 2);
  assert.ok(close(half[0][6], -10, 1e-9) || close(half[0][6], 10, 1e-9), 'passes 10 from the chord');
});

test('axis-aligned rectangles', () => {
  const cases = [
    [
      [
        [0, 0],
        [10, 0],
        [10, 5],
        [0, 5],
      ],
      { x: 0, y: 0, w: 10, h: 5 },
    ],
    [
      [
        [10, 5],
        [0, 5],
        [0, 0],
        [10, 0],
        [10, 5.005],
      ],
      { x: 0, y: 0, w: 10, h: 5 },
    ],
    [
      [
        [0, 0],
        [10, 0.004],
        [10, 5],
        [0, 5],
      ],
      { x: 0, y: 0, w: 10, h: 5 },
    ],
    [
      [
        [5, 0],
        [10, 5],
        [5, 10],
        [0, 5],
      ],
      null,
    ], // a diamond
    [
      [
        [0, 0],
        [10, 0],
        [10, 5],
      ],
      null,
    ],
    [
      [
        [0, 0],
        [10, 0],
        [10, 5],
        [0, 5],
        [3, 3],
      ],
      null,
    ],
    [
      [
        [0, 0],
        [10, 0],
        [0, 5],
        [10, 5],
      ],
      null,
    ], // a bow tie: one diagonal side
  ];
  cases.forEach(([pts, want], i) => {
    const got = I.axisRect(pts);
    if (!want) assert.equal(got, null, 'case ' + i);
    else for (const k of Object.keys(want)) assert.ok(close(got[k], want[k], 0.01), 'case ' + i + ' ' + k);
  });
});

test('custom geometry: box from every point, control points included', () => {
  const g = I.custGeom([['M', 10, 20], ['C', 0, 50, 40, 60, 30, 20], ['Q', 35, 10, 20, 20], ['Z']], false);
  assert.deepEqual([g.x, g.y, g.w, g.h], [0, 10, 40, 50]);
  assert.ok(g.xml.includes('<a:path w="508000" h="635000">'));
  assert.ok(g.xml.includes('<a:moveTo><a:pt x="127000" y="127000"/></a:moveTo>'));
  assert.ok(
    g.xml.includes(
      '<a:cubicBezTo><a:pt x="0" y="508000"/><a:pt x="508000" y="635000"/><a:pt x="381000" y="127000"/></a:cubicBezTo>',
    ),
  );
  assert.ok(
    g.xml.includes('<a:quadBezTo>') && g.xml.endsWith('<a:close/></a:path></a:pathLst></a:custGeom>'),
  );
  assert.ok(g.xml.includes('<a:rect l="l" t="t" r="r" b="b"/>'));
  const line = I.custGeom(
    [
      ['M', 5, 7],
      ['L', 50, 7],
    ],
    true,
  );
  assert.deepEqual([line.x, line.y, line.w, line.h], [5, 7, 45, 0]);
  assert.ok(line.xml.includes(' fill="none"') && line.xml.includes('h="2"'), 'a flat path keeps a size');
  assert.equal(I.custGeom([['Z']], false), null);
  assert.equal(I.custGeom([], true), null);
});

test('run properties: sizes, shifts, weights, fonts', () => {
  const run = (over, zoom = 1) => I.rPr(Object.assign({}, I.DEF, over), zoom);
  const attrs = (xml) =>
    Object.fromEntries(
      [...xml.match(/^<a:rPr([^>]*)>/)[1].matchAll(/(\w+)="([^"]*)"/g)].map((m) => [m[1], m[2]]),
    );
  assert.deepEqual(attrs(run({})), { lang: 'fr-FR', sz: '1000', dirty: '0' });
  // The builder raises a span by a length: PowerPoint's baseline is a share of the run's size.
  assert.deepEqual(attrs(run({ size: 8, valign: '6px' })), {
    lang: 'fr-FR',
    sz: '800',
    baseline: '75000',
    dirty: '0',
  });
  assert.equal(attrs(run({ size: 12, valign: '-0.5em' })).baseline, '-50000');
  assert.equal(attrs(run({ size: 12, valign: 'baseline' })).baseline, undefined);
  assert.equal(attrs(run({ spacing: 1.5 })).spc, '150');
  assert.equal(attrs(run({ spacing: 1.5, size: 20 }, 0.9)).spc, '135');
  assert.equal(attrs(run({ size: 20 }, 0.9)).sz, '1800');
  assert.equal(attrs(run({ size: 0.5 })).sz, '100');
  assert.equal(attrs(run({ size: 5000 })).sz, '400000');
  assert.equal(attrs(run({ weight: '500' })).b, undefined);
  assert.equal(attrs(run({ weight: '600' })).b, '1');
  assert.equal(attrs(run({ weight: 'bold' })).b, '1');
  assert.equal(attrs(run({ style: 'oblique' })).i, '1');
  assert.deepEqual(
    [attrs(run({ deco: 'underline line-through' })).u, attrs(run({ deco: 'underline line-through' })).strike],
    ['sng', 'sngStrike'],
  );
  assert.deepEqual(
    ['underline double', 'underline wavy', 'underline dotted', 'underline dashed', 'underline solid'].map(
      (d) => attrs(run({ deco: d })).u,
    ),
    ['dbl', 'wavy', 'dotted', 'dash', 'sng'],
  );
  assert.equal(attrs(run({ transform: 'uppercase', variant: 'small-caps' })).cap, 'all');
  assert.equal(attrs(run({ variant: 'small-caps' })).cap, 'small');
  assert.equal(attrs(run({ transform: 'capitalize' })).cap, undefined);
  assert.ok(run({ color: 'rgb(255, 0, 0)' }).includes('<a:srgbClr val="FF0000"/>'));
  assert.ok(
    run({ font: '"fv-carlito", sans-serif' }).includes(
      '<a:latin typeface="Calibri"/><a:cs typeface="Calibri"/>',
    ),
  );
  assert.ok(run({ font: 'Verdana' }).includes('<a:latin typeface="Arial"/>'));
  assert.deepEqual(
    ['fv-serif', 'fv-mono', 'fv-caladea', 'fv-gelasio', 'fv-garamond', 'fv-comic', 'fv-other', 'x'].map(
      I.officeFont,
    ),
    ['Times New Roman', 'Courier New', 'Cambria', 'Georgia', 'Garamond', 'Comic Sans MS', 'Arial', null],
  );
});

test('run fonts: the document’s own name in every slot where it names a real font', () => {
  const fonts = (over, text) => {
    const xml = I.rPr(Object.assign({}, I.DEF, over), 1, 'a:rPr', null, text);
    return [
      /lang="([^"]*)"/.exec(xml)[1],
      ...['a:latin', 'a:ea', 'a:cs'].map(
        (tag) => (new RegExp('<' + tag + ' typeface="([^"]*)"').exec(xml) || [])[1],
      ),
    ];
  };
  const sans = "'fv-sans', 'fv-fallback', sans-serif";
  const thai = "'fv-thai', 'fv-fallback', sans-serif";
  const cjk = "'fv-cjk', 'fv-fallback', sans-serif";
  const cases = [
    // [font family, document name, text] -> [lang, latin, ea, cs]
    [
      [sans, 'Verdana', 'Bonjour'],
      ['fr-FR', 'Verdana', undefined, 'Verdana'],
    ],
    [
      [sans, '', 'Bonjour'],
      ['fr-FR', 'Arial', undefined, 'Arial'],
    ],
    [
      [thai, 'Angsana New', 'สวัสดี'],
      ['th-TH', 'Angsana New', undefined, 'Angsana New'],
    ],
    // Thai in a Latin font: the Thai slot names the font that draws Thai on screen.
    [
      [sans, 'Tahoma', 'สวัสดี'],
      ['th-TH', 'Tahoma', undefined, 'TH Sarabun New'],
    ],
    [
      [cjk, 'MS Mincho', 'ひらがな'],
      ['ja-JP', 'MS Mincho', 'MS Mincho', 'MS Mincho'],
    ],
    [
      [sans, 'Verdana', '中文'],
      ['zh-CN', 'Verdana', 'SimSun', 'Verdana'],
    ],
    // Symbol fonts, our own names, and what cannot be a font name fall back to the family's font.
    [
      [sans, 'Wingdings 2', '\u2713'],
      ['fr-FR', 'Arial', undefined, 'Arial'],
    ],
    [
      [sans, 'fv-sans', 'x'],
      ['fr-FR', 'Arial', undefined, 'Arial'],
    ],
    [
      [sans, 'A'.repeat(32), 'x'],
      ['fr-FR', 'Arial', undefined, 'Arial'],
    ],
    [
      [sans, 'Bad\u0001Name', 'x'],
      ['fr-FR', 'Arial', undefined, 'Arial'],
    ],
    [
      ["'fv-carlito', 'fv-fallback', sans-serif", 'Calibri Light', 'x'],
      ['fr-FR', 'Calibri Light', undefined, 'Calibri Light'],
    ],
    [
      [sans, 'A & "B"', 'x'],
      ['fr-FR', 'A &amp; &quot;B&quot;', undefined, 'A &amp; &quot;B&quot;'],
    ],
  ];
  for (const [[font, name, text], want] of cases)
    assert.deepEqual(fonts({ font, name }, text), want, name + ' / ' + text);
});

test('script parts: a run is cut where its language changes, and only there', () => {
  const cases = [
    ['Bonjour tout le monde', ['Bonjour tout le monde']],
    ['Hello สวัสดี world', ['Hello ', 'สวัสดี ', 'world']],
    ['  สวัสดี 123 ครับ.', ['  สวัสดี 123 ครับ.']],
    // Urdu's own letters among the common Arabic ones, kana among kanji: one language each.
    ['اردو ہے', ['اردو ہے']],
    ['日本語のテキスト', ['日本語のテキスト']],
    ['Prix : 5 € (ελληνικά) и русский', ['Prix : 5 € (', 'ελληνικά) ', 'и русский']],
    ['עברית, English', ['עברית, ', 'English']],
    ['', ['']],
  ];
  for (const [text, want] of cases) {
    assert.deepEqual(I.scriptParts(text), want, text);
    assert.equal(I.scriptParts(text).join(''), text);
  }
});

test('paddings: the CSS shorthand', () => {
  assert.deepEqual(I.padding4('3.6px'), [3.6, 3.6, 3.6, 3.6]);
  assert.deepEqual(I.padding4('1px 2px'), [1, 2, 1, 2]);
  assert.deepEqual(I.padding4('1px 2px 3px'), [1, 2, 3, 2]);
  assert.deepEqual(I.padding4('1px 2px 3px 4px'), [1, 2, 3, 4]);
  assert.deepEqual(I.padding4('x 2px'), [0, 2, 0, 2]);
  assert.deepEqual(I.padding4(''), [0, 0, 0, 0]);
});

test('package parts: ids, targets and content types', () => {
  const parts = Object.fromEntries(
    I.packageParts('A & B', 2, { cx: 7772400, cy: 10058400 }, ['png', 'jpeg']),
  );
  for (const [name, xml] of Object.entries(parts)) {
    assert.ok(xml.startsWith('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'), name);
  }
  const pres = parts['ppt/presentation.xml'];
  assert.ok(pres.includes('<p:sldId id="256" r:id="rId3"/><p:sldId id="257" r:id="rId4"/>'));
  assert.ok(pres.includes('<p:sldSz cx="7772400" cy="10058400"/><p:notesSz cx="6858000" cy="9144000"/>'));
  assert.ok(pres.includes('saveSubsetFonts="1"'));
  assert.equal((pres.match(/<a:lvl\dpPr /g) || []).length, 9);
  const rels = parts['ppt/_rels/presentation.xml.rels'];
  assert.ok(
    rels.includes(
      'Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide2.xml"',
    ),
  );
  assert.ok(
    rels.includes(
      'Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/presProps"',
    ),
  );
  assert.ok(
    rels.includes(
      'Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/tableStyles"',
    ),
  );
  const types = parts['[Content_Types].xml'];
  assert.ok(
    types.includes(
      '<Default Extension="png" ContentType="image/png"/><Default Extension="jpeg" ContentType="image/jpeg"/>',
    ),
  );
  assert.ok(
    types.includes(
      '<Override PartName="/ppt/slides/slide2.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>',
    ),
  );
  assert.ok(!types.includes('slide3.xml'));
  const core = parts['docProps/core.xml'];
  assert.ok(core.includes('<dc:title>A &amp; B</dc:title><dc:creator>Folvan</dc:creator>'));
  assert.match(
    core,
    /<dcterms:created xsi:type="dcterms:W3CDTF">\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ<\/dcterms:created>/,
  );
  assert.ok(parts['docProps/app.xml'].includes('<Application>Folvan</Application><Slides>2</Slides>'));
  assert.ok(
    parts['ppt/slideLayouts/slideLayout1.xml'].includes('type="blank" preserve="1"><p:cSld name="Vide">'),
  );
  assert.ok(parts['ppt/theme/theme1.xml'].includes('<a:accent1><a:srgbClr val="4472C4"/></a:accent1>'));
  assert.ok(parts['ppt/tableStyles.xml'].includes('def="{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"'));
});

test('build fails clearly without JSZip', async () => {
  assert.equal(globalThis.JSZip, undefined);
  await assert.rejects(P.build([], {}), { message: 'le module ZIP n’est pas chargé' });
});
