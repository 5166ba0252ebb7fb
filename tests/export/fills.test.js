'use strict';
// Recoloured pictures, turned picture fills and textures, on screen, in the PDF and in the PNG:
// the pixels at the pictures' places, read back with poppler-utils and ImageMagick.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { doc, pngOf, rect } = require('./fixtures');

const skip = h.webReady() ? false : 'dist/web is not built (run make)';

const pt = (v) => v + 'pt';
const solid = (w, hgt, rgb) =>
  pngOf(
    w,
    hgt,
    2,
    Uint8Array.from({ length: w * hgt * 3 }, (_, i) => rgb[i % 3]),
  );
// Columns of colours, left to right, each `cols` pixels wide, `rows` high.
const stripes = (cols, rows, colours) => {
  const w = cols * colours.length;
  const s = new Uint8Array(w * rows * 3);
  for (let y = 0; y < rows; y++)
    for (let x = 0; x < w; x++) s.set(colours[Math.floor(x / cols)], (y * w + x) * 3);
  return pngOf(w, rows, 2, s);
};
const polygon = (style, pts) => [
  [
    'setStyle',
    { 'draw:fill': 'bitmap', 'librevenge:mime-type': 'image/png', 'draw:stroke': 'none', ...style },
  ],
  ['drawPolygon', { 'svg:points': pts.map(([x, y]) => ({ 'svg:x': pt(x), 'svg:y': pt(y) })) }],
];
const box = (x, y, w, hgt) => [
  [x, y],
  [x + w, y],
  [x + w, y + hgt],
  [x, y + hgt],
];

// The colour of a raster at a point of the page (points), at 96 pixels per inch.
function colourAt(img, x, y) {
  const k = 96 / 72;
  const i = (Math.round(y * k) * img.w + Math.round(x * k)) * 3;
  return Array.from(img.data.subarray(i, i + 3));
}

function assertColour(got, want, what) {
  assert.ok(
    got.every((v, i) => Math.abs(v - want[i]) <= 12),
    `${what}: ${got} instead of ${want}`,
  );
}

// Recoloured to #3366cc: black takes the colour, grey and blue keep their luma in its tints.
const RECOLOUR = {
  'draw:color-mode': 'greyscale',
  'draw:red': '20%',
  'draw:green': '40%',
  'draw:blue': '80%',
};
const PICTURES = [
  ['black', [0, 0, 0], [51, 102, 204]],
  ['grey', [128, 128, 128], [153, 179, 230]],
  ['blue', [0, 0, 255], [74, 119, 210]],
];

const RED = [255, 0, 0];
const GREEN = [0, 128, 0];
const BLACK = [0, 0, 0];
const WHITE = [255, 255, 255];
const BLUE = [0, 0, 255];
// Twice the contrast: 96 is 32 below the middle grey, so 64 below it.
const GREY = [96, 96, 96];
const CONTRASTED = [64, 64, 64];

// What each page shows where: [x, y, colour, what].
function expected() {
  const out = [];
  PICTURES.forEach(([name, , want], i) => {
    out.push([80 + 100 * i, 80, want, `recoloured ${name} picture`]);
    out.push([80 + 100 * i, 200, want, `recoloured ${name} picture fill`]);
  });
  // Turned half a turn: the red left half is on the right.
  out.push([80, 330, GREEN, 'turned fill, left']);
  out.push([160, 330, RED, 'turned fill, right']);
  // A texture of 12 pt tiles (16 px at 96 per inch, left half black) from the shape's corner at
  // x 245: stretched, the left half of the shape would be black; tiled from the page's origin,
  // the stripes would fall 5 pt further left.
  for (let k = 0; k < 4; k++) {
    out.push([245 + 12 * k + 3, 306, BLACK, `texture tile ${k}, left`]);
    out.push([245 + 12 * k + 9, 306, WHITE, `texture tile ${k}, right`]);
  }
  // Pictures whose white is their transparent colour, over red: the red shows through the white.
  for (const [y, what] of [
    [70, 'picture'],
    [190, 'picture fill'],
  ]) {
    out.push([345, y, RED, `the transparent colour of a ${what} is not drawn`]);
    out.push([375, y, BLUE, `the other colours of a ${what} are`]);
  }
  out.push([360, 275, CONTRASTED, 'a picture at twice the contrast']);
  return out;
}

