'use strict';
// The page builder with a document's own font families: a name the document's fonts cover gets
// its family first in the stack, for that document only; characters that its face lacks go to
// the bundled family.
const test = require('node:test');
const assert = require('node:assert/strict');
const R = require('../../web/app/render.js');

const spanFamily = (name) => {
  const ops = [
    ['startPage', { 'svg:width': '100pt', 'svg:height': '100pt' }],
    ['startTextObject', { 'svg:x': '0pt', 'svg:y': '0pt', 'svg:width': '100pt', 'svg:height': '50pt' }],
    ['openParagraph', {}],
    ['openSpan', { 'style:font-name': name }],
    ['text', 'Ab'],
    ['closeSpan'],
    ['closeParagraph'],
    ['endTextObject'],
    ['endPage'],
  ];
  const m = /<span style="font-family:([^;"]*)/.exec(R.renderPages(ops)[0].svg);
  return m && m[1].replace(/&#39;|&apos;/g, "'");
};

test('a document family stands first for its document only, the bundled family behind it', (t) => {
  t.after(() => R.setDocumentFonts([]));
  R.setDocumentFonts([
    { key: 'doc3', name: 'Bauhaus 93', base: 'sans', faces: { R: {} }, ranges: [0x41, 0x5a] },
  ]);
  assert.deepEqual(R.fontInfo('Bauhaus 93'), { doc: 'doc3', fam: 'sans' });
  assert.deepEqual(R.fontInfo(' Bauhaus 93 '), { doc: 'doc3', fam: 'sans' });
  assert.equal(spanFamily('Bauhaus 93'), "'fv-doc3', 'fv-sans', 'fv-fallback', sans-serif");
  assert.equal(spanFamily('Arial'), "'fv-sans', 'fv-fallback', sans-serif");
  // Its cmap's characters are its own; the others are the bundled family's (or none in node,
  // without coverage data: the span's family).
  assert.equal(R.faceFor('doc3', 0x41), 'doc3-R');
  assert.equal(R.faceFor('doc3', 0x41, 'B'), 'doc3-B');
  assert.equal(R.faceFor('doc3', 0x20), 'doc3-R');
  assert.equal(R.faceFor('doc3', 0x61), 'sans-R');
  assert.equal(R.faceFor('sans', 0x41), 'sans-R');

  // The next document, without that font: the name is the bundled family's again, although the
  // classification itself is cached for the window.
  R.setDocumentFonts([], ['doc3']);
  assert.deepEqual(R.fontInfo('Bauhaus 93'), { fam: 'sans' });
  assert.equal(spanFamily('Bauhaus 93'), "'fv-sans', 'fv-fallback', sans-serif");
  // The pages still shown keep their family until they are replaced.
  assert.equal(R.docFamily('doc3').base, 'sans');
  R.setDocumentFonts([]);
  assert.equal(R.docFamily('doc3'), null);
});
