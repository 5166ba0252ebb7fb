'use strict';
// Small operation lists for the export tests, in the conversion module's format: pages of given
// sizes with text frames, shapes and pictures.
const zlib = require('zlib');

const A4 = [595.28, 841.89];

// pages: [{ size: [w, h], items: [ops...] }]
function doc(...pages) {
  const ops = [];
  for (const p of pages) {
    const [w, h] = p.size || A4;
    ops.push(['startPage', { 'svg:width': w + 'pt', 'svg:height': h + 'pt' }], ...(p.items || []).flat(), [
      'endPage',
    ]);
  }
  return JSON.stringify(ops);
}

// A text frame at x, y, w, h (points). paras: text or [text, paragraph props, span props] or
// [[text, span props], ...] for several spans in one paragraph.
function frame(x, y, w, h, paras, extra) {
  const ops = [
    [
      'startTextObject',
      { 'svg:x': x + 'pt', 'svg:y': y + 'pt', 'svg:width': w + 'pt', 'svg:height': h + 'pt', ...extra },
    ],
  ];
  for (const p of paras) {
    const [first, pstyle, span] = Array.isArray(p) ? p : [p];
    ops.push(['openParagraph', pstyle || {}]);
    const spans = Array.isArray(first) ? first : [[first, span]];
    for (const [text, sp] of spans) {
      ops.push(
        ['openSpan', { 'style:font-name': 'Arial', 'fo:font-size': '12pt', ...sp }],
        ['text', text],
        ['closeSpan'],
      );
    }
    ops.push(['closeParagraph']);
  }
  ops.push(['endTextObject']);
  return ops;
}

function rect(x, y, w, h, color) {
  return [
    ['setStyle', { 'draw:fill': 'solid', 'draw:fill-color': color, 'draw:stroke': 'none' }],
    [
      'drawRectangle',
      { 'svg:x': x + 'pt', 'svg:y': y + 'pt', 'svg:width': w + 'pt', 'svg:height': h + 'pt' },
    ],
  ];
}

// A 2 x 2 PNG picture, all pixels pure blue.
const BLUE_PNG =
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAD0lEQVR4nGNgYPgPRmAKABf2A/1+6zfzAAAAAElFTkSuQmCC';
// 8 x 8 with transparency: the left half green, opaque above and half transparent in the two
// bottom rows; the right half fully transparent.
const HALF_PNG =
  'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAYAAADED76LAAAAGUlEQVR4nGNgWMDwHw0zoOChoqABDZOmAABZH0Pp+DFNGwAAAABJRU5ErkJggg==';
function picture(x, y, w, h, data) {
  return [
    [
      'drawGraphicObject',
      {
        'librevenge:mime-type': 'image/png',
        'office:binary-data': data || BLUE_PNG,
        'svg:x': x + 'pt',
        'svg:y': y + 'pt',
        'svg:width': w + 'pt',
        'svg:height': h + 'pt',
      },
    ],
  ];
}

// A PNG file of the given colour type (0 grey, 2 RGB, 3 palette, 6 RGBA) from its samples (8 bits
// each), rows unfiltered; a palette picture's colours are `palette`, three bytes each.
function pngOf(w, h, colour, samples, palette) {
  const n = { 0: 1, 2: 3, 3: 1, 6: 4 }[colour];
  const rows = Buffer.alloc((w * n + 1) * h);
  for (let y = 0; y < h; y++)
    Buffer.from(samples.subarray(y * w * n, (y + 1) * w * n)).copy(rows, y * (w * n + 1) + 1);
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])));
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, colour, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    ...(palette ? [chunk('PLTE', Buffer.from(palette))] : []),
    chunk('IDAT', zlib.deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]).toString('base64');
}

module.exports = { A4, doc, frame, rect, picture, pngOf, BLUE_PNG, HALF_PNG };
