'use strict';
// The PowerPoint writer on live, laid-out pages in Chromium: small documents made as operation
// lists, drawn by the real page builder, exported, and the package read back in node.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const JSZip = require('jszip');
const H = require('./harness');

const SKIP = H.webReady() ? false : 'dist/web is not built (run make)';
const PNG =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const EMU = 12700;

const pt = (v) => v + 'pt';
const box = (x, y, w, h) => ({ 'svg:x': pt(x), 'svg:y': pt(y), 'svg:width': pt(w), 'svg:height': pt(h) });
const page = (ops, w = 612, h = 792) => [
  ['startPage', { 'svg:width': pt(w), 'svg:height': pt(h) }],
  ...ops,
  ['endPage'],
];
const frame = (props, ...content) => [['startTextObject', props], ...content.flat(), ['endTextObject']];
const span = (text, s = {}) => [['openSpan', s], ['text', text], ['closeSpan']];
const para = (content, p = {}) => [
  ['openParagraph', p],
  ...(typeof content === 'string' ? span(content) : content.flat()),
  ['closeParagraph'],
];
const picture = (x, y, w, h, b64 = PNG, mime = 'image/png') => [
  'drawGraphicObject',
  { ...box(x, y, w, h), 'librevenge:mime-type': mime, 'office:binary-data': b64 },
];
const rectOps = (x, y, w, h, style) => [
  ['setStyle', style],
  ['drawRectangle', box(x, y, w, h)],
];
const polygon = (pts, style) => [
  ['setStyle', style],
  ['drawPolygon', { 'svg:points': pts.map(([x, y]) => ({ 'svg:x': pt(x), 'svg:y': pt(y) })) }],
];
const NO_PAD = {
  'fo:padding-top': '0pt',
  'fo:padding-right': '0pt',
  'fo:padding-bottom': '0pt',
  'fo:padding-left': '0pt',
};

// A tiny enhanced metafile: header, a red brush, one rectangle, end.
function emf() {
  const recs = [];
  const rec = (type, body) => {
    const b = Buffer.alloc(8 + body.length);
    b.writeUInt32LE(type, 0);
    b.writeUInt32LE(b.length, 4);
    body.copy(b, 8);
    recs.push(b);
  };
  const ints = (...v) => {
    const b = Buffer.alloc(v.length * 4);
    v.forEach((n, i) => b.writeInt32LE(n, i * 4));
    return b;
  };
  rec(39, ints(1, 0, 0x000000ff, 0)); // brush 1: solid red
  rec(37, ints(1)); // select it
  rec(43, ints(10, 10, 90, 60)); // rectangle
  rec(14, ints(0, 16, 20)); // end of file
  const header = Buffer.alloc(88);
  header.writeUInt32LE(1, 0);
  header.writeUInt32LE(88, 4);
  ints(0, 0, 100, 70).copy(header, 8); // bounds in device units
  ints(0, 0, 2646, 1852).copy(header, 24); // frame in 0.01 mm
  header.writeUInt32LE(0x464d4520, 40);
  header.writeUInt32LE(0x10000, 44);
  const total = 88 + recs.reduce((a, b) => a + b.length, 0);
  header.writeUInt32LE(total, 48);
  header.writeUInt32LE(recs.length + 1, 52);
  header.writeUInt16LE(2, 56);
  ints(1024, 768, 270, 203).copy(header, 72); // device size in pixels and millimetres
  return Buffer.concat([header, ...recs]).toString('base64');
}

function pngSize(buf) {
  return { w: buf.readUInt32BE(16), h: buf.readUInt32BE(20) };
}

const slidesOf = (parts) =>
  Object.keys(parts)
    .filter((n) => /^ppt\/slides\/slide\d+\.xml$/.test(n))
    .sort((a, b) => parseInt(a.slice(16), 10) - parseInt(b.slice(16), 10))
    .map((n) => parts[n]);
