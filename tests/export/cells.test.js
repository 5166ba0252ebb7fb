'use strict';
// Table cells' fills and lines on screen, in the PDF and in the PNG: the pixels at their places,
// read back with poppler-utils and ImageMagick.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { doc } = require('./fixtures');

const skip = h.webReady() ? false : 'dist/web is not built (run make)';

const YELLOW = [255, 204, 0];
const RED = [255, 0, 0];
const BLUE = [0, 0, 255];
const WHITE = [255, 255, 255];

// Two rows of two 100 x 50 pt cells at (50, 50): the top left one yellow with a 4 pt red line
// below, the top right one with a 4 pt blue line on its left, on the edge the two share. The
// bottom row has neither fill nor lines.
function fixture() {
  const cell = (props) => [['openTableCell', props], ['closeTableCell']];
  return doc({
    size: [300, 200],
    items: [
      [
        [
          'startTableObject',
          {
            'svg:x': '50pt',
            'svg:y': '50pt',
            'svg:width': '200pt',
            'svg:height': '100pt',
            'librevenge:table-columns': [
              { 'style:column-width': '100pt' },
              { 'style:column-width': '100pt' },
            ],
          },
        ],
        ['openTableRow', { 'librevenge:row-height': '50pt' }],
        ...cell({ 'fo:background-color': '#ffcc00', 'fo:border-bottom': '4pt solid #ff0000' }),
        ...cell({ 'fo:border-left': '4pt solid #0000ff' }),
        ['closeTableRow'],
        ['openTableRow', { 'librevenge:row-height': '50pt' }],
        ...cell({}),
        ...cell({}),
        ['closeTableRow'],
        ['endTableObject'],
      ],
    ],
  });
}

// What the page shows where: [x, y, colour, what].
const EXPECTED = [
  [80, 70, YELLOW, 'the fill of a cell'],
  [200, 70, WHITE, 'a cell without fill'],
  [80, 100, RED, 'a line below a cell'],
  [150, 70, BLUE, 'a line on an edge that two cells share'],
  [150, 125, WHITE, 'no line where neither cell has one'],
];

// The colour of a raster at a point of the page (points), at 96 pixels per inch.
function colourAt(img, x, y) {
  const k = 96 / 72;
  const i = (Math.round(y * k) * img.w + Math.round(x * k)) * 3;
  return Array.from(img.data.subarray(i, i + 3));
}

function assertColours(img) {
  for (const [x, y, want, what] of EXPECTED) {
    const got = colourAt(img, x, y);
    assert.ok(
      got.every((v, i) => Math.abs(v - want[i]) <= 12),
      `${what}: ${got} instead of ${want}`,
    );
  }
}

test('table cell fills and lines are not lost in the PDF and the PNG', { skip, timeout: 300000 }, async (t) => {
  const tp = await h.openTestPage();
  t.after(() => tp.close());
  const { page } = tp;
  await h.show(page, fixture());
  const file = tp.file('screen.png');
  await page.locator('#pages .paper > svg').first().screenshot({ path: file });
  const screen = h.imageRaster(file);

  await t.test('screen', () => assertColours(screen));

  await t.test('PDF', async () => {
    await h.exportPdf(page, 'cells.pdf');
    const img = h.pdfRaster(tp.file('cells.pdf'), 1, 96, [screen.w, screen.h]);
    assertColours(img);
    const score = h.agreement(img, screen);
    assert.ok(score > 0.98, 'agreement with the screen ' + score);
  });

  await t.test('PNG', async () => {
    await h.exportPng(page, 'cells.png', 0, 96);
    assertColours(h.imageRaster(tp.file('cells.png')));
  });
});
