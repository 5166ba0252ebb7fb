'use strict';
// The PDF text writer's parts that need no browser, in node: the order of the direction pieces of
// a run, and the ToUnicode map and width array of a face.
const test = require('node:test');
const assert = require('node:assert/strict');
const T = require('../../web/app/pdf_text.js');

test('a run is cut into pieces of one direction, in the order the page shows them', () => {
  const cases = [
    ['abc', [['abc', false]]],
    ['שלום', [['שלום', true]]],
    // Numbers after right-to-left letters are shown before them, left to right themselves.
    [
      'שלום42',
      [
        ['42', false],
        ['שלום', true],
      ],
    ],
    [
      'מחיר:42.5',
      [
        ['42.5', false],
        ['מחיר:', true],
      ],
    ],
    // At the start of a run a number goes left to right, as does a Latin word before Hebrew.
    [
      '42שלום',
      [
        ['42', false],
        ['שלום', true],
      ],
    ],
    [
      'abcשלום',
      [
        ['abc', false],
        ['שלום', true],
      ],
    ],
    [
      'שלוםabc',
      [
        ['שלום', true],
        ['abc', false],
      ],
    ],
    // Punctuation and marks stay with the letters before them.
    ['سلام،', [['سلام،', true]]],
    ['(שלום)', [['(שלום)', true]]],
    [
      'العربية٣',
      [
        ['٣', false],
        ['العربية', true],
      ],
    ],
  ];
  for (const [text, want] of cases) {
    const got = T.directionPieces(text).map((p) => [text.slice(p.start, p.end), p.rtl]);
    assert.deepEqual(got, want, text);
  }
});

test('ToUnicode map and widths of a face', () => {
  const cmap = T.toUnicodeCMap(
    new Map([
      [0x12, 'ffi'],
      [3, 'a'],
      [0x1f3, '\u{1F311}'],
    ]),
  );
  assert.match(cmap, /3 beginbfchar\n<0003> <0061>\n<0012> <006600660069>\n<01F3> <D83CDF11>\nendbfchar/);
  assert.match(cmap, /begincodespacerange\n<0000> <FFFF>\nendcodespacerange/);
  // More than a hundred entries go in blocks of a hundred at most.
  const many = T.toUnicodeCMap(new Map(Array.from({ length: 150 }, (_, i) => [i + 1, 'x'])));
  assert.deepEqual(
    Array.from(many.matchAll(/(\d+) beginbfchar/g), (m) => +m[1]),
    [100, 50],
  );
  assert.equal(
    T.widthArray(
      new Map([
        [0, 0],
        [3, 278],
        [4, 556],
        [9, 1000],
      ]),
    ),
    '[0 [0] 3 [278 556] 9 [1000]]',
  );
});

test('subset tags are six capitals, the same for the same face and glyphs', () => {
  const a = T.subsetTag('sans-R', [0, 3, 4]);
  assert.match(a, /^[A-Z]{6}$/);
  assert.equal(T.subsetTag('sans-R', [0, 3, 4]), a);
  assert.notEqual(T.subsetTag('sans-B', [0, 3, 4]), a);
  assert.notEqual(T.subsetTag('sans-R', [0, 3, 5]), a);
});