function fixture() {
  const items = [];
  PICTURES.forEach(([, rgb], i) => {
    const x = 40 + 100 * i;
    items.push([
      [
        'drawGraphicObject',
        {
          'librevenge:mime-type': 'image/png',
          'office:binary-data': solid(4, 4, rgb),
          'svg:x': pt(x),
          'svg:y': pt(40),
          'svg:width': pt(80),
          'svg:height': pt(80),
          ...RECOLOUR,
        },
      ],
    ]);
    items.push(
      polygon(
        { 'draw:fill-image': solid(4, 4, rgb), 'style:repeat': 'stretch', ...RECOLOUR },
        box(x, 160, 80, 80),
      ),
    );
  });
  // libmspub gives a shape turned 180° with its corners in reverse, and its fill's turn.
  items.push(
    polygon(
      {
        'draw:fill-image': stripes(16, 8, [RED, GREEN]),
        'style:repeat': 'stretch',
        'librevenge:rotate': '180',
      },
      box(40, 300, 160, 60).reverse(),
    ),
  );
  // A texture comes without style:repeat.
  items.push(polygon({ 'draw:fill-image': stripes(8, 16, [BLACK, WHITE]) }, box(245, 300, 48, 24)));
  const KEY = { 'librevenge:transparent-color': '#ffffff' };
  items.push(rect(330, 40, 60, 60, '#ff0000'), rect(330, 160, 60, 60, '#ff0000'));
  items.push([
    [
      'drawGraphicObject',
      {
        'librevenge:mime-type': 'image/png',
        'office:binary-data': stripes(8, 8, [WHITE, BLUE]),
        'svg:x': pt(330),
        'svg:y': pt(40),
        'svg:width': pt(60),
        'svg:height': pt(60),
        ...KEY,
      },
    ],
  ]);
  items.push(
    polygon(
      { 'draw:fill-image': stripes(8, 8, [WHITE, BLUE]), 'style:repeat': 'stretch', ...KEY },
      box(330, 160, 60, 60),
    ),
  );
  items.push(
    polygon(
      { 'draw:fill-image': solid(4, 4, GREY), 'style:repeat': 'stretch', 'draw:contrast': '50%' },
      box(330, 260, 60, 30),
    ),
  );
  return doc({ size: [400, 400], items });
}

test('picture fills and recoloured pictures in the writers', { skip, timeout: 300000 }, async (t) => {
  const tp = await h.openTestPage();
  t.after(() => tp.close());
  const { page } = tp;
  await h.show(page, fixture());
  const file = tp.file('screen.png');
  await page.locator('#pages .paper > svg').first().screenshot({ path: file });
  const screen = h.imageRaster(file);

  await t.test('recoloured pictures keep their colour, turned fills turn, textures are tiled: screen', () => {
    for (const [x, y, want, what] of expected()) assertColour(colourAt(screen, x, y), want, what);
  });

  await t.test('recoloured pictures lose no colour in the PDF; turned fills and textures agree', async () => {
    await h.exportPdf(page, 'fills.pdf');
    const img = h.pdfRaster(tp.file('fills.pdf'), 1, 96, [screen.w, screen.h]);
    for (const [x, y, want, what] of expected()) assertColour(colourAt(img, x, y), want, what);
    const score = h.agreement(img, screen);
    assert.ok(score > 0.98, 'agreement with the screen ' + score);
  });

  await t.test('the same in the PNG', async () => {
    await h.exportPng(page, 'fills.png', 0, 96);
    const img = h.imageRaster(tp.file('fills.png'));
    for (const [x, y, want, what] of expected()) assertColour(colourAt(img, x, y), want, what);
  });

  await t.test('a recoloured picture is baked once into a PNG picture at its own size', async () => {
    const res = await page.evaluate(async () => {
      const svg = document.querySelector('#pages .paper > svg');
      const href = svg.querySelector('image').getAttribute('href');
      const baked = await FolExport._pictures.bakedUrl(href);
      const img = new Image();
      img.src = baked;
      await img.decode();
      const plain = 'data:image/png;base64,AAAA';
      return {
        type: baked.slice(0, 22),
        size: [img.naturalWidth, img.naturalHeight],
        plain: (await FolExport._pictures.bakedUrl(plain)) === plain,
      };
    });
    assert.deepEqual(res, { type: 'data:image/png;base64,', size: [4, 4], plain: true });
  });
});
