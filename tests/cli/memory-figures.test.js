'use strict';
// The memory figures of `make bench-cli` from memory-browser.js's log: a run replaces its pages,
// and the page started ahead of the one it replaces takes its start level while that one still
// converts, so their lines interleave. Each after-close level must be set against its own page's
// start (the figures were once set against the last start seen, another page's).
const test = require('node:test');
const assert = require('node:assert/strict');
const { summarise } = require('./memory-browser');

const MiB = 1024 * 1024;
const line = (kind, page, pss, own) => `${kind} ${page} ${pss * MiB} ${own * MiB}`;

test('memory figures: each page against its own start, and against its first document', () => {
  const lines = [
    line('start', 10, 300, 100),
    line('closed', 10, 360, 130),
    line('closed', 10, 390, 143),
    // The next page starts while the first one converts its last file.
    line('start', 20, 200, 100),
    line('closed', 10, 330, 156),
    line('closed', 20, 330, 110),
    line('closed', 20, 300, 121),
    'a line of another kind',
  ];
  const own = summarise(lines, 'own');
  assert.equal(own.pages, 2);
  assert.equal(own.start, 100 * MiB);
  assert.equal(own.closed, 5);
  assert.deepEqual(
    own.ratios.map((r) => Math.round(r * 100)),
    [110, 121, 130, 143, 156],
  );
  // From a page's second document on, against its level after its first.
  assert.deepEqual(
    own.warm.map((r) => Math.round(r * 1000)),
    [1100, 1100, 1200],
  );
  const whole = summarise(lines, 'pss');
  assert.deepEqual(
    whole.ratios.map((r) => Math.round(r * 100)),
    [110, 120, 130, 150, 165],
  );
});