const shapesOf = (xml) => xml.match(/<p:(sp|pic|graphicFrame)>[\s\S]*?<\/p:\1>/g) || [];
const named = (xml, word) => shapesOf(xml).filter((s) => new RegExp('name="' + word + ' \\d+"').test(s));
const attrsOf = (xml, tag) => {
  const m = new RegExp('<' + tag + '(\\s[^>]*?)?/?>').exec(xml);
  return m
    ? Object.fromEntries([...(m[1] || '').matchAll(/(\w+)="([^"]*)"/g)].map((a) => [a[1], a[2]]))
    : null;
};
const parasOf = (xml) => xml.match(/<a:p>[\s\S]*?<\/a:p>/g) || [];
const textOf = (xml) => [...xml.matchAll(/<a:t>([^<]*)<\/a:t>/g)].map((m) => m[1]).join('');

let t;
test.before(async () => {
  if (!SKIP) t = await H.openTestPage();
});
test.after(async () => {
  if (t) await t.close();
});

// Draws the pages, lays them out, optionally changes the live pages (a function run in the page),
// exports, and reads the package; the package must be sound and the page free of errors.
async function exportDoc(ops, tweak) {
  const svgs = await t.page.evaluate((ops) => FolRender.renderPages(ops).map((p) => p.svg), ops);
  await H.showSvgs(t.page, svgs);
  if (tweak) await t.page.evaluate(tweak);
  const out = await H.exportShown(t.page, 'Essai');
  assert.equal(out.type, 'application/vnd.openxmlformats-officedocument.presentationml.presentation');
  const parts = await H.readPackage(out.bytes);
  assert.deepEqual(await H.packageFaults(t.page, parts), []);
  assert.deepEqual(t.problems, []);
  return parts;
}

test('text boxes: insets, anchor, columns, empty frames', { skip: SKIP }, async () => {
  const parts = await exportDoc(
    page([
      ...frame(
        {
          ...box(50, 50, 200, 100),
          'fo:padding-top': '2pt',
          'fo:padding-right': '4pt',
          'fo:padding-bottom': '6pt',
          'fo:padding-left': '8pt',
          'draw:textarea-vertical-align': 'middle',
        },
        para('Milieu'),
      ),
      ...frame({ ...box(50, 200, 200, 100), 'draw:textarea-vertical-align': 'bottom' }, para('Bas')),
      ...frame(
        { ...box(50, 350, 300, 100), 'fo:column-count': '2', 'fo:column-gap': '12pt' },
        para('Deux colonnes'),
      ),
      ...frame({ ...box(50, 500, 100, 50) }),
    ]),
  );
  const boxes = named(slidesOf(parts)[0], 'Texte');
  assert.equal(boxes.length, 4);
  assert.ok(boxes.every((b) => b.includes('<p:cNvSpPr txBox="1"/>') && b.includes('<a:noAutofit/>')));
  assert.deepEqual(attrsOf(boxes[0], 'a:off'), { x: String(50 * EMU), y: String(50 * EMU) });
  assert.deepEqual(attrsOf(boxes[0], 'a:ext'), { cx: String(200 * EMU), cy: String(100 * EMU) });
  const b0 = attrsOf(boxes[0], 'a:bodyPr');
  assert.deepEqual(
    [b0.lIns, b0.tIns, b0.rIns, b0.bIns, b0.anchor, b0.wrap],
    [8 * EMU, 2 * EMU, 4 * EMU, 6 * EMU, 'ctr', 'square'].map(String),
  );
  const b1 = attrsOf(boxes[1], 'a:bodyPr');
  assert.deepEqual([b1.lIns, b1.tIns, b1.anchor, b1.numCol], ['45720', '45720', 'b', undefined]);
  const b2 = attrsOf(boxes[2], 'a:bodyPr');
  assert.deepEqual([b2.numCol, b2.spcCol, b2.anchor], ['2', String(12 * EMU), 't']);
  assert.equal(textOf(boxes[2]), 'Deux colonnes');
  assert.ok(
    boxes[3].includes('<a:lstStyle/><a:p><a:endParaRPr lang="fr-FR" sz="1000" dirty="0"/></a:p></p:txBody>'),
  );
});

test(
  'text boxes: values beyond what PowerPoint accepts are held within its ranges',
  { skip: SKIP },
  async () => {
    const parts = await exportDoc(
      page([
        ...frame(
          { ...box(50, 50, 400, 100), 'fo:column-count': '20' },
          para([span('x', { 'fo:letter-spacing': '5000pt' })], {
            'fo:margin-left': '-20pt',
            'fo:margin-right': '5000pt',
            'fo:text-indent': '-5000pt',
            'fo:line-height': '2000pt',
            'fo:margin-top': '-3pt',
          }),
        ),
        ['setStyle', { 'draw:stroke': 'solid', 'svg:stroke-width': '2000pt' }],
        ['drawRectangle', box(10, 10, 10, 10)],
      ]),
    );
    const slide = slidesOf(parts)[0];
    const [sp] = named(slide, 'Texte');
    assert.deepEqual([attrsOf(sp, 'a:bodyPr').numCol, attrsOf(sp, 'a:rPr').spc], ['16', '400000']);
    const ppr = attrsOf(sp, 'a:pPr');
    assert.deepEqual([ppr.marL, ppr.marR, ppr.indent], [undefined, '51206400', '-51206400']);
    assert.ok(
      sp.includes('<a:lnSpc><a:spcPts val="158400"/></a:lnSpc><a:spcBef><a:spcPts val="0"/></a:spcBef>'),
    );
    assert.equal(attrsOf(named(slide, 'Rectangle')[0], 'a:ln').w, '20116800');
  },
);

test('text boxes: the shrink zoom scales sizes and spacings, not insets', { skip: SKIP }, async () => {
  const style = {
    'fo:margin-left': '10pt',
    'fo:text-indent': '5pt',
    'fo:margin-top': '4pt',
    'fo:margin-bottom': '2pt',
    'fo:line-height': '24pt',
  };
  const parts = await exportDoc(
    page([
      ...frame(
        { ...box(50, 50, 400, 200), 'fo:padding-top': '5pt' },
        para(
          [
            span('Réduit', {
              'fo:font-size': '20pt',
              'fo:letter-spacing': '1pt',
              'style:font-name': 'Calibri',
            }),
          ],
          style,
        ),
        para('Interligne', { 'fo:line-height': '150%', 'fo:text-align': 'center' }),
      ),
    ]),
    () => {
      document.querySelector('.fol-tf').style.zoom = '0.9';
    },
  );
  const [sp] = named(slidesOf(parts)[0], 'Texte');
  const [p1, p2] = parasOf(sp);
  const run = attrsOf(p1, 'a:rPr');
  assert.deepEqual([run.sz, run.spc], ['1800', '90']);
  assert.ok(p1.includes('<a:latin typeface="Calibri"/><a:cs typeface="Calibri"/>'));
  const ppr = attrsOf(p1, 'a:pPr');
  assert.deepEqual([ppr.marL, ppr.indent, ppr.algn], [String(9 * EMU), String(4.5 * EMU), 'l']);
  assert.ok(
    p1.includes(
      '<a:lnSpc><a:spcPts val="2160"/></a:lnSpc><a:spcBef><a:spcPts val="360"/></a:spcBef><a:spcAft><a:spcPts val="180"/></a:spcAft><a:buNone/>',
    ),
  );
  // 150 % of the frames' 1.17 is 1.755 times the size, 146.25 % of PowerPoint's single line.
  assert.ok(p2.includes('<a:lnSpc><a:spcPct val="146250"/></a:lnSpc>'));
  assert.equal(attrsOf(p2, 'a:pPr').algn, 'ctr');
  const body = attrsOf(sp, 'a:bodyPr');
  assert.deepEqual([body.tIns, body.lIns], [String(5 * EMU), '45720']);
});

test(
  'text boxes: lines beside a picture become a paragraph with its margin, those below name none',
  { skip: SKIP },
  async () => {
    const words =
      'Le texte court le long de la photo puis reprend toute la largeur du cadre une fois passé le bas de l’image.';
    const text = Array(4).fill(words).join(' ');
    const parts = await exportDoc(
      page([
        ...frame(
          { ...box(100, 100, 300, 300), ...NO_PAD },
          para([span(text, { 'fo:font-size': '12pt' })], { 'fo:text-indent': '10pt' }),
        ),
        picture(300, 100, 100, 60),
      ]),
    );
    const slide = slidesOf(parts)[0];
    const [sp] = named(slide, 'Texte');
    const paras = parasOf(sp);
    assert.equal(paras.length, 2);
    // The picture, widened by the wrap gap of 4 pt, leaves 196 pt of the 300 pt text area.
    const first = attrsOf(paras[0], 'a:pPr');
    assert.deepEqual(
      [first.marR, first.indent, first.marL],
      [String(104 * EMU), String(10 * EMU), undefined],
    );
    // The fault: the paragraph under the picture named no margin, and LibreOffice carried the one
    // above over to it, so its lines stayed narrow and ran off the page. It names its 0.
    const second = attrsOf(paras[1], 'a:pPr');
    assert.deepEqual([second.marR, second.indent], ['0', undefined]);
    assert.equal(textOf(sp), text);
    assert.ok(paras[0].includes('<a:spcAft><a:spcPts val="0"/></a:spcAft>'));
    assert.equal(named(slide, 'Image').length, 1);
  },
);

// pptx_paragraph_behind_picture: a paragraph that a full-width picture parts runs on below the
// picture on screen; in PowerPoint it was written whole, its middle lines hidden by the picture.
test('text boxes: a paragraph parted by a full-width picture is cut there', { skip: SKIP }, async () => {
  const words = 'Le texte passe au-dessus de la photo, qui prend toute la largeur, puis reprend en dessous.';
  const text = Array(4).fill(words).join(' ');
  const parts = await exportDoc(
    page([
      ...frame({ ...box(100, 100, 300, 300), ...NO_PAD }, para([span(text, { 'fo:font-size': '12pt' })])),
      picture(100, 140, 300, 60),
    ]),
  );
  const paras = parasOf(named(slidesOf(parts)[0], 'Texte')[0]);
  assert.equal(paras.length, 2, 'cut at the picture');
  assert.equal(paras.map(textOf).join(''), text);
  // The picture covers 40 to 100 pt down, and 104 with the gap: the lines above end before 40.
  const before = parseInt(/<a:spcBef><a:spcPts val="(\d+)"/.exec(paras[1])[1], 10) / 100;
  assert.ok(before > 60 && before < 80, 'the rest starts under the picture: ' + before);
  assert.deepEqual(
    [attrsOf(paras[1], 'a:pPr').marL, attrsOf(paras[1], 'a:pPr').marR],
    [undefined, undefined],
  );
});

test(
  'text boxes: a line whose box the picture overlaps is beside it, even with its middle above',
  { skip: SKIP },
  async () => {
    // Lines 28 pt apart from 14 pt down; the picture's wrap starts at 30 pt, under the first line's
    // middle (28 pt) but within its box, which the browser therefore shortens.
    const words = 'Une ligne très espacée commence au-dessus de la photo mais la touche déjà par le bas.';
    const parts = await exportDoc(
      page([
        ...frame(
          { ...box(100, 100, 300, 200), ...NO_PAD },
          para([span('Titre', { 'fo:font-size': '12pt' })]),
          para([span(words + ' ' + words, { 'fo:font-size': '12pt' })], { 'fo:line-height': '200%' }),
        ),
        picture(300, 134, 100, 50),
      ]),
    );
    const paras = parasOf(named(slidesOf(parts)[0], 'Texte')[0]);
    assert.equal(textOf(paras[0]), 'Titre');
    assert.equal(attrsOf(paras[1], 'a:pPr').marR, String(104 * EMU));
    assert.ok(textOf(paras[1]).startsWith('Une ligne'), 'the first line is in the narrow paragraph');
  },
);

test(
  'text boxes: top inset under a full-width picture; hidden paragraphs; rotated frames',
  { skip: SKIP },
  async () => {
    // Two frames of one page with the same long text would be a chain: the rotated one differs.
    const lines = Array.from({ length: 10 }, (_, i) => para('Ligne ' + (i + 1)));
    const others = Array.from({ length: 10 }, (_, i) => para('Autre ' + (i + 1)));
    const parts = await exportDoc(
      page([
        ...frame({ ...box(100, 100, 300, 300) }, para('Sous la photo')),
        picture(100, 100, 300, 60),
        ...frame({ ...box(100, 450, 200, 50) }, ...lines),
        ...frame({ ...box(350, 450, 200, 50), 'librevenge:rotate': '90' }, ...others),
        // A first paragraph left empty is a paragraph of its own, not room above the text.
        ...frame({ ...box(100, 550, 200, 100) }, para([]), para('Après une ligne vide')),
        ...frame({ ...box(350, 550, 200, 150) }, para([]), para('Sous la photo, après une ligne vide')),
        picture(350, 550, 200, 60),
      ]),
    );
    const [under, clipped, turned, emptyFirst, emptyUnder] = named(slidesOf(parts)[0], 'Texte');
    // The float ends 4 pt below the picture, that is 60.4 pt under the text area's top (3.6 pt down).
    const tIns = +attrsOf(under, 'a:bodyPr').tIns / EMU;
    assert.ok(tIns > 63.5 && tIns < 65.5, 'top inset ' + tIns);
    // 42.8 pt of text area at 11.7 pt a line: four lines show at least half their height.
    assert.deepEqual(parasOf(clipped).map(textOf), ['Ligne 1', 'Ligne 2', 'Ligne 3', 'Ligne 4']);
    assert.equal(parasOf(turned).length, 10);
    assert.equal(attrsOf(turned, 'a:xfrm').rot, String(270 * 60000));
    assert.equal(attrsOf(turned, 'a:bodyPr').tIns, '45720');
    assert.equal(attrsOf(emptyFirst, 'a:bodyPr').tIns, '45720');
    assert.deepEqual(parasOf(emptyFirst).map(textOf), ['', 'Après une ligne vide']);
    // The empty paragraph (one line, 11.7 pt) sits beside the picture's float; the text starts under
    // it as before, so the inset is one line less.
    const after = +attrsOf(emptyUnder, 'a:bodyPr').tIns / EMU;
    assert.ok(after > 63.5 - 11.7 && after < 65.5 - 11.7, 'top inset ' + after);
  },
);

test(
  'runs in other scripts carry their language and the font slot PowerPoint reads for them',
  { skip: SKIP },
  async () => {
    const big = { 'fo:font-size': '16pt' };
    const parts = await exportDoc(
      page([
        ...frame(
          { ...box(50, 50, 480, 300) },
          para([
            span('สวัสดี', { ...big, 'style:font-name': 'TH Sarabun New' }),
            span(' Bonjour ', big),
            span('ひらがな', big),
            span(' ', big),
            span('한국어', big),
            span(' ', big),
            span('中文', { ...big, 'style:font-name': 'SimSun' }),
            span(' ', big),
            span('فارسی', big),
            span(' ', big),
            span('اردو ہے', big),
            span(' ', big),
            span('עברית', { ...big, 'style:font-name': 'David' }),
            span(' ', big),
            span('Ελληνικά', big),
          ]),
        ),
      ]),
    );
    const [sp] = named(slidesOf(parts)[0], 'Texte');
    const runs = sp.match(/<a:r>[\s\S]*?<\/a:r>/g).filter((r) => textOf(r).trim());
    const got = runs.map((r) => [
      textOf(r).trim(),
      attrsOf(r, 'a:rPr').lang,
      ...['a:latin', 'a:ea', 'a:cs'].map((tag) => (attrsOf(r, tag) || {}).typeface),
    ]);
    assert.deepEqual(got, [
      ['สวัสดี', 'th-TH', 'TH Sarabun New', undefined, 'TH Sarabun New'],
      ['Bonjour', 'fr-FR', 'Arial', undefined, 'Arial'],
      ['ひらがな', 'ja-JP', 'Arial', 'MS Gothic', 'Arial'],
      ['한국어', 'ko-KR', 'Arial', 'Malgun Gothic', 'Arial'],
      ['中文', 'zh-CN', 'SimSun', 'SimSun', 'SimSun'],
      ['فارسی', 'fa-IR', 'Arial', undefined, 'Traditional Arabic'],
      ['اردو ہے', 'ur-PK', 'Arial', undefined, 'Traditional Arabic'],
      ['עברית', 'he-IL', 'David', undefined, 'David'],
      ['Ελληνικά', 'el-GR', 'Arial', undefined, 'Arial'],
    ]);
  },
);

test(
  'runs name the document’s own fonts and are cut by language; LibreOffice opens the package',
  { skip: SKIP },
  async () => {
    const big = (font) => ({ 'fo:font-size': '16pt', 'style:font-name': font });
    const parts = await exportDoc(
      page([
        ...frame(
          { ...box(50, 50, 480, 300) },
          para([
            span('Bonjour สวัสดี ครับ', big('Angsana New')),
            span(' Verdana ', big('Verdana')),
            span('漢字かな', big('MS Mincho')),
            span(' P', big('Wingdings 2')),
          ]),
        ),
      ]),
    );
    const [sp] = named(slidesOf(parts)[0], 'Texte');
    const runs = sp.match(/<a:r>[\s\S]*?<\/a:r>/g);
    const got = runs.map((r) => [
      textOf(r),
      attrsOf(r, 'a:rPr').lang,
      ...['a:latin', 'a:ea', 'a:cs'].map((tag) => (attrsOf(r, tag) || {}).typeface),
    ]);
    const check = require('../../web/app/symbols.js').mapSymbols('P', 'Wingdings 2');
    assert.notEqual(check, 'P');
    assert.deepEqual(got, [
      ['Bonjour ', 'fr-FR', 'Angsana New', undefined, 'Angsana New'],
      ['สวัสดี ครับ', 'th-TH', 'Angsana New', undefined, 'Angsana New'],
      [' Verdana ', 'fr-FR', 'Verdana', undefined, 'Verdana'],
      ['漢字かな', 'ja-JP', 'MS Mincho', 'MS Mincho', 'MS Mincho'],
      // The symbol font's character is a Unicode one now: the family's font carries it.
      [' ' + check, 'fr-FR', 'Arial', undefined, 'Arial'],
    ]);
    if (!H.sofficeAvailable()) return;
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-pptx-fonts-'));
    try {
      const zip = new JSZip();
      for (const [name, body] of Object.entries(parts)) zip.file(name, body);
      fs.writeFileSync(path.join(dir, 'polices.pptx'), await zip.generateAsync({ type: 'nodebuffer' }));
      await H.sofficeToPdf(dir, path.join(dir, 'pdf'), 120000);
      const info = await H.pdfInfo(path.join(dir, 'pdf', 'polices.pdf'));
      const text = info.text.replace(/\s+/g, '');
      for (const word of ['Bonjour', 'สวัสดี', 'ครับ', 'Verdana', '漢字かな'])
        assert.ok(text.includes(word), word + ' in ' + info.text);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  },
);

test(
  'WordArt keeps its warp and outline; vertical text its box, insets and bodyPr vert',
  { skip: SKIP },
  async () => {
    const pads = {
      'fo:padding-top': '1pt',
      'fo:padding-right': '2pt',
      'fo:padding-bottom': '3pt',
      'fo:padding-left': '4pt',
    };
    const art = (x, warp) => ({
      ...box(x, 100, 200, 60),
      ...NO_PAD,
      'librevenge:wordart': warp,
      'librevenge:wordart-stroke-color': '#000000',
      'librevenge:wordart-stroke-width': '1pt',
    });
    const parts = await exportDoc(
      page([
        ...frame(art(50, 'textArchUp'), para([span('Liberty', { 'fo:color': '#cc0000' })])),
        // a warp that PowerPoint does not know is left out
        ...frame(art(300, 'textSpiral'), para('Spirale')),
        ...frame({ ...box(100, 200, 30, 200), ...pads, 'style:writing-mode': 'tb-rl' }, para('Vertical')),
        ...frame({ ...box(200, 200, 30, 200), ...pads, 'style:writing-mode': 'bt-lr' }, para('Upwards')),
      ]),
    );
    const [arch, spiral, down, up] = named(slidesOf(parts)[0], 'Texte');
    assert.ok(arch.includes('<a:prstTxWarp prst="textArchUp"><a:avLst/></a:prstTxWarp><a:noAutofit/>'), arch);
    assert.equal(attrsOf(arch, 'a:bodyPr').wrap, 'none');
    assert.ok(
      /<a:rPr[^>]*><a:ln w="12700"><a:solidFill><a:srgbClr val="000000"\/><\/a:solidFill><\/a:ln><a:solidFill><a:srgbClr val="CC0000"\/>/.test(
        arch,
      ),
      'outlined red letters',
    );
    assert.equal(textOf(arch), 'Liberty');
    assert.ok(!spiral.includes('prstTxWarp') && textOf(spiral) === 'Spirale');
    for (const [sp, x, vert, text] of [
      [down, 100, 'vert', 'Vertical'],
      [up, 200, 'vert270', 'Upwards'],
    ]) {
      assert.deepEqual(attrsOf(sp, 'a:off'), { x: String(x * EMU), y: String(200 * EMU) }, text);
      assert.deepEqual(attrsOf(sp, 'a:ext'), { cx: String(30 * EMU), cy: String(200 * EMU) }, text);
      assert.equal(attrsOf(sp, 'a:xfrm').rot, undefined, text);
      const b = attrsOf(sp, 'a:bodyPr');
      assert.deepEqual(
        [b.vert, b.lIns, b.tIns, b.rIns, b.bIns],
        [vert, ...[4, 1, 2, 3].map((v) => String(v * EMU))],
        text,
      );
      assert.equal(textOf(sp), text);
    }
  },
);

test('runs: shifts, spacing, weight, fonts, line breaks', { skip: SKIP }, async () => {
  const parts = await exportDoc(
    page([
      ...frame(
        { ...box(50, 50, 400, 200) },
        para([
          span('normal ', { 'fo:font-size': '12pt', 'style:font-name': 'Calibri' }),
          span('haut', { 'fo:font-size': '12pt', 'style:text-position': 'super 58%' }),
          span('bas', { 'fo:font-size': '12pt', 'style:text-position': '-33%' }),
          span('espacé', { 'fo:letter-spacing': '1.5pt', 'fo:font-weight': '600', 'fo:color': '#336699' }),
          [['lineBreak']],
          span('Times', {
            'style:font-name': 'Times New Roman',
            'fo:font-style': 'italic',
            'style:text-underline-type': 'single',
          }),
          span('MAJ', { 'fo:text-transform': 'uppercase', 'fo:font-weight': '500' }),
          [
            ['openSpan', { 'fo:color': '#008000' }],
            ['openLink', { 'xlink:href': 'https://exemple.fr/' }],
            ['text', 'lien'],
            ['closeLink'],
            ['closeSpan'],
          ],
        ]),
      ),
    ]),
  );
  const [sp] = named(slidesOf(parts)[0], 'Texte');
  const runs = sp.match(/<a:r>[\s\S]*?<\/a:r>/g);
  assert.deepEqual(runs.map(textOf), ['normal ', 'haut', 'bas', 'espacé', 'Times', 'MAJ', 'lien']);
  assert.ok(
    runs[6].includes('<a:solidFill><a:srgbClr val="008000"/></a:solidFill>'),
    'a link keeps the colour around it',
  );
  assert.ok(
    runs[6].includes('<a:cs typeface="Arial"/><a:hlinkClick r:id="rId2"/></a:rPr>'),
    'and stays a link',
  );
  assert.ok(
    parts['ppt/slides/_rels/slide1.xml.rels'].includes(
      '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://exemple.fr/" TargetMode="External"/>',
    ),
  );
  const a = runs.map((r) => attrsOf(r, 'a:rPr'));
  assert.ok(runs[0].includes('typeface="Calibri"'));
  // Raised and lowered by the builder's length, at the builder's reduced size (12 pt at 58 %).
  assert.deepEqual([a[1].sz, a[1].baseline, a[2].sz, a[2].baseline], ['696', '56897', '1200', '-33000']);
  assert.deepEqual([a[3].spc, a[3].b], ['150', '1']);
  assert.ok(runs[3].includes('<a:srgbClr val="336699"/>'));
  assert.deepEqual([a[4].i, a[4].u], ['1', 'sng']);
  assert.ok(runs[4].includes('typeface="Times New Roman"'));
  assert.deepEqual([a[5].cap, a[5].b], ['all', undefined]);
  assert.equal((sp.match(/<a:br><a:rPr /g) || []).length, 1);
  assert.ok(/<\/a:r><a:br>[\s\S]*?<\/a:br><a:r>/.test(sp), 'the line break sits between the runs');
});

test('lists become PowerPoint bullets and numbers; tab stops a tab list', { skip: SKIP }, async () => {
  const hang = { 'fo:margin-left': '0.25in', 'fo:text-indent': '-0.25in', 'librevenge:level': '1' };
  const num = (format, extra) => ({ ...hang, 'style:num-format': format, 'style:num-suffix': '.', ...extra });
  const font = { 'style:font-name': 'Times New Roman' };
  const parts = await exportDoc(
    page([
      ...frame(
        box(50, 50, 400, 300),
        para([span('Puce', font)], { ...hang, 'text:bullet-char': '\u00b7' }),
        para('Un', num('1')),
        para('Deux', num('1')),
        para('Sept', num('1', { 'text:start-value': '7' })),
        para('Texte'),
        para('Premier', num('a', { 'style:num-suffix': ')' })),
        para([span('Nom'), [['tab']], span('Prix')], {
          'style:tab-stops': [{ 'style:position': '3in', 'style:type': 'left' }],
        }),
        // An empty list paragraph shows no label, and gets none.
        para('\r', { ...hang, 'text:bullet-char': '*' }),
      ),
    ]),
  );
  const paras = parasOf(named(slidesOf(parts)[0], 'Texte')[0]);
  const bullets = paras.map((p) => (/<a:bu(None|Char|AutoNum)[^>]*>/.exec(p) || [''])[0]);
  assert.deepEqual(bullets, [
    '<a:buChar char="•"/>',
    '<a:buAutoNum type="arabicPeriod"/>',
    '<a:buAutoNum type="arabicPeriod"/>',
    '<a:buAutoNum type="arabicPeriod" startAt="7"/>',
    '<a:buNone/>',
    '<a:buAutoNum type="alphaLcParenR"/>',
    '<a:buNone/>',
    '<a:buNone/>',
  ]);
  assert.ok(paras[0].includes('<a:buFont typeface="Times New Roman"/><a:buChar'), 'the bullet in its font');
  assert.deepEqual(
    [attrsOf(paras[0], 'a:pPr').marL, attrsOf(paras[0], 'a:pPr').indent],
    [String(18 * EMU), String(-18 * EMU)],
    'hanging indent',
  );
  assert.deepEqual(
    paras.map(textOf),
    ['Puce', 'Un', 'Deux', 'Sept', 'Texte', 'Premier', 'Nom\tPrix', ''],
    'labels are not text',
  );
  assert.ok(paras[6].includes('<a:tabLst><a:tab pos="' + 216 * EMU + '" algn="l"/></a:tabLst>'), paras[6]);
});

test('pictures: stored once across ten slides; first page sets the slide size', { skip: SKIP }, async () => {
  const ops = [];
  for (let i = 0; i < 10; i++)
    ops.push(...page([picture(10, 10, 50, 50), picture(100, 10, 20, 20)], i ? 300 : 612, i ? 300 : 792));
  const parts = await exportDoc(ops);
  assert.deepEqual(
    Object.keys(parts).filter((n) => n.startsWith('ppt/media/')),
    ['ppt/media/image1.png'],
  );
  assert.ok(parts['[Content_Types].xml'].includes('<Default Extension="png" ContentType="image/png"/>'));
  assert.ok(parts['ppt/presentation.xml'].includes('<p:sldSz cx="7772400" cy="10058400"/>'));
  const slides = slidesOf(parts);
  assert.equal(slides.length, 10);
  for (let i = 1; i <= 10; i++) {
    const rels = parts['ppt/slides/_rels/slide' + i + '.xml.rels'];
    assert.equal((rels.match(/<Relationship /g) || []).length, 2, 'layout and one picture');
    assert.ok(
      rels.includes(
        'Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image1.png"',
      ),
    );
    const pics = named(slides[i - 1], 'Image');
    assert.equal(pics.length, 2);
    assert.ok(
      pics.every(
        (p) => p.includes('<a:blip r:embed="rId2"/>') && p.includes('<a:picLocks noChangeAspect="1"/>'),
      ),
    );
  }
});

// REG-TST2's photograph loses 44 % at the top and 33 % at the bottom: PowerPoint gets the whole
// picture with that source rectangle, as a picture or as a shape's picture fill.
test('pictures: a crop becomes the source rectangle', { skip: SKIP }, async () => {
  const fill = (crop) => ({
    'draw:fill': 'bitmap',
    'librevenge:mime-type': 'image/png',
    'draw:fill-image': PNG,
    'style:repeat': 'stretch',
    ...Object.fromEntries(Object.entries(crop).map(([k, v]) => ['librevenge:crop-' + k, v])),
  });
  const reg = { top: '44.0000%', bottom: '33.0000%', left: '0.0000%', right: '0.0000%' };
  const square = (x, style) =>
    polygon(
      [
        [x, 10],
        [x + 50, 10],
        [x + 50, 60],
        [x, 60],
      ],
      style,
    );
  const parts = await exportDoc(
    page([
      ...square(10, fill(reg)),
      ...square(100, fill({ top: '0.0000%', bottom: '0.0000%', left: '10.0000%', right: '-20.0000%' })),
      ...square(200, fill({})),
      ...rectOps(300, 10, 50, 50, { ...fill(reg), 'draw:stroke': 'solid', 'svg:stroke-color': '#000000' }),
    ]),
  );
  const [slide] = slidesOf(parts);
  const pics = named(slide, 'Image');
  assert.equal(pics.length, 3);
  assert.deepEqual(attrsOf(pics[0], 'a:srcRect'), { l: '0', t: '44000', r: '0', b: '33000' });
  assert.deepEqual(attrsOf(pics[1], 'a:srcRect'), { l: '10000', t: '0', r: '-20000', b: '0' });
  assert.equal(attrsOf(pics[2], 'a:srcRect'), null, 'an uncropped picture has no source rectangle');
  // An outlined shape keeps its picture as a fill, with the same source rectangle.
  const [shape] = named(slide, 'Rectangle');
  assert.ok(shape.includes('<a:blipFill'), shape);
  assert.deepEqual(attrsOf(shape, 'a:srcRect'), { l: '0', t: '44000', r: '0', b: '33000' });
});

// adagio_poster's pictures carry alternative texts ("Image result for plane cartoon"): PowerPoint
// gets them as the description of the picture, or of the shape that keeps it as a fill.
test('pictures: the alternative text becomes the description', { skip: SKIP }, async () => {
  const fill = (desc) => ({
    'draw:fill': 'bitmap',
    'librevenge:mime-type': 'image/png',
    'draw:fill-image': PNG,
    'style:repeat': 'stretch',
    ...(desc === undefined ? {} : { 'svg:desc': desc }),
  });
  const square = (x, style) =>
    polygon(
      [
        [x, 10],
        [x + 50, 10],
        [x + 50, 60],
        [x, 60],
      ],
      style,
    );
  const parts = await exportDoc(
    page([
      ...square(10, fill('Un avion & « son » ciel')),
      ...square(100, fill()),
      ...rectOps(300, 10, 50, 50, {
        ...fill('Cadre'),
        'draw:stroke': 'solid',
        'svg:stroke-color': '#000000',
      }),
    ]),
  );
  const [slide] = slidesOf(parts);
  const pics = named(slide, 'Image');
  assert.equal(pics.length, 2);
  assert.match(pics[0], /<p:cNvPr id="\d+" name="Image \d+" descr="Un avion &amp; « son » ciel"\/>/);
  assert.doesNotMatch(pics[1], /descr=/, 'a picture without alternative text has no description');
  const [shape] = named(slide, 'Rectangle');
  assert.match(shape, /<p:cNvPr id="\d+" name="Rectangle \d+" descr="Cadre"\/>/);
});

// reque_poster's diagram leaves out its white: PowerPoint gets the picture's own pixels and says
// the transparent colour and the contrast itself, on a picture or a shape's picture fill; a
// picture that is also recoloured is baked, transparent colour included.
test(
  'pictures: a transparent colour and a contrast become effects of the picture',
  { skip: SKIP },
  async () => {
    const { pngOf } = require('../export/fixtures');
    const whiteBlack = pngOf(2, 1, 2, Uint8Array.from([255, 255, 255, 0, 0, 0]));
    const KEY = { 'librevenge:transparent-color': '#ffffff' };
    const fill = (extra) => ({
      'draw:fill': 'bitmap',
      'librevenge:mime-type': 'image/png',
      'draw:fill-image': whiteBlack,
      'style:repeat': 'stretch',
      ...extra,
    });
    const square = (x, style) =>
      polygon(
        [
          [x, 10],
          [x + 50, 10],
          [x + 50, 60],
          [x, 60],
        ],
        style,
      );
    const parts = await exportDoc(
      page([
        ['drawGraphicObject', { ...box(10, 100, 50, 50), ...fill(KEY), 'office:binary-data': whiteBlack }],
        ...square(100, fill({ 'draw:contrast': '50%' })),
        ...rectOps(200, 10, 50, 50, { ...fill(KEY), 'draw:stroke': 'solid', 'svg:stroke-color': '#000000' }),
        ...square(300, fill({ ...KEY, 'draw:color-mode': 'greyscale' })),
      ]),
    );
    const CHANGE =
      '<a:clrChange><a:clrFrom><a:srgbClr val="FFFFFF"/></a:clrFrom>' +
      '<a:clrTo><a:srgbClr val="FFFFFF"><a:alpha val="0"/></a:srgbClr></a:clrTo></a:clrChange>';
    const [slide] = slidesOf(parts);
    const pics = named(slide, 'Image');
    assert.equal(pics.length, 3);
    const blip = (xml) => /<a:blip [^>]*?(\/>|>[\s\S]*?<\/a:blip>)/.exec(xml)[0];
    assert.match(blip(pics[0]), new RegExp('^<a:blip r:embed="rId\\d+">' + CHANGE + '</a:blip>$'));
    assert.match(blip(pics[1]), /^<a:blip r:embed="rId\d+"><a:lum contrast="50000"\/><\/a:blip>$/);
    const [shape] = named(slide, 'Rectangle');
    assert.ok(blip(shape).includes(CHANGE), 'an outlined shape keeps the effect on its fill');
    assert.doesNotMatch(pics[2], /clrChange|a:lum/, 'a recoloured picture is baked');
    // The picture itself is stored once, as it is; the recoloured one baked, its white left out.
    const media = Object.keys(parts)
      .filter((n) => n.startsWith('ppt/media/'))
      .sort();
    assert.equal(media.length, 2);
    const own = media.filter((n) => parts[n].toString('base64') === whiteBlack);
    assert.equal(own.length, 1, 'the keyed and the contrasted pictures share their own bytes');
    const baked = media.find((n) => !own.includes(n));
    const file = path.join(os.tmpdir(), 'folvan-pptx-keyed.png');
    fs.writeFileSync(file, parts[baked]);
    const alpha = require('child_process')
      .execFileSync('convert', [file, '-alpha', 'extract', '-depth', '8', 'gray:-'])
      .toJSON().data;
    fs.rmSync(file);
    assert.deepEqual(alpha, [0, 255], 'baked: the white pixel is transparent, the black one opaque');
  },
);

test('pictures: metafiles and large SVG pictures become PNG of at most 2400 px', { skip: SKIP }, async () => {
  const svg = Buffer.from(
    '<svg xmlns="http://www.w3.org/2000/svg" width="5000" height="2500"><rect width="5000" height="2500" fill="#08f"/></svg>',
  ).toString('base64');
  // An SVG picture's own size is nominal: a small one is drawn 1000 px on its larger side.
  const small = Buffer.from(
    '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><circle cx="50" cy="25" r="20"/></svg>',
  ).toString('base64');
  const parts = await exportDoc(
    page([
      picture(10, 10, 200, 140, emf(), 'image/emf'),
      picture(10, 200, 200, 100, svg, 'image/svg+xml'),
      picture(10, 400, 200, 100, small, 'image/svg+xml'),
    ]),
  );
  const media = Object.keys(parts)
    .filter((n) => n.startsWith('ppt/media/'))
    .sort();
  assert.deepEqual(media, ['ppt/media/image1.png', 'ppt/media/image2.png', 'ppt/media/image3.png']);
  const [metafile, large, scaled] = media.map((n) => pngSize(parts[n]));
  assert.ok(metafile.w > 0 && metafile.w <= 2400 && metafile.h <= 2400, JSON.stringify(metafile));
  assert.deepEqual(large, { w: 2400, h: 1200 });
  assert.deepEqual(scaled, { w: 1000, h: 500 });
  assert.equal(named(slidesOf(parts)[0], 'Image').length, 3);
});

test(
  'pictures: a recoloured picture is stored recoloured, a turned fill turns, a texture tiles',
  { skip: SKIP },
  async () => {
    const { pngOf } = require('../export/fixtures');
    const grey = pngOf(4, 4, 2, new Uint8Array(48).fill(128));
    const texture = pngOf(16, 8, 2, new Uint8Array(16 * 8 * 3).fill(30));
    const bitmap = (extra) => ({ 'draw:fill': 'bitmap', 'librevenge:mime-type': 'image/png', ...extra });
    const parts = await exportDoc(
      page([
        [
          'drawGraphicObject',
          {
            ...box(10, 10, 50, 50),
            'librevenge:mime-type': 'image/png',
            'office:binary-data': grey,
            'draw:color-mode': 'greyscale',
            'draw:red': '20%',
            'draw:green': '40%',
            'draw:blue': '80%',
          },
        ],
        // Turned half a turn: libmspub gives the corners in reverse.
        ...polygon(
          [
            [200, 60],
            [100, 60],
            [100, 10],
            [200, 10],
          ],
          bitmap({ 'draw:fill-image': PNG, 'style:repeat': 'stretch', 'librevenge:rotate': '180' }),
        ),
        ...rectOps(10, 100, 100, 50, bitmap({ 'draw:fill-image': texture })),
        ...rectOps(
          10,
          200,
          100,
          50,
          bitmap({
            'draw:fill-image': texture,
            'draw:fill-image-width': '24pt',
            'draw:fill-image-height': '3pt',
          }),
        ),
      ]),
    );
    // The recoloured grey picture, at its own size, in the tint of #3366cc that its luma gives.
    const file = require('path').join(require('os').tmpdir(), 'folvan-pptx-recoloured.png');
    require('fs').writeFileSync(file, parts['ppt/media/image1.png']);
    const ppm = require('child_process').execFileSync('convert', [file, '-depth', '8', 'ppm:-']);
    require('fs').rmSync(file);
    assert.deepEqual(pngSize(parts['ppt/media/image1.png']), { w: 4, h: 4 });
    const rgb = [...ppm.subarray(ppm.length - 3)];
    assert.ok(
      rgb.every((v, i) => Math.abs(v - [153, 179, 230][i]) <= 2),
      'recoloured ' + rgb,
    );
    const slide = slidesOf(parts)[0];
    const pics = named(slide, 'Image');
    assert.equal(pics.length, 2);
    assert.deepEqual(attrsOf(pics[1], 'a:xfrm'), { rot: '10800000' }, 'the turned fill');
    assert.deepEqual(attrsOf(pics[1], 'a:off'), { x: String(100 * EMU), y: String(10 * EMU) });
    assert.deepEqual(attrsOf(pics[1], 'a:ext'), { cx: String(100 * EMU), cy: String(50 * EMU) });
    const rects = named(slide, 'Rectangle');
    assert.equal(rects.length, 2, 'textures stay shapes');
    assert.ok(
      rects[0].includes('<a:tile tx="0" ty="0" sx="100000" sy="100000" flip="none" algn="tl"/>'),
      rects[0],
    );
    assert.ok(
      rects[1].includes('<a:tile tx="0" ty="0" sx="200000" sy="50000" flip="none" algn="tl"/>'),
      rects[1],
    );
  },
);

test('shapes: geometry by kind, fills, lines', { skip: SKIP }, async () => {
  const solid = {
    'draw:fill': 'solid',
    'draw:fill-color': '#ff8000',
    'draw:stroke': 'solid',
    'svg:stroke-color': '#0000ff',
    'svg:stroke-width': '2pt',
  };
  const parts = await exportDoc(
    page([
      ['setStyle', solid],
      ['drawRectangle', { ...box(10, 10, 100, 40), 'svg:rx': '10pt' }],
      ['drawRectangle', { ...box(10, 60, 100, 40), 'svg:rx': '30pt' }],
      ...polygon(
        [
          [200, 10],
          [300, 10],
          [300, 50],
          [200, 50],
        ],
        { ...solid, 'draw:opacity': '40%' },
      ),
      ...polygon(
        [
          [250, 100],
          [300, 150],
          [250, 200],
          [200, 150],
        ],
        { 'draw:fill': 'gradient', 'draw:angle': '0' },
      ),
      ['setStyle', { 'draw:stroke': 'dash', 'svg:stroke-width': '1pt' }],
      [
        'drawPolyline',
        {
          'svg:points': [
            { 'svg:x': '10pt', 'svg:y': '300pt' },
            { 'svg:x': '210pt', 'svg:y': '300pt' },
          ],
        },
      ],
      ['setStyle', { 'draw:fill': 'gradient', 'draw:style': 'radial' }],
      [
        'drawEllipse',
        {
          'svg:cx': '400pt',
          'svg:cy': '400pt',
          'svg:rx': '50pt',
          'svg:ry': '25pt',
          'librevenge:rotate': '30',
        },
      ],
      ['setStyle', { 'draw:fill': 'none', 'draw:stroke': 'solid' }],
      [
        'drawPath',
        {
          'svg:d': [
            { 'librevenge:path-action': 'M', 'svg:x': '10pt', 'svg:y': '500pt' },
            {
              'librevenge:path-action': 'A',
              'svg:rx': '50pt',
              'svg:ry': '50pt',
              'librevenge:large-arc': 'true',
              'librevenge:sweep': 'true',
              'svg:x': '60pt',
              'svg:y': '550pt',
            },
          ],
        },
      ],
      ...polygon(
        [
          [300, 300],
          [400, 300],
          [400, 380],
          [300, 380],
        ],
        {
          'draw:fill': 'bitmap',
          'librevenge:mime-type': 'image/png',
          'draw:fill-image': PNG,
          'style:repeat': 'stretch',
        },
      ),
    ]),
  );
  const slide = slidesOf(parts)[0];
  const rects = named(slide, 'Rectangle');
  assert.equal(rects.length, 3);
  assert.ok(
    rects[0].includes(
      '<a:prstGeom prst="roundRect"><a:avLst><a:gd name="adj" fmla="val 25000"/></a:avLst></a:prstGeom>',
    ),
  );
  assert.ok(rects[1].includes('fmla="val 50000"'));
  assert.ok(
    rects[0].includes(
      '<a:solidFill><a:srgbClr val="FF8000"/></a:solidFill><a:ln w="25400"><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill></a:ln>',
    ),
  );
  assert.ok(
    rects[2].includes(
      '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="FF8000"><a:alpha val="40000"/></a:srgbClr></a:solidFill>',
    ),
  );
  assert.deepEqual(attrsOf(rects[2], 'a:off'), { x: String(200 * EMU), y: String(10 * EMU) });
  const shapes = named(slide, 'Forme');
  assert.equal(shapes.length, 2, 'the diamond and the arc');
  assert.ok(shapes[0].includes('<a:custGeom>') && shapes[0].includes('<a:close/>'));
  assert.ok(
    shapes[0].includes(
      '<a:gradFill rotWithShape="1"><a:gsLst><a:gs pos="0"><a:srgbClr val="FFFFFF"/></a:gs><a:gs pos="100000"><a:srgbClr val="000000"/></a:gs></a:gsLst><a:lin ang="5400000" scaled="0"/></a:gradFill>',
    ),
  );
  assert.ok(
    shapes[1].includes('fill="none"') && (shapes[1].match(/<a:cubicBezTo>/g) || []).length === 3,
    'a 270° arc, open',
  );
  const [line] = named(slide, 'Ligne');
  assert.ok(
    line.includes(
      '<a:noFill/><a:ln w="12700"><a:solidFill><a:srgbClr val="000000"/></a:solidFill><a:prstDash val="dash"/></a:ln>',
    ),
  );
  const [ellipse] = named(slide, 'Ellipse');
  assert.ok(
    ellipse.includes(
      '<a:xfrm rot="19800000"><a:off x="' +
        350 * EMU +
        '" y="' +
        375 * EMU +
        '"/><a:ext cx="' +
        100 * EMU +
        '" cy="' +
        50 * EMU +
        '"/>',
    ),
  );
  assert.ok(
    ellipse.includes(
      '<a:path path="circle"><a:fillToRect l="50000" t="50000" r="50000" b="50000"/></a:path>',
    ),
  );
  const [pic] = named(slide, 'Image');
  assert.deepEqual(attrsOf(pic, 'a:ext'), { cx: String(100 * EMU), cy: String(80 * EMU) });
});

test('shadows: on their shape only, never on a picture or the next shape', { skip: SKIP }, async () => {
  const shadow = {
    'draw:shadow': 'visible',
    'draw:shadow-offset-x': '3pt',
    'draw:shadow-offset-y': '4pt',
    'draw:shadow-color': '#ff0000',
    'draw:shadow-opacity': '50%',
  };
  const parts = await exportDoc(
    page([
      ...rectOps(10, 10, 100, 50, { 'draw:fill': 'solid', 'draw:fill-color': '#00ff00', ...shadow }),
      ...rectOps(10, 100, 100, 50, { 'draw:fill': 'solid', 'draw:fill-color': '#00ff00' }),
      ...polygon(
        [
          [200, 10],
          [300, 10],
          [300, 80],
          [200, 80],
        ],
        {
          'draw:fill': 'bitmap',
          'librevenge:mime-type': 'image/png',
          'draw:fill-image': PNG,
          'style:repeat': 'stretch',
          ...shadow,
        },
      ),
      ...rectOps(200, 100, 100, 50, { 'draw:fill': 'solid', 'draw:fill-color': '#0000ff' }),
    ]),
  );
  const slide = slidesOf(parts)[0];
  const rects = named(slide, 'Rectangle');
  assert.equal(rects.length, 3, 'no separate shadow shapes');
  assert.ok(
    rects[0].includes(
      '<a:effectLst><a:outerShdw blurRad="0" dist="63500" dir="3187806" algn="tl" rotWithShape="0"><a:srgbClr val="FF0000"><a:alpha val="50000"/></a:srgbClr></a:outerShdw></a:effectLst>',
    ),
  );
  assert.ok(!rects[1].includes('outerShdw') && !rects[2].includes('outerShdw'));
  const [pic] = named(slide, 'Image');
  assert.ok(!pic.includes('outerShdw'));
});

test('tables: grid, spans, fills, borders and cell text', { skip: SKIP }, async () => {
  const cell = (text, props = {}) => [['openTableCell', props], ...para(text), ['closeTableCell']];
  const parts = await exportDoc(
    page([
      [
        'startTableObject',
        {
          ...box(50, 50, 216, 60),
          'librevenge:table-columns': [
            { 'style:column-width': '1in' },
            { 'style:column-width': '1in' },
            { 'style:column-width': '1in' },
          ],
        },
      ],
      ['openTableRow', { 'librevenge:row-height': '20pt' }],
      ...cell('large', {
        'table:number-columns-spanned': '2',
        'fo:background-color': '#ffcc00',
        'fo:border': '1pt solid #ff0000',
      }),
      ['coveredCell', {}],
      ...cell('haut', { 'table:number-rows-spanned': '2', 'style:vertical-align': 'middle' }),
      ['closeTableRow'],
      ['openTableRow', { 'librevenge:row-height': '20pt' }],
      ...cell('a'),
      ...cell('b', { 'fo:border-top': '2pt solid #0000ff' }),
      ['coveredCell', {}],
      ['closeTableRow'],
      ['endTableObject'],
    ]),
  );
  const [frameXml] = named(slidesOf(parts)[0], 'Tableau');
  assert.ok(
    frameXml.includes('<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl>'),
  );
  assert.deepEqual(
    [...frameXml.matchAll(/<a:gridCol w="(\d+)"\/>/g)].map((m) => +m[1]),
    [914400, 914400, 914400],
  );
  const rows = frameXml.match(/<a:tr [\s\S]*?<\/a:tr>/g);
  assert.equal(rows.length, 2);
  for (const r of rows) assert.ok(+attrsOf(r, 'a:tr').h >= 20 * EMU - 1);
  const cells = rows.map((r) => r.match(/<a:tc[ >][\s\S]*?<\/a:tc>/g));
  assert.deepEqual(
    cells.map((c) => c.length),
    [3, 3],
  );
  assert.deepEqual(attrsOf(cells[0][0], 'a:tc'), { gridSpan: '2' });
  assert.deepEqual(attrsOf(cells[0][1], 'a:tc'), { hMerge: '1' });
  assert.deepEqual(attrsOf(cells[0][2], 'a:tc'), { rowSpan: '2' });
  assert.deepEqual(attrsOf(cells[1][2], 'a:tc'), { vMerge: '1' });
  assert.deepEqual([cells[0][0], cells[0][2], cells[1][0], cells[1][1]].map(textOf), [
    'large',
    'haut',
    'a',
    'b',
  ]);
  assert.ok(
    cells[0][0].includes('<a:lnL w="12700"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:lnL>'),
  );
  assert.ok(cells[0][0].includes('<a:solidFill><a:srgbClr val="FFCC00"/></a:solidFill></a:tcPr>'));
  assert.equal(attrsOf(cells[0][2], 'a:tcPr').anchor, 'ctr');
  assert.ok(
    cells[1][0].includes('<a:lnL w="0"><a:noFill/></a:lnL>') && cells[1][0].includes('<a:noFill/></a:tcPr>'),
  );
  // A line on one side only, as Publisher 98 and 2000 cells have them.
  assert.ok(
    cells[1][1].includes('<a:lnT w="25400"><a:solidFill><a:srgbClr val="0000FF"/></a:solidFill></a:lnT>'),
  );
  assert.ok(cells[1][1].includes('<a:lnL w="0"><a:noFill/></a:lnL>'));
});
