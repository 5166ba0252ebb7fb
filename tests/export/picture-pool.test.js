'use strict';
// The PDF writer's picture pool in Chromium: pictures are prepared in up to four workers shared by
// every export of the window, with a bound on the pixels held at once. Two exports at once, each
// with more pixels than the bound, must both finish and each get its own pictures, read back from
// both files with pdfimages.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('child_process');
const h = require('./harness');
const { doc, picture, pngOf } = require('./fixtures');

const skip = h.webReady() ? false : 'dist/web is not built (run make)';

// Opaque grey pictures: the big one alone is over the bound of 48 Mi pixels (that of the picture
// decoded, before it is made smaller), so the small ones wait for room while it is prepared. Every picture has a size of its own, by which it is
// recognised in the PDF.
const grey = (w, hh, level) => ({ w, h: hh, level });
const A = [grey(7000, 7200, 40), grey(64, 48, 60), grey(65, 48, 80), grey(66, 48, 100)];
const B = [grey(7200, 7000, 200), grey(48, 64, 180), grey(48, 65, 160), grey(48, 66, 140)];
const page = (pictures) => ({
  size: [300, 300],
  items: pictures.map((p, i) =>
    picture(10 + 70 * i, 10, 60, 60, pngOf(p.w, p.h, 0, new Uint8Array(p.w * p.h).fill(p.level))),
  ),
});

// The pictures of a PDF as pdfimages lists them: [width, height, colour], sorted.
function pdfPictures(file) {
  return execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' })
    .split('\n')
    .slice(2)
    .filter(Boolean)
    .map((l) => l.trim().split(/\s+/))
    .map((f) => [+f[3], +f[4], f[5]])
    .sort((a, b) => a[0] - b[0] || a[1] - b[1]);
}
// Each picture is placed at 60 pt: the large ones are written at 300 pixels per inch there.
const written = (side) => Math.min(side, Math.ceil((60 * 300) / 72));
const expected = (pictures) =>
  pictures.map((p) => [written(p.w), written(p.h), 'gray']).sort((a, b) => a[0] - b[0] || a[1] - b[1]);

test('two PDF exports at once each get their own pictures', { skip, timeout: 180000 }, async (t) => {
  const tp = await h.openTestPage();
  t.after(() => tp.close());
  // The pool has as many workers as the machine allows, up to four: four here, whatever the
  // machine, so that several pictures of one export wait for room at the same time.
  await tp.page.evaluate(() => Object.defineProperty(navigator, 'hardwareConcurrency', { value: 8 }));
  // Both documents side by side on the test page: the first page is one, the second the other.
  await h.show(tp.page, doc(page(A), page(B)), 0.25);
  const res = await tp.page.evaluate(async () => {
    const [a, b] = document.querySelectorAll('#pages .paper > svg');
    const timeout = new Promise((resolve) => setTimeout(() => resolve('timeout'), 60000));
    const both = Promise.all([FolExport.toPdf([a]), FolExport.toPdf([b])]).then(async ([pa, pb]) => [
      await keep(pa, 'a.pdf'),
      await keep(pb, 'b.pdf'),
    ]);
    return Promise.race([both, timeout]);
  });
  assert.notEqual(
    res,
    'timeout',
    'the two exports did not finish within a minute: pictures waiting for room were never let in',
  );
  assert.deepEqual(pdfPictures(tp.file('a.pdf')), expected(A), 'the pictures of the first export');
  assert.deepEqual(pdfPictures(tp.file('b.pdf')), expected(B), 'the pictures of the second export');
  assert.deepEqual(tp.problems, [], 'no page error, no CSP report');
});
