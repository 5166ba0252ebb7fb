'use strict';
// Small operation lists for the export tests, in the conversion module's format: pages of given
// sizes with text frames, shapes and pictures.

const A4 = [595.28, 841.89];

// pages: [{ size: [w, h], items: [ops...] }]
function doc(...pages) {
  const ops = [];
  for (const p of pages) {
    const [w, h] = p.size || A4;
    ops.push(['startPage', { 'svg:width': w + 'pt', 'svg:height': h + 'pt' }], ...(p.items || []).flat(), ['endPage']);
  }
  return JSON.stringify(ops);
}

// A text frame at x, y, w, h (points). paras: text or [text, paragraph props, span props] or
// [[text, span props], ...] for several spans in one paragraph.
function frame(x, y, w, h, paras, extra) {
  const ops = [['startTextObject', { 'svg:x': x + 'pt', 'svg:y': y + 'pt', 'svg:width': w + 'pt', 'svg:height': h + 'pt', ...extra }]];
  for (const p of paras) {
    const [first, pstyle, span] = Array.isArray(p) ? p : [p];
    ops.push(['openParagraph', pstyle || {}]);
    const spans = Array.isArray(first) ? first : [[first, span]];
    for (const [text, sp] of spans) {
      ops.push(['openSpan', { 'style:font-name': 'Arial', 'fo:font-size': '12pt', ...sp }], ['text', text], ['closeSpan']);
    }
    ops.push(['closeParagraph']);
  }
  ops.push(['endTextObject']);
  return ops;
}

function rect(x, y, w, h, color) {
  return [['setStyle', { 'draw:fill': 'solid', 'draw:fill-color': color, 'draw:stroke': 'none' }],
    ['drawRectangle', { 'svg:x': x + 'pt', 'svg:y': y + 'pt', 'svg:width': w + 'pt', 'svg:height': h + 'pt' }]];
}

// A 2 x 2 PNG picture, all pixels pure blue.
const BLUE_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAD0lEQVR4nGNgYPgPRmAKABf2A/1+6zfzAAAAAElFTkSuQmCC';
// 8 x 8 with transparency: the left half green, opaque above and half transparent in the two
// bottom rows; the right half fully transparent.
const HALF_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAYAAADED76LAAAAGUlEQVR4nGNgWMDwHw0zoOChoqABDZOmAABZH0Pp+DFNGwAAAABJRU5ErkJggg==';
function picture(x, y, w, h, data) {
  return [['drawGraphicObject', { 'librevenge:mime-type': 'image/png', 'office:binary-data': data || BLUE_PNG,
    'svg:x': x + 'pt', 'svg:y': y + 'pt', 'svg:width': w + 'pt', 'svg:height': h + 'pt' }]];
}

module.exports = { A4, doc, frame, rect, picture, BLUE_PNG, HALF_PNG };
