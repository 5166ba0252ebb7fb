'use strict';
// WordArt and vertical text in Debian's Chromium, through the page builder, the layout pass and
// the PDF and PNG writers, read back with poppler and ImageMagick: WordArt is text stretched over
// its box (not a filled outline), vertical text is laid out turned a quarter.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const corpus = require('../lib/corpus');
const { doc, frame } = require('./fixtures');

const skip = h.webReady() ? false : 'dist/web is not built (run make)';
const PAGE = [500, 500];

const NO_PADDING = {
  'fo:padding-top': '0pt',
  'fo:padding-right': '0pt',
  'fo:padding-bottom': '0pt',
  'fo:padding-left': '0pt',
};
// As the engine writes a WordArt shape: red letters with a black outline, at a size (36 pt) that
// its box does not have.
const WORDART = frame(
  100,
  100,
  300,
  60,
  [
    [
      'Liberty',
      { 'fo:text-align': 'center' },
      { 'style:font-name': 'Arial Black', 'fo:font-size': '36pt', 'fo:color': '#cc0000' },
    ],
  ],
  {
    ...NO_PADDING,
    'draw:textarea-vertical-align': 'middle',
    'librevenge:wordart': 'textPlain',
    'librevenge:wordart-stroke-color': '#000000',
    'librevenge:wordart-stroke-width': '0.0104in',
  },
);
// Vertical text in a tall box, as Publisher's boxes for it are.
const down = frame(185, 250, 30, 200, ['Vertical'], { ...NO_PADDING, 'style:writing-mode': 'tb-rl' });
const up = frame(285, 250, 30, 200, ['Upwards'], { ...NO_PADDING, 'style:writing-mode': 'bt-lr' });

// Where each thing must draw its ink, in points: the WordArt across its whole box; vertical text
// in its box, taller than wide, from its top for top to bottom (the letters' tops to the right),
// from its bottom for bottom to top.
const CASES = [
  ['WordArt', [100, 100, 400, 160], (b) => b[2] - b[0] >= 285 && b[3] - b[1] >= 30],
  ['top to bottom', [185, 250, 215, 450], (b) => b[3] - b[1] > 2 * (b[2] - b[0]) && b[1] < 260 && b[2] > 205],
  ['bottom to top', [285, 250, 315, 450], (b) => b[3] - b[1] > 2 * (b[2] - b[0]) && b[3] > 440 && b[0] < 295],
];
const json = doc({ size: PAGE, items: [WORDART, down, up] });

// The ink inside a region of a raster of the page (points), back in points.
function inkIn(img, region) {
  const k = img.w / PAGE[0];
  const px = region.map((v, i) => Math.round(v * k) + (i < 2 ? -3 : 3));
  const b = h.inkBox(img, px);
  return b && b.map((v) => Math.round((v / k) * 10) / 10);
}

test('WordArt and vertical text', { skip, timeout: 300000 }, async (t) => {
  const tp = await h.openTestPage();
  t.after(() => tp.close());
  const { page } = tp;
  await h.show(page, json);

  await t.test('on screen, in the PDF and in the PNG', async () => {
    const shot = tp.file('screen.png');
    await page.locator('#pages .paper > svg').first().screenshot({ path: shot });
    await h.exportPdf(page, 'art.pdf');
    await h.exportPng(page, 'art.png', 0, 144);
    const rasters = [
      ['screen', h.imageRaster(shot)],
      ['PDF', h.pdfRaster(tp.file('art.pdf'), 1, 144)],
      ['PNG', h.imageRaster(tp.file('art.png'))],
    ];
    for (const [where, img] of rasters) {
      for (const [what, region, ok] of CASES) {
        const b = inkIn(img, region);
        assert.ok(b, `${what}, ${where}: no ink`);
        // Within its region (a point of anti-aliasing or outline aside).
        const inside =
          b[0] >= region[0] - 2 && b[1] >= region[1] - 2 && b[2] <= region[2] + 2 && b[3] <= region[3] + 2;
        assert.ok(inside && ok(b), `${what}, ${where}: ink at ${b}`);
      }
    }
    const words = h
      .pdfText(tp.file('art.pdf'))
      .split(/\s+/)
      .filter((w) => w);
    assert.deepEqual(words.sort(), ['Liberty', 'Upwards', 'Vertical']);
  });

  await t.test('the letters are filled in the fill colour and outlined in the PDF', async () => {
    // The middle of the "L" stem is red, its left edge is the outline.
    const img = h.pdfRaster(tp.file('art.pdf'), 1, 144);
    const b = inkIn(img, CASES[0][1]);
    const k = img.w / PAGE[0];
    const at = (x, y) => {
      const i = (Math.round(y * k) * img.w + Math.round(x * k)) * 3;
      return Array.from(img.data.subarray(i, i + 3));
    };
    const mid = (b[1] + b[3]) / 2;
    const red = [...Array(20).keys()]
      .map((i) => at(b[0] + 1 + i * 0.5, mid))
      .filter(([r, g, bl]) => r > 150 && g < 80 && bl < 80);
    assert.ok(red.length > 0, 'red letters');
    const [r0, g0] = at(b[0] + 0.2, mid);
    assert.ok(r0 < 120 && g0 < 120, `outline at the left edge: ${at(b[0] + 0.2, mid)}`);
  });
});

// The WordArt of a genuine document: poi_SampleNewsletter's "Liberty" (white letters outlined in
// black over a picture, in a box 96.4 pt by 34 pt at 306.1, 442.2) is text in the PDF, stretched
// across the box.
const NEWSLETTER = 'poi_SampleNewsletter.pub';
const tool = h.pub2jsonPath();
test(
  'poi_SampleNewsletter: its WordArt is text across its box in the PDF',
  { skip: skip || (!tool && 'dist/pub2json is not built') || corpus.needs(NEWSLETTER), timeout: 300000 },
  async (t) => {
    const tp = await h.openTestPage();
    t.after(() => tp.close());
    await h.show(tp.page, h.operationList(tool, corpus.corpusFile(NEWSLETTER)));
    await h.exportPdf(tp.page, 'newsletter.pdf');
    const words = h.pdfWords(tp.file('newsletter.pdf'))[0].filter((w) => w.word === 'Liberty');
    assert.equal(words.length, 1, 'one "Liberty" on page 1');
    const [w] = words;
    assert.ok(w.xMin >= 304 && w.xMax <= 405 && w.xMax - w.xMin >= 85, `across the box: ${w.xMin}–${w.xMax}`);
    assert.ok(w.yMin >= 436 && w.yMax <= 482, `in the box: ${w.yMin}–${w.yMax}`);
  },
);
