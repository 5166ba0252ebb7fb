'use strict';
// The fidelity scores on small made-up pages: what they must give for the cases that the measure
// exists to tell apart.
const test = require('node:test');
const assert = require('node:assert/strict');
const { inkScore, textLocated } = require('./score');

// A white 60 x 40 image with the given rectangles [x, y, w, h, [r, g, b]] filled.
function image(rects = []) {
  const w = 60;
  const h = 40;
  const data = new Uint8Array(w * h * 3).fill(255);
  for (const [rx, ry, rw, rh, colour] of rects) {
    for (let y = ry; y < ry + rh; y++) {
      for (let x = rx; x < rx + rw; x++) data.set(colour, (y * w + x) * 3);
    }
  }
  return { w, h, data };
}

const BLACK = [0, 0, 0];
const BLUE = [20, 40, 160];
// Text-like strokes: thin lines at several places, and a block.
const page = (dx = 0, dy = 0, colour = BLACK) =>
  image([
    [5 + dx, 5 + dy, 30, 1, colour],
    [5 + dx, 9 + dy, 1, 12, colour],
    [40 + dx, 20 + dy, 12, 10, BLUE],
  ]);

test('ink score: agreement of the ink, not of the paper', () => {
  const cases = [
    ['identical pages', page(), page(), 1, 1],
    ['a page shifted by one pixel', page(), page(1, 0), 1, 1],
    ['a page shifted diagonally by one pixel', page(), page(1, 1), 1, 1],
    ['a blank page against a full one', image(), image([[0, 0, 60, 40, BLUE]]), 0, 0],
    ['a blank page against strokes', page(), image(), 0, 0],
    ['the strokes in another colour (the block agrees)', page(), page(0, 0, [200, 30, 30]), 0.7, 0.8],
    ['a line moved by three pixels', image([[5, 5, 30, 1, BLACK]]), image([[5, 8, 30, 1, BLACK]]), 0, 0],
  ];
  for (const [what, a, b, lo, hi] of cases) {
    const s = inkScore(a, b);
    assert.ok(s >= lo - 1e-9 && s <= hi + 1e-9, `${what}: ${s} not in [${lo}, ${hi}]`);
    assert.equal(inkScore(b, a), s, `${what}: the score is symmetric`);
  }
  assert.equal(inkScore(image(), image()), null, 'two blank pages have no score');
  assert.throws(() => inkScore(image(), { w: 10, h: 10, data: new Uint8Array(300) }), /sizes differ/);
});

const word = (text, x, y) => ({ word: text, xMin: x, yMin: y, xMax: x + 30, yMax: y + 10 });

test('text located: the reference words that we have near the same place', () => {
  const ref = [word('Bonjour', 100, 100), word('le', 140, 100), word('monde', 100, 300), word('ﬁn', 10, 10)];
  const cases = [
    ['the same words at the same places', ref, {}, 1],
    ['a ligature written as letters', [...ref.slice(0, 3), word('fin', 10, 10)], {}, 1],
    ['every word 30 pt lower', ref.map((w) => word(w.word, w.xMin, w.yMin + 30)), {}, 1],
    ['one word 40 pt away', [...ref.slice(0, 3), word('ﬁn', 50, 10)], {}, 0.75],
    ['the nearest of two occurrences', [...ref.slice(0, 3), word('ﬁn', 400, 10), word('ﬁn', 12, 10)], {}, 1],
    ['no words', [], {}, 0],
    [
      'a page drawn at half size, scaled up',
      ref.map((w) => word(w.word, w.xMin / 2 - 7.5, w.yMin / 2 - 2.5)),
      { scale: [2, 2] },
      1,
    ],
  ];
  for (const [what, ours, options, want] of cases) {
    assert.equal(textLocated(ref, ours, options), want, what);
  }
  assert.equal(textLocated([], ref), null, 'a reference page without words has no score');
});
