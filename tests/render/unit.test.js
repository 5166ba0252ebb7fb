'use strict';
// The page builder in node: operation lists in, SVG text out.
const test = require('node:test');
const assert = require('node:assert/strict');
const R = require('../../web/app/render.js');

const SVG_HEAD = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"';

// One page holding the given operations.
function page(ops, size) {
  return [['startPage', size || {}], ...ops, ['endPage']];
}
function svgOf(ops, size) {
  const pages = R.renderPages(page(ops, size));
  assert.equal(pages.length, 1);
  return pages[0].svg;
}
// The body of a page: what follows the background rectangle.
function bodyOf(ops) {
  const svg = svgOf(ops);
  return svg.slice(svg.indexOf('fill="#ffffff"/>\n') + 17, -'</svg>'.length);
}
const frame = (props, ...content) => [['startTextObject', props || {}], ...content, ['endTextObject']];
const para = (text, span, p) => [
  ['openParagraph', p || {}],
  ['openSpan', span || {}],
  ['text', text],
  ['closeSpan'],
  ['closeParagraph'],
];
const rectOps = (x, y, w, h) => [
  [
    'drawPolygon',
    {
      'svg:points': [
        [x, y],
        [x + w, y],
        [x + w, y + h],
        [x, y + h],
      ].map(([a, b]) => ({ 'svg:x': a + 'pt', 'svg:y': b + 'pt' })),
    },
  ],
];
const PNG =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

test('values: pt, num, isPct, r, esc', () => {
  const cases = [
    [R.pt('1in'), 72],
    [R.pt('12pt'), 12],
    [R.pt('50%', 7), 7],
    [R.pt('2'), 144],
    [R.pt('3*', 5), 5],
    [R.pt(undefined, 9), 9],
    [R.pt(' -0.5in '), -36],
    [R.pt('1e3pt', 4), 4],
    [R.pt('+1in', 4), 4],
    [R.pt('2cm', 4), 4],
    [R.num('0.0000', 100), 100],
    [R.num('3.0000'), 3],
    [R.num('abc', 6), 6],
    [R.num(null, 2), 2],
    [R.num('-90.0000in'), -90],
    [R.isPct(' 50% '), true],
    [R.isPct('50'), false],
    [R.isPct(50), false],
    [R.r(595.2744), 595.274],
    [R.r(841.8888), 841.889],
    [R.r(0.0005), 0.001],
    [R.r(-0.0001), 0],
    [R.esc('a&b<c>"d\''), "a&amp;b&lt;c&gt;&quot;d'"],
  ];
  cases.forEach(([got, want], i) => assert.equal(got, want, 'case ' + i));
});

test('pages: sizes, empty pages, pages without start or end', () => {
  const [letter] = R.renderPages(page([]));
  assert.equal(letter.width, 612);
  assert.equal(letter.height, 792);
  assert.equal(
    letter.svg,
    SVG_HEAD +
      ' width="612pt" height="792pt" viewBox="0 0 612 792"><defs></defs>' +
      '<rect width="100%" height="100%" fill="#ffffff"/>\n</svg>',
  );
  const [a4] = R.renderPages(page([], { 'svg:width': '8.2677in', 'svg:height': '11.6929in' }));
  assert.ok(Math.abs(a4.width - 595.2744) < 1e-9 && Math.abs(a4.height - 841.8888) < 1e-9);
  assert.ok(
    a4.svg.startsWith(SVG_HEAD + ' width="595.274pt" height="841.889pt" viewBox="0 0 595.274 841.889">'),
  );
  assert.deepEqual(
    R.renderPages([
      ['setStyle', {}],
      ['drawRectangle', {}],
    ]),
    [],
  );
  assert.deepEqual(
    R.renderPages([
      ['startPage', {}],
      ['drawRectangle', {}],
    ]),
    [],
    'no endPage, no record',
  );
  assert.deepEqual(R.renderPages('nonsense'), []);
  // A shape between two pages is on neither; odd operations are skipped.
  const two = R.renderPages([
    ...page([]),
    ['setStyle', { 'draw:fill': 'solid' }],
    ['drawRectangle', {}],
    42,
    ['nonsense'],
    ...page([]),
  ]);
  assert.equal(two.length, 2);
  assert.ok(two.every((p) => !p.svg.includes('<rect x=')));
});

test('ids run across the pages of one call', () => {
  const grad = [
    ['setStyle', { 'draw:fill': 'gradient' }],
    ['drawRectangle', {}],
  ];
  const pages = R.renderPages([...page(grad), ...page(grad)]);
  assert.match(pages[0].svg, /<linearGradient id="g1"/);
  assert.match(pages[1].svg, /<linearGradient id="g2"/);
  assert.match(pages[1].svg, /fill="url\(#g2\)"/);
});

test('shapes, outlines and fills', () => {
  const cases = [
    [
      'rectangle with a missing outline width',
      [
        ['setStyle', { 'draw:fill': 'solid', 'draw:stroke': 'solid' }],
        ['drawRectangle', { 'svg:x': '1in', 'svg:y': '0.5in', 'svg:width': '2in', 'svg:height': '1in' }],
      ],
      '<rect x="72" y="36" width="144" height="72" rx="0" ry="0" fill="#ffffff" stroke="#000000" stroke-width="0.75"/>',
    ],
    [
      'hairline outline is drawn 0.25 wide; opacity, rule, caps',
      [
        [
          'setStyle',
          {
            'draw:fill': 'solid',
            'draw:fill-color': '#102030',
            'draw:opacity': '20.0000%',
            'svg:fill-rule': 'evenodd',
            'draw:stroke': 'solid',
            'svg:stroke-width': '0.0000in',
            'svg:stroke-color': '#ff0000',
            'svg:stroke-opacity': '50%',
            'svg:stroke-linecap': 'round',
            'svg:stroke-linejoin': 'bevel',
          },
        ],
        ['drawRectangle', {}],
      ],
      '<rect x="0" y="0" width="0" height="0" rx="0" ry="0" fill="#102030" fill-opacity="0.2" fill-rule="evenodd" stroke="#ff0000" stroke-width="0.25" stroke-opacity="0.5" stroke-linecap="round" stroke-linejoin="bevel"/>',
    ],
    [
      'dashed 2 pt outline without dash properties',
      [
        ['setStyle', { 'draw:stroke': 'dash', 'svg:stroke-width': '2pt' }],
        [
          'drawPolyline',
          {
            'svg:points': [
              { 'svg:x': '0in', 'svg:y': '0in' },
              { 'svg:x': '1in', 'svg:y': '0in' },
            ],
          },
        ],
      ],
      '<polyline points="0,0 72,0" fill="none" stroke="#000000" stroke-width="2" stroke-dasharray="6 4"/>',
    ],
    [
      'dash with its own lengths',
      [
        ['setStyle', { 'draw:stroke': 'dash', 'draw:dots1-length': '5pt', 'draw:distance': '0pt' }],
        ['drawPolyline', { 'svg:points': [{ 'svg:x': '0in', 'svg:y': '0in' }] }],
      ],
      '<polyline points="0,0" fill="none" stroke="#000000" stroke-width="0.75" stroke-dasharray="5 2"/>',
    ],
    [
      'two-point polygon is an unfilled line',
      [
        ['setStyle', { 'draw:fill': 'solid', 'draw:stroke': 'none' }],
        [
          'drawPolygon',
          {
            'svg:points': [
              { 'svg:x': '0in', 'svg:y': '0in' },
              { 'svg:x': '1in', 'svg:y': '1in' },
            ],
          },
        ],
      ],
      '<polyline points="0,0 72,72" fill="none" stroke="none"/>',
    ],
    [
      'polygon with three points',
      [
        ['setStyle', { 'draw:fill': 'solid', 'draw:fill-color': '#00ff00' }],
        [
          'drawPolygon',
          {
            'svg:points': [
              { 'svg:x': '0in', 'svg:y': '0in' },
              { 'svg:x': '1in', 'svg:y': '0in' },
              { 'svg:x': '0.0001in', 'svg:y': '1.00001in' },
            ],
          },
        ],
      ],
      '<polygon points="0,0 72,0 0.007,72.001" fill="#00ff00" stroke="none"/>',
    ],
    [
      'rotated ellipse',
      [
        ['setStyle', {}],
        [
          'drawEllipse',
          {
            'svg:cx': '1in',
            'svg:cy': '2in',
            'svg:rx': '0.5in',
            'svg:ry': '0.25in',
            'librevenge:rotate': '30.0000',
          },
        ],
      ],
      '<ellipse cx="72" cy="144" rx="36" ry="18" transform="rotate(-30 72 144)" fill="none" stroke="none"/>',
    ],
    [
      'open path in a solid style is filled; every action',
      [
        ['setStyle', { 'draw:fill': 'solid' }],
        [
          'drawPath',
          {
            'svg:d': [
              { 'librevenge:path-action': 'M', 'svg:x': '0in', 'svg:y': '0in' },
              { 'librevenge:path-action': 'L', 'svg:x': '1in', 'svg:y': '0in' },
              { 'librevenge:path-action': 'H', 'svg:x': '2in' },
              { 'librevenge:path-action': 'V', 'svg:y': '1in' },
              {
                'librevenge:path-action': 'C',
                'svg:x1': '1pt',
                'svg:y1': '2pt',
                'svg:x2': '3pt',
                'svg:y2': '4pt',
                'svg:x': '5pt',
                'svg:y': '6pt',
              },
              {
                'librevenge:path-action': 'S',
                'svg:x2': '3pt',
                'svg:y2': '4pt',
                'svg:x': '5pt',
                'svg:y': '6pt',
              },
              {
                'librevenge:path-action': 'Q',
                'svg:x1': '1pt',
                'svg:y1': '2pt',
                'svg:x': '5pt',
                'svg:y': '6pt',
              },
              { 'librevenge:path-action': 'T', 'svg:x': '5pt', 'svg:y': '6pt' },
              {
                'librevenge:path-action': 'A',
                'svg:rx': '1in',
                'svg:ry': '0.5in',
                'librevenge:rotate': '15.5',
                'librevenge:large-arc': 'true',
                'librevenge:sweep': '0',
                'svg:x': '7pt',
                'svg:y': '8pt',
              },
              { 'librevenge:path-action': 'l', 'svg:x': '9in', 'svg:y': '9in' },
            ],
          },
        ],
      ],
      '<path d="M0 0 L72 0 H144 V72 C1 2 3 4 5 6 S3 4 5 6 Q1 2 5 6 T5 6 A72 36 15.5 1 0 7 8" fill="#ffffff" stroke="none"/>',
    ],
    [
      'closed path in an unfilled style',
      [
        ['setStyle', { 'draw:fill': 'none', 'draw:stroke': 'solid' }],
        [
          'drawPath',
          {
            'svg:d': [
              { 'librevenge:path-action': 'M', 'svg:x': '0in', 'svg:y': '0in' },
              { 'librevenge:path-action': 'Z' },
            ],
          },
        ],
      ],
      '<path d="M0 0 Z" fill="none" stroke="#000000" stroke-width="0.75"/>',
    ],
    [
      'hatching falls back to its colour',
      [
        ['setStyle', { 'draw:fill': 'hatch', 'draw:fill-color': '#abcdef', 'draw:opacity': '50%' }],
        ['drawRectangle', {}],
      ],
      '<rect x="0" y="0" width="0" height="0" rx="0" ry="0" fill="#abcdef" stroke="none"/>',
    ],
    [
      'a colour that is no colour gives the default',
      [
        ['setStyle', { 'draw:fill': 'solid', 'draw:fill-color': '"><script>' }],
        ['drawRectangle', {}],
      ],
      '<rect x="0" y="0" width="0" height="0" rx="0" ry="0" fill="#ffffff" stroke="none"/>',
    ],
  ];
  for (const [name, ops, want] of cases) assert.equal(bodyOf(ops), want, name);
  assert.equal(
    bodyOf([
      ['drawPolygon', { 'svg:points': [] }],
      ['drawPath', { 'svg:d': [{ 'librevenge:path-action': 'x' }] }],
    ]),
    '',
    'nothing drawn',
  );
});

test('gradients', () => {
  const grad = (style) =>
    svgOf([
      ['setStyle', { 'draw:fill': 'gradient', ...style }],
      ['drawRectangle', {}],
    ]);
  assert.match(
    grad({ 'draw:angle': '90' }),
    /<linearGradient id="g1" gradientTransform="rotate\(0 \.5 \.5\)">/,
  );
  assert.match(grad({ 'draw:angle': '0.0000' }), /gradientTransform="rotate\(90 \.5 \.5\)"/);
  assert.ok(
    grad({ 'draw:start-color': '#111111', 'draw:end-color': '#222222' }).includes(
      '<stop offset="0" stop-color="#111111"/><stop offset="1" stop-color="#222222"/></linearGradient>',
    ),
  );
  assert.ok(
    grad({ 'draw:fill-color': '#333333' }).includes(
      '<stop offset="0" stop-color="#333333"/><stop offset="1" stop-color="#000"/>',
    ),
  );
  const radial = grad({
    'draw:style': 'radial',
    'svg:radialGradient': [
      { 'svg:offset': '0%', 'svg:stop-color': '#ff0000', 'svg:stop-opacity': '50%' },
      { 'svg:offset': '1', 'svg:stop-color': '#00ff00' },
    ],
  });
  assert.ok(
    radial.includes(
      '<defs><radialGradient id="g1"><stop offset="0" stop-color="#ff0000" stop-opacity="0.5"/>' +
        '<stop offset="1" stop-color="#00ff00" stop-opacity="1"/></radialGradient></defs>',
    ),
    radial,
  );
  assert.match(
    grad({ 'draw:opacity': '40%', 'svg:fill-rule': 'nonzero' }),
    /fill="url\(#g1\)" fill-opacity="0.4" fill-rule="nonzero"/,
  );
});

test('shadows lie under their shape in the shadow colour', () => {
  const body = bodyOf([
    ['setStyle', { 'draw:fill': 'none', 'draw:stroke': 'none', 'draw:shadow': 'visible' }],
    ['drawRectangle', {}],
  ]);
  assert.equal(
    body,
    '<g transform="translate(2 2)" opacity="1"><rect x="0" y="0" width="0" height="0" rx="0" ry="0" fill="#808080" stroke="#808080"/></g>' +
      '<rect x="0" y="0" width="0" height="0" rx="0" ry="0" fill="none" stroke="none"/>',
  );
  const styled = bodyOf([
    [
      'setStyle',
      {
        'draw:fill': 'solid',
        'draw:fill-opacity': '1',
        'draw:stroke': 'solid',
        'draw:shadow': 'visible',
        'draw:shadow-offset-x': '0.1in',
        'draw:shadow-offset-y': '-3pt',
        'draw:shadow-color': '#123456',
        'draw:shadow-opacity': '25%',
      },
    ],
    ['drawEllipse', {}],
  ]);
  assert.ok(
    styled.startsWith(
      '<g transform="translate(7.2 -3)" opacity="0.25"><ellipse cx="0" cy="0" rx="0" ry="0" fill="#123456" stroke="#123456" stroke-width="0.75"/></g><ellipse',
    ),
    styled,
  );
});

// A picture's alternative text ("svg:desc" of its fill) names the shape for screen readers; its
// shadow is no second image, and a shape without a picture takes no name.
test('alternative text of a picture: an image with its name, once', () => {
  const pic = (style) => [
    [
      'setStyle',
      {
        'draw:fill': 'bitmap',
        'librevenge:mime-type': 'image/png',
        'draw:fill-image': PNG,
        'svg:desc': 'Un « cargo » & son pont',
        ...style,
      },
    ],
    ...rectOps(0, 0, 10, 10),
  ];
  const named = / role="img" aria-label="Un « cargo » &amp; son pont"/g;
  assert.equal((bodyOf(pic({})).match(named) || []).length, 1);
  assert.equal((bodyOf(pic({ 'draw:shadow': 'visible' })).match(named) || []).length, 1, 'with a shadow');
  assert.doesNotMatch(bodyOf(pic({ 'draw:fill': 'solid' })), /aria-label/, 'no picture');
  assert.doesNotMatch(bodyOf(pic({ 'svg:desc': ' ' })), /aria-label/, 'blank text');
});

test('the picture cache holds the pictures of the last document rendered', () => {
  const pic = (b64) =>
    page([
      ['setStyle', { 'draw:fill': 'bitmap', 'librevenge:mime-type': 'image/png', 'draw:fill-image': b64 }],
      ...rectOps(0, 0, 10, 10),
    ]);
  const docs = Array.from({ length: 5 }, (_, i) =>
    pic(PNG.slice(0, 20) + 'A'.repeat(i * 4 + 4) + PNG.slice(20)),
  );
  for (const doc of docs) R.renderPages(doc);
  const last = docs[docs.length - 1][1][1]['draw:fill-image'];
  assert.deepEqual(
    [...R.pictureCache.values()],
    ['data:image/png;base64,' + last],
    'only the last document’s picture is kept',
  );
  // A re-render of the open document finds its pictures, and one document's pictures stay together.
  const both = [...pic(PNG), ...docs[0]];
  R.renderPages(both);
  const kept = new Map(R.pictureCache);
  assert.equal(kept.size, 2);
  R.renderPages(both);
  assert.deepEqual(new Map(R.pictureCache), kept);
  // Pictures looked up outside a rendering stay until the next one.
  R.imageUrl('image/jpeg', PNG);
  assert.equal(R.pictureCache.size, 3);
  R.renderPages('not a list');
  assert.equal(R.pictureCache.size, 3, 'nothing rendered, nothing dropped');
  R.releasePictures();
  assert.equal(R.pictureCache.size, 0, 'a closed document’s pictures are let go');
});

// A cropped picture: the pattern places the whole picture so that the shape shows the part
// that is kept (REG-TST2's photograph loses 44 % at the top and 33 % at the bottom).
test('picture crop', () => {
  const cropped = (crop) =>
    svgOf([
      [
        'setStyle',
        {
          'draw:fill': 'bitmap',
          'librevenge:mime-type': 'image/png',
          'draw:fill-image': PNG,
          'style:repeat': 'stretch',
          ...Object.fromEntries(Object.entries(crop).map(([k, v]) => ['librevenge:crop-' + k, v])),
        },
      ],
      ...rectOps(0, 0, 10, 10),
    ]);
  const image = (svg) => /<image href="[^"]*" ([^/]*) preserveAspectRatio="none"\/>/.exec(svg)[1];
  const cases = [
    [
      { top: '44.0000%', bottom: '33.0000%', left: '0.0000%', right: '0.0000%' },
      'x="0" y="-1.913043" width="1" height="4.347826"',
    ],
    [
      { top: '0.0000%', bottom: '0.0000%', left: '25.0000%', right: '25.0000%' },
      'x="-0.5" y="0" width="2" height="1"',
    ],
    // space added on a side: the picture does not reach it
    [
      { top: '0.0000%', bottom: '-100.0000%', left: '0.0000%', right: '0.0000%' },
      'x="0" y="0" width="1" height="0.5"',
    ],
    // nothing cut, nothing left, or no percentage: the whole picture
    [{ top: '0.0000%', bottom: '0.0000%', left: '0.0000%', right: '0.0000%' }, 'width="1" height="1"'],
    [{ top: '60.0000%', bottom: '40.0000%', left: '0.0000%', right: '0.0000%' }, 'width="1" height="1"'],
    [{ top: '0.25in', bottom: '0.0000%', left: '0.0000%', right: '0.0000%' }, 'width="1" height="1"'],
  ];
  for (const [crop, place] of cases) assert.equal(image(cropped(crop)), place, JSON.stringify(crop));
  // The same picture cropped and uncropped on one page: two patterns.
  const both = R.renderPages(
    page([
      ['setStyle', { 'draw:fill': 'bitmap', 'draw:fill-image': PNG }],
      ...rectOps(0, 0, 5, 5),
      ['setStyle', { 'draw:fill': 'bitmap', 'draw:fill-image': PNG, 'librevenge:crop-top': '50.0000%' }],
      ...rectOps(10, 0, 5, 5),
    ]),
  )[0].svg;
  assert.equal(both.split('<pattern ').length - 1, 2);
});

test('pictures, picture fills and the picture cache', () => {
  const fill = [
    [
      'setStyle',
      {
        'draw:fill': 'bitmap',
        'librevenge:mime-type': 'image/png',
        'draw:fill-image': PNG,
        'style:repeat': 'stretch',
      },
    ],
    ...rectOps(0, 0, 10, 10),
    ...rectOps(20, 0, 10, 10),
  ];
  const pages = R.renderPages([...page(fill), ...page(fill)]);
  for (const [i, p] of pages.entries()) {
    const id = 'p' + (i + 1);
    assert.equal(p.svg.split('<pattern ').length - 1, 1, 'one pattern per page');
    assert.ok(
      p.svg.includes(
        '<pattern id="' +
          id +
          '" patternUnits="objectBoundingBox" patternContentUnits="objectBoundingBox" width="1" height="1">' +
          '<image href="data:image/png;base64,' +
          PNG +
          '" width="1" height="1" preserveAspectRatio="none"/></pattern>',
      ),
    );
    assert.equal(p.svg.split('fill="url(#' + id + ')"').length - 1, 2);
  }
  assert.equal(R.pictureCache.size, 1, 'one cache entry for the picture');
  const tiled = svgOf([
    [
      'setStyle',
      {
        'draw:fill': 'bitmap',
        'draw:fill-image': PNG,
        'style:repeat': 'repeat',
        'draw:fill-image-width': '0.5in',
        'draw:fill-image-height': '0.5in',
        'draw:opacity': '50%',
      },
    ],
    ...rectOps(0, 0, 5, 5),
  ]);
  assert.ok(
    tiled.includes(
      '<pattern id="p1" patternUnits="userSpaceOnUse" width="36" height="36" patternTransform="translate(0 0)"><image href="data:image/png;base64,' +
        PNG +
        '" width="36" height="36" preserveAspectRatio="none"/></pattern>',
    ),
  );
  assert.match(tiled, /fill="url\(#p1\)" fill-opacity="0.5"/);
  // Metafiles need the browser's converters: without them nothing is drawn, and the failure is kept.
  const wmf = 'AQAJAAADxgAAAAAA' + 'A'.repeat(200);
  assert.equal(
    bodyOf([
      [
        'drawGraphicObject',
        { 'librevenge:mime-type': 'image/wmf', 'office:binary-data': wmf, 'svg:width': '1in' },
      ],
    ]),
    '',
  );
  assert.equal(R.imageUrl('image/wmf', wmf), null);
  assert.ok(R.pictureCache.has('image/wmf:' + wmf.length + ':' + wmf.slice(0, 64) + wmf.slice(-64)));
  assert.equal(R.imageUrl('', ''), null);
  assert.equal(R.imageUrl('image/png', 'AAAA"/><script>'), null, 'not base64');
  assert.equal(R.imageUrl('image/png" onload="x', 'QUJD'), 'data:image/png;base64,QUJD', 'odd media type');
  assert.equal(R.imageUrl('image/jpeg', PNG), 'data:image/jpeg;base64,' + PNG);
  assert.equal(
    bodyOf([['setStyle', { 'draw:fill': 'bitmap' }], ...rectOps(0, 0, 5, 5)]),
    '<polygon points="0,0 5,0 5,5 0,5" fill="none" stroke="none"/>',
  );
  // A recoloured picture is wrapped in an SVG picture that applies the change.
  const white = svgOf([
    [
      'setStyle',
      {
        'draw:fill': 'bitmap',
        'draw:fill-image': PNG,
        'draw:color-mode': 'greyscale',
        'draw:red': '100.0000%',
        'draw:green': '100.0000%',
        'draw:blue': '100.0000%',
      },
    ],
    ...rectOps(0, 0, 5, 5),
  ]);
  const wrapped = Buffer.from(
    /<image href="data:image\/svg\+xml;base64,([^"]+)"/.exec(white)[1],
    'base64',
  ).toString();
  assert.ok(
    wrapped.includes('<feColorMatrix type="matrix" values="0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0 0 0 1 0"/>'),
    wrapped,
  );
  assert.ok(
    wrapped.includes(
      '<image href="data:image/png;base64,' +
        PNG +
        '" width="100" height="100" preserveAspectRatio="none" filter="url(#a)"/>',
    ),
  );
  const darker = svgOf([['drawGraphicObject', { 'office:binary-data': PNG, 'draw:luminance': '25%' }]]);
  assert.ok(
    Buffer.from(/href="data:image\/svg\+xml;base64,([^"]+)"/.exec(darker)[1], 'base64')
      .toString()
      .includes('values="1 0 0 0 -0.5 0 1 0 0 -0.5 0 0 1 0 -0.5 0 0 0 1 0"'),
  );
  // Pictures ignore the style and are stretched to their box.
  assert.equal(
    bodyOf([
      ['setStyle', { 'draw:shadow': 'visible', 'draw:stroke': 'solid' }],
      [
        'drawGraphicObject',
        {
          'office:binary-data': PNG,
          'svg:x': '1in',
          'svg:y': '1in',
          'svg:width': '2in',
          'svg:height': '1in',
          'librevenge:rotate': '90',
        },
      ],
    ]),
    '<image x="72" y="72" width="144" height="72" preserveAspectRatio="none" href="data:image/png;base64,' +
      PNG +
      '" transform="rotate(-90 144 108)"/>',
  );
});

// The colour matrix of an adjusted picture applied to one pixel (0..255), as feColorMatrix does.
function throughMatrix(m, [red, green, blue]) {
  const c = [red / 255, green / 255, blue / 255, 1, 1];
  return [0, 1, 2].map((k) =>
    Math.round(
      Math.max(
        0,
        Math.min(
          1,
          c.reduce((sum, v, j) => sum + v * m[k * 5 + j], 0),
        ),
      ) * 255,
    ),
  );
}

function adjustmentOf(svg) {
  return R.pictureAdjustment(/href="(data:image\/svg\+xml;base64,[^"]+)"/.exec(svg)[1]);
}

test('recolouring takes the target colour for black and keeps the luma of grey and coloured pictures', () => {
  // #3366cc: black becomes it, white stays white, between them by luma (not the colour added).
  const recoloured = (props) =>
    adjustmentOf(
      svgOf([
        [
          'drawGraphicObject',
          { 'office:binary-data': PNG, 'draw:color-mode': 'greyscale', 'svg:width': '1in', ...props },
        ],
      ]),
    );
  const blue = recoloured({ 'draw:red': '20%', 'draw:green': '40%', 'draw:blue': '80%' });
  assert.equal(blue.href, 'data:image/png;base64,' + PNG, 'the picture itself');
  const cases = [
    ['black', [0, 0, 0], [51, 102, 204]],
    ['grey', [128, 128, 128], [153, 179, 230]],
    ['blue', [0, 0, 255], [74, 119, 210]],
    ['white', [255, 255, 255], [255, 255, 255]],
  ];
  for (const [name, pixel, want] of cases) {
    const got = throughMatrix(blue.matrix, pixel);
    assert.ok(
      got.every((v, i) => Math.abs(v - want[i]) <= 1),
      `${name}: ${got} instead of ${want}`,
    );
  }
  // A dark blue disc recoloured light blue stays light blue, never white.
  const light = recoloured({ 'draw:red': '60%', 'draw:green': '80%', 'draw:blue': '100%' });
  assert.deepEqual(throughMatrix(light.matrix, [0, 32, 96]), [165, 210, 255]);
  // Greyscale alone is the tint of black; brightness at 50 % changes nothing, at 75 % it lightens.
  assert.deepEqual(throughMatrix(recoloured({}).matrix, [0, 0, 255]), [29, 29, 29]);
  const plain = svgOf([['drawGraphicObject', { 'office:binary-data': PNG, 'draw:luminance': '50%' }]]);
  assert.ok(plain.includes('href="data:image/png;base64,' + PNG + '"'), 'no change, no wrapper');
  const lighter = adjustmentOf(
    svgOf([['drawGraphicObject', { 'office:binary-data': PNG, 'draw:luminance': '75%' }]]),
  );
  assert.deepEqual(throughMatrix(lighter.matrix, [0, 100, 200]), [128, 227, 255]);
  assert.equal(R.pictureAdjustment('data:image/png;base64,' + PNG), null);
  assert.equal(R.pictureAdjustment('data:image/svg+xml;base64,PHN2Zz4='), null);
});

test('a picture\u2019s contrast and transparent colour are part of its adjustment', () => {
  const adjusted = (props) =>
    svgOf([['drawGraphicObject', { 'office:binary-data': PNG, 'svg:width': '1in', ...props }]]);
  // Twice the contrast (50 %) doubles each channel's distance from the middle grey; none at all
  // (-100 %) is flat grey; 0 % changes nothing.
  const cases = [
    ['50%', [64, 128, 200], [0, 128, 255]],
    ['-50%', [0, 128, 255], [64, 128, 191]],
    ['-100%', [0, 40, 255], [128, 128, 128]],
    ['100%', [120, 136, 255], [0, 255, 255]],
  ];
  for (const [share, pixel, want] of cases) {
    const adj = adjustmentOf(adjusted({ 'draw:contrast': share }));
    const got = throughMatrix(adj.matrix, pixel);
    assert.ok(
      got.every((v, i) => Math.abs(v - want[i]) <= 1),
      `${share}: ${got} instead of ${want}`,
    );
    assert.deepEqual([adj.key, adj.contrast, adj.toned], [null, parseFloat(share) / 100, false], share);
  }
  assert.ok(adjusted({ 'draw:contrast': '0%' }).includes('href="data:image/png;base64,' + PNG + '"'));
  // Contrast comes before the brightness: the middle grey lightened by 25 % at twice the contrast.
  const both = adjustmentOf(adjusted({ 'draw:contrast': '50%', 'draw:luminance': '62.5%' }));
  assert.deepEqual(throughMatrix(both.matrix, [128, 128, 128]), [192, 192, 192]);
  assert.equal(both.toned, true);
  // The transparent colour leaves the colours as they are and is said with the picture.
  const keyed = adjustmentOf(adjusted({ 'librevenge:transparent-color': '#FFFFFF' }));
  assert.equal(keyed.href, 'data:image/png;base64,' + PNG);
  assert.deepEqual([keyed.key, keyed.contrast, keyed.toned], ['#ffffff', 0, false]);
  assert.deepEqual(throughMatrix(keyed.matrix, [10, 20, 30]), [10, 20, 30]);
  const recoloured = adjustmentOf(
    adjusted({ 'librevenge:transparent-color': '#102030', 'draw:color-mode': 'greyscale' }),
  );
  assert.deepEqual([recoloured.key, recoloured.toned], ['#102030', true]);
  // What is no colour is ignored.
  assert.ok(
    adjusted({ 'librevenge:transparent-color': 'white' }).includes(
      'href="data:image/png;base64,' + PNG + '"',
    ),
  );
});

// PNG headers for the natural size: w x h pixels, with pHYs pixels per metre when given.
function pngHead(w, hgt, ppm) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length);
    head.write(type, 4, 'latin1');
    return Buffer.concat([head, data, Buffer.alloc(4)]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w);
  ihdr.writeUInt32BE(hgt, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const phys = Buffer.alloc(9);
  if (ppm) {
    phys.writeUInt32BE(ppm);
    phys.writeUInt32BE(ppm, 4);
    phys[8] = 1;
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    ...(ppm ? [chunk('pHYs', phys)] : []),
    chunk('IDAT', Buffer.alloc(4)),
  ]).toString('base64');
}

test('the natural size of a picture, from its header', () => {
  const bmp = Buffer.alloc(54);
  bmp.write('BM', 0, 'latin1');
  bmp.writeUInt32LE(40, 14);
  bmp.writeInt32LE(8, 18);
  bmp.writeInt32LE(-16, 22);
  const bmpDpi = Buffer.from(bmp);
  bmpDpi.writeInt32LE(7874, 38); // 200 per inch
  bmpDpi.writeInt32LE(7874, 42);
  const gif = Buffer.from('GIF89a\x20\x00\x10\x00\x00\x00', 'latin1');
  const jpeg = Buffer.from([
    0xff, 0xd8, 0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 1, 0, 144, 0, 144, 0, 0, 0xff, 0xc0, 0,
    11, 8, 0, 50, 0, 100, 3, 0, 0, 0, 0,
  ]);
  const wmf = Buffer.alloc(22);
  wmf.writeUInt32LE(0x9ac6cdd7, 0);
  wmf.writeInt16LE(0, 6);
  wmf.writeInt16LE(0, 8);
  wmf.writeInt16LE(2880, 10);
  wmf.writeInt16LE(1440, 12);
  wmf.writeUInt16LE(1440, 14);
  const emf = Buffer.alloc(40);
  emf.writeUInt32LE(1, 0);
  emf.writeInt32LE(2540, 32); // frame 25.4 mm x 50.8 mm
  emf.writeInt32LE(5080, 36);
  const cases = [
    ['PNG at 96 per inch', 'image/png', pngHead(16, 8), { w: 12, h: 6 }],
    ['PNG with its resolution', 'image/png', pngHead(16, 8, 7559), { w: 6, h: 3 }],
    ['GIF', 'image/gif', gif.toString('base64'), { w: 24, h: 12 }],
    ['BMP, rows upward', 'image/bmp', bmp.toString('base64'), { w: 6, h: 12 }],
    ['BMP with its resolution', 'image/bmp', bmpDpi.toString('base64'), { w: 2.88, h: 5.76 }],
    ['JPEG with its density', 'image/jpeg', jpeg.toString('base64'), { w: 50, h: 25 }],
    ['placeable WMF', 'image/wmf', wmf.toString('base64'), { w: 144, h: 72 }],
    ['EMF frame', 'image/emf', emf.toString('base64'), { w: 72, h: 144 }],
    ['plain WMF', 'image/wmf', 'AQAJAAADxgAAAAAA', null],
    ['not a picture', 'image/png', 'QUJD', null],
  ];
  for (const [name, mime, b64, want] of cases) {
    const got = R.pictureSize(mime, b64);
    if (!want) assert.equal(got, null, name);
    else
      assert.ok(
        got && Math.abs(got.w - want.w) < 0.01 && Math.abs(got.h - want.h) < 0.01,
        `${name}: ${JSON.stringify(got)}`,
      );
  }
});

test('a turned picture fill turns with its shape; a texture without style:repeat is tiled', () => {
  const fill = (extra) => ['setStyle', { 'draw:fill': 'bitmap', 'draw:fill-image': PNG, ...extra }];
  const polygon = (...pts) => [
    'drawPolygon',
    { 'svg:points': pts.map(([x, y]) => ({ 'svg:x': x + 'pt', 'svg:y': y + 'pt' })) },
  ];
  const patternOf = (ops) => /<pattern [^>]*>/.exec(svgOf(ops))[0];
  // Turned 180°: libmspub gives the corners in reverse; the picture is turned about the centre.
  assert.equal(
    patternOf([
      fill({ 'style:repeat': 'stretch', 'librevenge:rotate': '180' }),
      polygon([100, 50], [10, 50], [10, 10], [100, 10]),
    ]),
    '<pattern id="p1" patternUnits="userSpaceOnUse" width="90" height="40" patternTransform="rotate(180 55 30) translate(10 10)">',
  );
  // Turned 90°: a 40 x 20 picture frame drawn 20 x 40; the picture keeps its own box and turns.
  assert.equal(
    patternOf([
      fill({ 'style:repeat': 'stretch', 'librevenge:rotate': '90' }),
      polygon([40, 0], [40, 40], [20, 40], [20, 0]),
    ]),
    '<pattern id="p1" patternUnits="userSpaceOnUse" width="40" height="20" patternTransform="rotate(90 30 20) translate(10 10)">',
  );
  // A full turn (Publisher 2000 writes 360 for none) is no turn.
  assert.ok(
    patternOf([
      fill({ 'style:repeat': 'stretch', 'librevenge:rotate': '360' }),
      ...rectOps(0, 0, 5, 5),
    ]).includes('patternUnits="objectBoundingBox"'),
  );
  // A texture: tiled at the picture's natural size (1 x 1 px: 0.75 pt), from the shape's corner.
  const texture = svgOf([fill({ 'librevenge:mime-type': 'image/png' }), ...rectOps(30, 20, 50, 50)]);
  assert.ok(
    texture.includes(
      '<pattern id="p1" patternUnits="userSpaceOnUse" width="0.75" height="0.75" patternTransform="translate(30 20)"><image href="data:image/png;base64,' +
        PNG +
        '" width="0.75" height="0.75" preserveAspectRatio="none"/></pattern>',
    ),
    texture,
  );
  // Given tile sizes win; a turned texture turns its tiles; a picture of unknown size is stretched.
  assert.equal(
    patternOf([
      fill({ 'draw:fill-image-width': '10pt', 'draw:fill-image-height': '5pt', 'librevenge:rotate': '180' }),
      ...rectOps(0, 0, 40, 20),
    ]),
    '<pattern id="p1" patternUnits="userSpaceOnUse" width="10" height="5" patternTransform="rotate(180 20 10) translate(0 0)">',
  );
  assert.ok(
    patternOf([fill({ 'draw:fill-image': 'QUJDRA==' }), ...rectOps(0, 0, 5, 5)]).includes(
      'objectBoundingBox',
    ),
  );
});

test('text frames: box, margins, alignment, columns, rotation', () => {
  const body = bodyOf(
    frame({ 'svg:x': '1in', 'svg:y': '2in', 'svg:width': '3in', 'svg:height': '1in' }, ...para('Bonjour')),
  );
  assert.equal(
    body,
    '<foreignObject x="72" y="144" width="216" height="72"><div xmlns="http://www.w3.org/1999/xhtml" style="box-sizing:border-box;' +
      'width:216px;height:72px;padding:3.6px 3.6px 3.6px 3.6px;display:flex;flex-direction:column;justify-content:flex-start;overflow:clip;' +
      "font-family:'fv-sans', 'fv-fallback', sans-serif;font-size:10px;line-height:1.17;white-space:pre-wrap;overflow-wrap:break-word;tab-size:36px;font-kerning:normal\">" +
      '<div class="fol-tf" style=""><p style="margin:0;min-height:1lh;"><span style="">Bonjour</span></p></div></div></foreignObject>',
  );
  const cols = bodyOf(
    frame(
      {
        'fo:column-count': '2',
        'draw:textarea-vertical-align': 'middle',
        'fo:padding-top': '0.1in',
        'fo:padding-left': '0in',
      },
      ...para('x'),
    ),
  );
  assert.ok(cols.includes('padding:7.2px 3.6px 3.6px 0px;'));
  assert.ok(cols.includes('justify-content:center;'));
  assert.ok(
    cols.includes('<div class="fol-tf" style="column-count:2;column-gap:9px;column-fill:auto;height:100%;">'),
  );
  assert.ok(
    bodyOf(frame({ 'draw:textarea-vertical-align': 'bottom' })).includes('justify-content:flex-end;'),
  );
  assert.ok(
    bodyOf(frame({ 'draw:textarea-vertical-align': 'sideways' })).includes('justify-content:flex-start;'),
  );
  assert.ok(bodyOf(frame({ 'fo:column-count': 'x' })).includes('<div class="fol-tf" style="">'));
  const rot = bodyOf(
    frame({ 'svg:width': '2in', 'svg:height': '1in', 'librevenge:rotate': '90.0000' }, ...para('x')),
  );
  assert.ok(
    rot.startsWith('<foreignObject x="0" y="0" width="144" height="72" transform="rotate(-90 72 36)">'),
  );
  // Content outside a frame is dropped; a second start drops the first frame.
  assert.equal(
    bodyOf([
      ...para('lost'),
      ['startTextObject', {}],
      ['text', 'first'],
      ['startTextObject', {}],
      ['text', 'second'],
      ['endTextObject'],
    ])
      .match(/first|second|lost/g)
      .join(),
    'second',
  );
});

test('WordArt: each line at its share of the box, one line, outlined; vertical text in a turned box', () => {
  const box = { 'svg:x': '10pt', 'svg:y': '20pt', 'svg:width': '300pt', 'svg:height': '60pt' };
  const art = bodyOf(
    frame(
      {
        ...box,
        'fo:padding-top': '0in',
        'fo:padding-bottom': '0in',
        'librevenge:wordart': 'textArchUp',
        'librevenge:wordart-stroke-color': '#000000',
        'librevenge:wordart-stroke-width': '1pt',
      },
      ...para('Un', { 'fo:font-size': '36pt', 'fo:color': '#cc0000' }, { 'fo:line-height': '150%' }),
      ...para('Deux', { 'fo:font-size': '36pt' }),
    ),
  );
  assert.ok(
    art.includes(
      '<div class="fol-tf" data-wordart="textArchUp" style="white-space:nowrap;line-height:1;-webkit-text-stroke:1px #000000;">',
    ),
    art,
  );
  // 60 pt for two lines, whatever size the spans give; no line spacing of the paragraph.
  assert.deepEqual(art.match(/<p style="[^"]*"/g), [
    '<p style="margin:0;font-size:30px;min-height:1lh;"',
    '<p style="margin:0;font-size:30px;min-height:1lh;"',
  ]);
  assert.ok(art.includes('<span style="color:#cc0000">Un</span>'), art);
  // A warp name that is not one is an ordinary frame; so is a stroke without a width.
  assert.ok(
    !bodyOf(frame({ ...box, 'librevenge:wordart': 'text"><script>' }, ...para('x'))).includes('data-wordart'),
  );
  assert.ok(
    !bodyOf(
      frame(
        { ...box, 'librevenge:wordart': 'textPlain', 'librevenge:wordart-stroke-color': '#000000' },
        ...para('x'),
      ),
    ).includes('stroke'),
  );

  // Vertical text: the box turned a quarter about its centre (160, 50), the paddings with it.
  const pads = {
    'fo:padding-top': '1pt',
    'fo:padding-right': '2pt',
    'fo:padding-bottom': '3pt',
    'fo:padding-left': '4pt',
  };
  for (const [mode, turn, padding] of [
    ['tb-rl', 'rotate(90 160 50)', 'padding:2px 3px 4px 1px;'],
    ['bt-lr', 'rotate(-90 160 50)', 'padding:4px 1px 2px 3px;'],
  ]) {
    const v = bodyOf(frame({ ...box, ...pads, 'style:writing-mode': mode }, ...para('x')));
    assert.ok(
      v.startsWith('<foreignObject x="130" y="-100" width="60" height="300" transform="' + turn + '">'),
      v,
    );
    assert.ok(v.includes(padding) && v.includes('data-writing-mode="' + mode + '"'), v);
  }
  assert.ok(
    bodyOf(frame({ ...box, 'style:writing-mode': 'lr-tb' }, ...para('x'))).startsWith(
      '<foreignObject x="10" y="20" width="300" height="60">',
    ),
  );
});

test('paragraphs, spans and text', () => {
  const content = (ops) => {
    const b = bodyOf(frame({}, ...ops));
    return b.slice(b.indexOf('<div class="fol-tf" style="">') + 29, -'</div></div></foreignObject>'.length);
  };
  const cases = [
    [
      'paragraph style',
      [
        [
          'openParagraph',
          {
            'fo:text-align': 'end',
            'fo:margin-top': '0.1in',
            'fo:margin-bottom': '2pt',
            'fo:margin-left': '0.25in',
            'fo:margin-right': '1pt',
            'fo:text-indent': '-0.25in',
            'fo:line-height': '120%',
            'fo:background-color': '#eeeeee',
          },
        ],
        ['text', 'a'],
        ['closeParagraph'],
      ],
      '<p style="margin:0;line-height:1.404;min-height:1lh;text-align:right;margin-top:7.2px;margin-bottom:2px;margin-left:18px;margin-right:1px;text-indent:-18px;background:#eeeeee">a</p>',
    ],
    [
      // brochure_last_line_cut_off: 8 pt Fira Sans at 140 % is spaced 1.4 times the font's own line
      // (1.2), and the paragraph's strut is 8 pt too, not the frame's 10 pt.
      "line spacing: a multiple of the real font's single spacing, at the size of the text",
      [
        ['openParagraph', { 'fo:line-height': '139.9993%' }],
        ['openSpan', { 'style:font-name': 'Fira Sans', 'fo:font-size': '0.1111in' }],
        ['text', 'a'],
        ['closeSpan'],
        ['closeParagraph'],
      ],
      '<p style="margin:0;font-size:7.999px;line-height:1.68;min-height:1lh;">' +
        '<span style="font-family:\'fv-sans\', \'fv-fallback\', sans-serif;font-size:7.999px" data-font="Fira Sans">a</span></p>',
    ],
    [
      'line height as a length, start alignment',
      [['openParagraph', { 'fo:text-align': 'start', 'fo:line-height': '14pt' }], ['closeParagraph']],
      '<p style="margin:0;min-height:1lh;text-align:left;line-height:14px"></p>',
    ],
    [
      'bare paragraph, line ends, tab, space, break',
      [['text', 'one\r\n'], ['text', 'two\rthree'], ['tab'], ['space'], ['lineBreak'], ['text', '\r']],
      '<p style="margin:0">one' + 'two\nthree\t <br/></p>',
    ],
    [
      'escaping and control characters',
      [['text', 'a<b>&"c"\u000b\u0001']],
      '<p style="margin:0">a&lt;b&gt;&amp;&quot;c&quot;</p>',
    ],
    [
      'span style in order',
      [
        [
          'openSpan',
          {
            'style:font-name': 'Georgia',
            'fo:font-size': '0.1667in',
            'fo:color': '#ff0000',
            'fo:font-weight': 'bold',
            'fo:font-style': 'italic',
            'fo:font-variant': 'small-caps',
            'fo:text-transform': 'uppercase',
            'fo:letter-spacing': '1pt',
            'fo:text-shadow': '1pt 1pt',
            'style:text-underline-type': 'single',
            'style:text-line-through-type': 'single',
          },
        ],
        ['closeSpan'],
      ],
      '<p style="margin:0;font-size:12.002px;line-height:1.136"><span style="font-family:\'fv-gelasio\', \'fv-fallback\', serif;font-size:12.002px;color:#ff0000;font-weight:bold;font-style:italic;font-variant:small-caps;text-transform:uppercase;letter-spacing:1px;text-shadow:1px 1px 0 rgba(0,0,0,.35);text-decoration:underline line-through" data-font="Georgia"></span></p>',
    ],
    [
      'a name that asks for bold wins over the span weight',
      [['openSpan', { 'style:font-name': 'Arial Black', 'fo:font-weight': 'normal' }]],
      '<p style="margin:0"><span style="font-family:\'fv-sans\', \'fv-fallback\', sans-serif;font-weight:bold" data-font="Arial Black"></span></p>',
    ],
    [
      'script fonts are italic Garamond',
      [['openSpan', { 'style:font-name': 'Brush Script MT', 'fo:font-style': 'normal' }]],
      '<p style="margin:0"><span style="font-family:\'fv-garamond\', \'fv-fallback\', serif;font-style:italic" data-font="Brush Script MT"></span></p>',
    ],
    [
      'underline lines',
      [
        ['openSpan', { 'style:text-underline-type': 'double', 'style:text-underline-style': 'solid' }],
        ['closeSpan'],
        ['openSpan', { 'style:text-underline-type': 'single', 'style:text-underline-style': 'wave' }],
        ['closeSpan'],
        ['openSpan', { 'style:text-underline-type': 'single', 'style:text-underline-style': 'dot-dash' }],
        ['closeSpan'],
        ['openSpan', { 'style:text-underline-type': 'single', 'style:text-underline-style': 'solid' }],
      ],
      '<p style="margin:0"><span style="text-decoration:underline;text-decoration-style:double"></span><span style="text-decoration:underline;text-decoration-style:wavy"></span>' +
        '<span style="text-decoration:underline;text-decoration-style:dashed"></span><span style="text-decoration:underline"></span></p>',
    ],
    [
      'outline and no underline',
      [
        [
          'openSpan',
          {
            'fo:color': '#00ff00',
            'style:text-outline': 'true',
            'style:text-underline-type': 'none',
            'fo:text-shadow': 'none',
          },
        ],
      ],
      '<p style="margin:0"><span style="color:#00ff00;color:transparent;-webkit-text-stroke:0.4px #00ff00"></span></p>',
    ],
    [
      'outline without a colour is black',
      [['openSpan', { 'style:text-outline': 'true' }]],
      '<p style="margin:0"><span style="color:transparent;-webkit-text-stroke:0.4px #000000"></span></p>',
    ],
    [
      'superscript without a size of its own: raised a third, in em of its reduced size',
      [['openSpan', { 'style:text-position': 'super 58%' }]],
      '<p style="margin:0"><span style="font-size:58%;vertical-align:0.569em"></span></p>',
    ],
    [
      'superscript_size_not_overridden: a 20 pt span raised by 50 % at 67 % is 13.4 pt, 10 pt up',
      [['openSpan', { 'fo:font-size': '20pt', 'style:text-position': '50% 67%' }]],
      '<p style="margin:0;font-size:20px"><span style="font-size:13.4px;vertical-align:10px"></span></p>',
    ],
    [
      'lowered by a percentage',
      [['openSpan', { 'fo:font-size': '12pt', 'style:text-position': '-50% 67%' }]],
      '<p style="margin:0;font-size:12px"><span style="font-size:8.04px;vertical-align:-6px"></span></p>',
    ],
    [
      'subscript keyword without a relative size keeps the size',
      [['openSpan', { 'fo:font-size': '12pt', 'style:text-position': 'sub' }]],
      '<p style="margin:0;font-size:12px"><span style="font-size:12px;vertical-align:-3.96px"></span></p>',
    ],
    [
      'on the line',
      [['openSpan', { 'style:text-position': '0% 100%' }]],
      '<p style="margin:0"><span style=""></span></p>',
    ],
    [
      'horizontal scale',
      [['openSpan', { 'fo:text-scale': '80%' }]],
      '<p style="margin:0"><span style="display:inline-block;transform:scaleX(0.8);transform-origin:left"></span></p>',
    ],
    [
      'hundredfold scale as libmspub writes it',
      [['openSpan', { 'fo:text-scale': '8000.0000%' }]],
      '<p style="margin:0"><span style="display:inline-block;transform:scaleX(0.8);transform-origin:left"></span></p>',
    ],
    [
      'scale of 100.1 % is left off',
      [
        ['openSpan', { 'fo:text-scale': '10010.0000%' }],
        ['openSpan', { 'fo:text-scale': '100%' }],
      ],
      '<p style="margin:0"><span style=""></span><span style=""></span></p>',
    ],
    [
      'link',
      [
        ['openLink', { 'xlink:href': 'https://example.org/?a=1&b="2"' }],
        ['text', 'ici'],
        ['closeLink'],
        ['openLink', {}],
        ['closeLink'],
      ],
      '<p style="margin:0"><a style="color:inherit" href="https://example.org/?a=1&amp;b=&quot;2&quot;">ici</a><a style="color:inherit" href="#"></a></p>',
    ],
    [
      'links that would run code are not kept',
      [
        ['openLink', { 'xlink:href': ' JavaScript:alert(1)' }],
        ['openLink', { 'xlink:href': 'java\tscript:x' }],
      ],
      '<p style="margin:0"><a style="color:inherit" href="#"><a style="color:inherit" href="#"></a></a></p>',
    ],
    [
      'spans that are never closed do not nest',
      [
        ['openParagraph', {}],
        ['openSpan', { 'fo:font-weight': 'bold' }],
        ['text', 'gras'],
        ['openSpan', { 'fo:font-style': 'italic' }],
        ['text', 'italique'],
        ['openParagraph', {}],
        ['openSpan', {}],
        ['text', 'x'],
      ],
      '<p style="margin:0;min-height:1lh;"><span style="font-weight:bold">gras</span><span style="font-style:italic">italique</span></p><p style="margin:0;min-height:1lh;"><span style="">x</span></p>',
    ],
    [
      'a span inside a link, and a link closed over an open span',
      [
        ['openLink', { 'xlink:href': 'mailto:a@b.fr' }],
        ['openSpan', {}],
        ['text', 'x'],
        ['closeSpan'],
        ['openSpan', {}],
        ['closeLink'],
        ['closeSpan'],
        ['text', 'y'],
      ],
      '<p style="margin:0"><a style="color:inherit" href="mailto:a@b.fr"><span style="">x</span><span style=""></span></a>y</p>',
    ],
  ];
  for (const [name, ops, want] of cases) assert.equal(content(ops), want, name);
});

// The fault: fo:color="red;background:url(/api/quit)" went into the span's style as it was, and
// the window fetched /api/quit. Every value that a style or an attribute takes is checked first.
test('style values from the operation list are checked against their grammar (red;background:url(/api/quit))', () => {
  const HOSTILE = [
    'red;background:url(/api/quit)',
    'url(/api/quit)',
    '#fff;x:y',
    'rgb(1,2,3);b:url(x)',
    'expression(alert(1))',
    '"><b',
    'var(--x)',
    'bold;background:url(/api/quit)',
    ' ',
    {},
  ];
  const all = (v) => ({
    'fo:color': v,
    'fo:background-color': v,
    'fo:font-weight': v,
    'fo:font-style': v,
    'fo:font-variant': v,
    'fo:text-transform': v,
    'fo:text-align': v,
    'fo:border': typeof v === 'string' && v.trim() ? '1pt solid ' + v : v,
    'fo:border-left': v,
    'svg:stroke-color': v,
    'draw:fill-color': v,
    'draw:shadow-color': v,
    'draw:start-color': v,
    'draw:end-color': v,
    'svg:stroke-linecap': v,
    'svg:stroke-linejoin': v,
    'svg:fill-rule': v,
    'xlink:href': v,
  });
  const everywhere = (p) => [
    ['setStyle', { ...p, 'draw:fill': 'solid', 'draw:stroke': 'solid', 'draw:shadow': 'visible' }],
    ['drawRectangle', {}],
    [
      'setStyle',
      {
        ...p,
        'draw:fill': 'gradient',
        'svg:linearGradient': [{ 'svg:offset': '0', 'svg:stop-color': p['fo:color'] }],
      },
    ],
    ['drawRectangle', {}],
    ['setStyle', { ...p, 'draw:fill': 'gradient' }],
    ['drawEllipse', {}],
    ['setStyle', { ...p, 'draw:fill': 'hatch' }],
    ['drawEllipse', {}],
    ...frame(
      {},
      ['openParagraph', p],
      ['openSpan', p],
      ['openLink', p],
      ['text', 'x'],
      ['closeLink'],
      ['closeSpan'],
      ['openSpan', { ...p, 'style:text-outline': 'true' }],
      ['closeSpan'],
      ['closeParagraph'],
    ),
    ['startTableObject', {}],
    ['openTableRow', {}],
    ['openTableCell', p],
    ['text', 'x'],
    ['endTableObject'],
  ];
  const plain = svgOf(everywhere({}));
  for (const v of HOSTILE) {
    const svg = svgOf(everywhere(all(v)));
    assert.equal(svg, plain, JSON.stringify(v) + ' is left out everywhere, as if it were not given');
  }
  // What the properties do take comes through.
  const ok = svgOf(
    everywhere({
      ...all('#a1B2c3'),
      'fo:font-weight': '700',
      'fo:font-style': 'Italic',
      'fo:font-variant': 'small-caps',
      'fo:text-transform': 'uppercase',
      'fo:text-align': 'center',
      'fo:border': '0.0139in dashed rgb(1, 2, 3)',
      'fo:border-left': 'none',
      'svg:stroke-linecap': 'round',
      'svg:stroke-linejoin': 'bevel',
      'svg:fill-rule': 'evenodd',
      'xlink:href': 'https://www.folvan.fr/a?b=1#c',
    }),
  );
  for (const piece of [
    'color:#a1B2c3',
    'background:#a1B2c3',
    'font-weight:700',
    'font-style:italic',
    'font-variant:small-caps',
    'text-transform:uppercase',
    'text-align:center',
    'border:1.001px dashed rgb(1, 2, 3)',
    'border-left:none',
    'stroke="#a1B2c3"',
    'fill="#a1B2c3"',
    'stop-color="#a1B2c3"',
    'stroke-linecap="round"',
    'stroke-linejoin="bevel"',
    'fill-rule="evenodd"',
    '-webkit-text-stroke:0.4px #a1B2c3',
    'href="https://www.folvan.fr/a?b=1#c"',
  ]) {
    assert.ok(ok.includes(piece), piece);
  }
  const colours = [
    ['#abc', '#abc'],
    ['#AABBCCDD', '#AABBCCDD'],
    ['transparent', 'transparent'],
    [' rgba(0,0,0,0) ', 'rgba(0,0,0,0)'],
    ['rgb(10% 20% 30% / 50%)', 'rgb(10% 20% 30% / 50%)'],
    ['#abcde', 'd'],
    ['rgb(1,2)', 'd'],
    ['red blue', 'd'],
    ['', 'd'],
    [null, 'd'],
  ];
  for (const [v, want] of colours) assert.equal(R.colour(v, 'd'), want, JSON.stringify(v));
  // Links keep only addresses of web pages and messages.
  const links = [
    ['https://a.fr/x', true],
    ['HTTP://a.fr', true],
    ['mailto:x@y.fr?subject=a', true],
    ['/api/quit', false],
    ['api/quit', false],
    ['//evil.example/', false],
    ['file:///etc/passwd', false],
    ['javascript:alert(1)', false],
    ['ftp://a.fr', false],
    ['https://a.fr/ x', false],
    ['https:', false],
    ['#page2', false],
    [' https://a.fr ', true],
  ];
  for (const [v, kept] of links) assert.equal(R.linkHref(v) !== '#', kept, v);
});

test('list labels: bullets, numbers that count on and restart, the hanging indent', () => {
  const list = (extra) => ({ 'librevenge:level': '1', ...extra });
  const num = (format, extra) => list({ 'style:num-format': format, 'style:num-suffix': '.', ...extra });
  const labels = (paras) => {
    const svg = svgOf(frame({}, ...paras.flatMap(([p, text]) => para(text || 'x', {}, p))));
    return Array.from(svg.matchAll(/class="fol-bullet"[^>]*>([^<]*)</g), (m) => m[1]);
  };
  const cases = [
    // Symbol's codes show as what they stand for; other characters as they are.
    [
      [
        [list({ 'text:bullet-char': '\u00b7' })],
        [list({ 'text:bullet-char': '\u00a8' })],
        [list({ 'text:bullet-char': '-' })],
      ],
      ['•', '♦', '-'],
    ],
    [
      [[num('1')], [num('1')], [num('1')]],
      ['1.', '2.', '3.'],
    ],
    // Another paragraph, another format or a bullet ends the count; text:start-value restarts it.
    [
      [
        [num('1')],
        [{}],
        [num('1')],
        [num('a')],
        [num('a')],
        [num('1', { 'text:start-value': '9' })],
        [num('1')],
      ],
      ['1.', '1.', 'a.', 'b.', '9.', '10.'],
    ],
    [
      [
        [num('I', { 'text:start-value': '1999' })],
        [num('i', { 'style:num-prefix': '(', 'style:num-suffix': ')' })],
        [num('A', { 'text:start-value': '28' })],
      ],
      ['MCMXCIX.', '(i)', 'AB.'],
    ],
    // Unknown formats, and lists without a label, draw nothing.
    [[[num('<b>')], [list({})]], []],
    // An empty paragraph has no label.
    [[[list({ 'text:bullet-char': '*' }), '\r']], []],
  ];
  for (const [paras, expected] of cases) assert.deepEqual(labels(paras), expected, JSON.stringify(paras));

  // The label sits inside the first span, in an inline block as wide as the hanging indent, or
  // followed by a gap when there is none; its text is escaped.
  const svg = svgOf(
    frame(
      {},
      ...para(
        'Pommes',
        { 'fo:font-size': '14pt' },
        list({ 'text:bullet-char': '<', 'fo:text-indent': '-0.25in' }),
      ),
      ...para('Poires', {}, num('1', { 'style:num-suffix': '"&' })),
    ),
  );
  assert.match(
    svg,
    /<span style="[^"]*font-size:14px[^"]*"><span class="fol-bullet" style="display:inline-block;text-indent:0;min-width:18px">&lt;<\/span>Pommes/,
  );
  assert.match(svg, /data-bullet="&lt;"/);
  assert.match(svg, /padding-right:0.5em">1&quot;&amp;<\/span>Poires/);
  assert.match(svg, /data-num="1" data-num-format="1" data-num-fix="\|&quot;&amp;"/);
});

test('tab stops: data-tabs in points, checked and sorted; tabs of such paragraphs are marked', () => {
  const stops = (list) => ({ 'style:tab-stops': list.map((v) => ({ 'style:position': v })) });
  const svg = svgOf(
    frame(
      {},
      ...[
        ['openParagraph', stops(['2in', '0.5in', 'x', '-1in', '1e9in'])],
        ['text', 'a'],
        ['tab'],
        ['text', 'b'],
        ['closeParagraph'],
      ],
      ...[['openParagraph', {}], ['text', 'c'], ['tab'], ['text', 'd'], ['closeParagraph']],
    ),
  );
  assert.match(svg, /data-tabs="36 144">a<span class="fol-tab">\t<\/span>b<\/p>/);
  assert.match(svg, /<p style="margin:0;min-height:1lh;[^"]*">c\td<\/p>/);
});

test('symbol fonts map to Unicode characters', () => {
  const mapped = (font, text) => {
    const b = bodyOf(frame({}, ['openSpan', { 'style:font-name': font }], ['text', text], ['closeSpan']));
    return b.slice(b.indexOf('">', b.indexOf('<span')) + 2, b.indexOf('</span>'));
  };
  const cases = [
    ['Wingdings', 'l', '\u25CF'],
    ['Symbol', '\u00B7', '\u2022'],
    ['Arial', '\uF0A7', '\u25AA'],
    ['Arial', '\uF07F', '\u2022'],
    ['Symbol', '\uF0AA', '\u2660'],
    ['WEBDINGS', 'a\u00FC', '\u2714\u{1F30D}'],
    ['symbol', '-x', '\u2212\u03BE'],
    ['Symbol', 'Wp', '\u03A9\u03C0'],
    ['Arial', 'l\u00B7', 'l\u00B7'],
    ['Wingdings', 'Ā€', 'Ā€'],
    ['Wingdings', 'aé', '\u264B\u{1F879}'],
    ['Symbol', '\uF0F0', '\u2022'],
    ['Symbol', '\uF0E9', '\u23A1'],
    ['Symbol', '<', '&lt;'],
    // A Wingdings 2 check mark is a check mark, not the letter P; Wingdings 3 draws arrows.
    ['Wingdings 2', 'P', '\u2713'],
    ['Wingdings2', 'R', '\u2611'],
    ['Wingdings 2', 'a', '\u{1F666}'],
    ['Wingdings 3', 'gh', '\u2192\u2191'],
  ];
  for (const [font, text, want] of cases)
    assert.equal(mapped(font, text), want, font + ' ' + JSON.stringify(text));
  // The current font survives spans, frames and pages: text after a Wingdings span still maps.
  const later = R.renderPages([
    ...page([['openSpan', { 'style:font-name': 'Wingdings' }]]),
    ...page(frame({}, ['text', 'l'])),
  ]);
  assert.ok(later[1].svg.includes('<p style="margin:0">\u25CF</p>'));
});

test('font classification', () => {
  const cases = [
    ['Calibri', 'carlito'],
    ['Calibri Light', 'carlito'],
    ['Arial Black', 'sans', true],
    ['Segoe UI Semibold', 'sans', true],
    ['Segoe UI Light', 'sans'],
    ['Monotype Corsiva', 'mono'],
    ['Microsoft Sans Serif', 'serif'],
    ['Brush Script MT', 'garamond', false, true],
    ['Lucida Calligraphy', 'garamond', false, true],
    ['Bodoni MT Black', 'serif', true],
    ['Times New Roman Italic', 'serif', false, true],
    ['Comic Sans MS', 'comic'],
    ['Courier New', 'mono'],
    ['OCR A Extended', 'mono'],
    ['Cambria Math', 'caladea'],
    ['Wingdings', 'sans'],
    ['Georgia', 'gelasio'],
    ['GARAMOND', 'garamond'],
    ['Fira Sans', 'sans'],
    ['Franklin Gothic Extra Bold', 'sans', true],
    ['Arial Oblique', 'sans', false, true],
    // Office fonts of a script go to the family with that script's metrics.
    ['TH Sarabun New', 'thai'],
    ['TH SarabunPSK', 'thai'],
    ['Angsana New', 'thai'],
    ['CordiaUPC', 'thai'],
    ['DokChampa', 'lao'],
    ['Traditional Arabic', 'arabic'],
    ['Simplified Arabic', 'arabic'],
    ['David', 'hebrew'],
    ['Miriam', 'hebrew'],
    ['Mangal', 'devanagari'],
    ['Vrinda', 'bengali'],
    ['Latha', 'tamil'],
    ['MS Mincho', 'cjk'],
    ['MS PGothic', 'cjk'],
    ['SimSun', 'cjk'],
    ['PMingLiU', 'cjk'],
    ['Batang', 'cjk'],
    ['Malgun Gothic', 'cjk'],
    ['Century Gothic', 'sans'],
    ['Franklin Gothic Book', 'sans'],
  ];
  for (const [name, fam, bold, italic] of cases) {
    const info = R.fontInfo(name);
    assert.equal(info.fam, fam, name);
    assert.equal(!!info.bold, !!bold, name + ' bold');
    assert.equal(!!info.italic, !!italic, name + ' italic');
  }
  assert.deepEqual(R.fontInfo(''), { fam: 'sans' });
  assert.deepEqual(R.fontInfo(undefined), { fam: 'sans' });
  assert.equal(R.fontStack('carlito'), "'fv-carlito', 'fv-fallback', sans-serif");
  assert.equal(R.fontStack('nothing'), "'fv-nothing', 'fv-fallback', sans-serif");
  assert.deepEqual(R.FAMILIES.slice(0, 8), [
    'sans',
    'serif',
    'mono',
    'carlito',
    'caladea',
    'gelasio',
    'garamond',
    'comic',
  ]);
});

test('text wrap: floats around what is drawn above a frame', () => {
  const box = {
    'svg:x': '0pt',
    'svg:y': '0pt',
    'svg:width': '210pt',
    'svg:height': '110pt',
    'fo:padding-top': '5pt',
    'fo:padding-bottom': '5pt',
    'fo:padding-left': '5pt',
    'fo:padding-right': '5pt',
  };
  const floats = (ops) => {
    const b = bodyOf(ops);
    return (b.match(/<div class="fol-wrap" style="[^"]*"><\/div>/g) || []).map((s) => s.slice(29, -8));
  };
  const txt = para('Le texte du cadre.');
  // A picture from 156 to 196 across and 50 to 80 down, measured from the content box.
  const pic = [
    'drawGraphicObject',
    {
      'office:binary-data': PNG,
      'svg:x': '161pt',
      'svg:y': '55pt',
      'svg:width': '40pt',
      'svg:height': '30pt',
    },
  ];
  // The gap keeps the text off the picture's sides and bottom, not above it.
  assert.deepEqual(floats([...frame(box, ...txt), pic]), [
    'float:right;clear:right;width:0;height:50px',
    'float:right;clear:right;width:48px;height:34px',
  ]);
  assert.deepEqual(floats([pic, ...frame(box, ...txt)]), [], 'a picture below the frame is no obstacle');
  assert.deepEqual(
    floats([
      ...frame(box, ...txt),
      [
        'drawGraphicObject',
        {
          'office:binary-data': PNG,
          'svg:x': '5pt',
          'svg:y': '5pt',
          'svg:width': '140pt',
          'svg:height': '100pt',
        },
      ],
    ]),
    [],
    'covers 70 %',
  );
  // rotated_wrap_uses_turned_outline: a picture on its side (40 by 30 turned 90 degrees about its
  // centre) keeps the text off a box 30 wide and 40 high; a picture-filled polygon is one too.
  const turned = ['drawGraphicObject', { ...pic[1], 'librevenge:rotate': '90' }];
  assert.deepEqual(floats([...frame(box, ...txt), turned]), [
    'float:right;clear:right;width:0;height:45px',
    'float:right;clear:right;width:43px;height:44px',
  ]);
  assert.deepEqual(
    floats([
      ...frame(box, ...txt),
      ['setStyle', { 'draw:fill': 'bitmap', 'draw:fill-image': PNG }],
      ...rectOps(5, 5, 20, 20),
    ]),
    ['float:left;clear:left;width:24px;height:24px'],
  );
  // Text frames above are obstacles; empty ones are not; a full-width obstacle pushes both sides.
  const over = (y, text) =>
    frame(
      { 'svg:x': '0pt', 'svg:y': y + 'pt', 'svg:width': '210pt', 'svg:height': '10pt' },
      ...(text ? para(text) : []),
    );
  assert.deepEqual(floats([...frame(box, ...txt), ...over(40, 'au-dessus'), ...rectOps(150, 70, 20, 10)]), [
    'float:left;clear:left;width:0;height:35px',
    'float:left;clear:left;width:200px;height:14px',
  ]);
  assert.deepEqual(floats([...frame(box, ...txt), ...over(40, '')]), []);
  // A rotated frame gets no floats itself but is an obstacle for the frames below it.
  assert.deepEqual(floats(frame({ ...box, 'librevenge:rotate': '90' }, ...txt).concat([pic])), []);
  assert.equal(
    floats([
      ...frame(box, ...txt),
      ...frame(
        {
          'svg:x': '150pt',
          'svg:y': '50pt',
          'svg:width': '30pt',
          'svg:height': '30pt',
          'librevenge:rotate': '90',
        },
        ...para('x'),
      ),
    ]).length,
    2,
  );
  // Obstacles are placed in order of their tops, each no higher than the one before.
  const two = floats([
    ...frame(box, ...txt),
    [
      'drawGraphicObject',
      {
        'office:binary-data': PNG,
        'svg:x': '165pt',
        'svg:y': '65pt',
        'svg:width': '30pt',
        'svg:height': '20pt',
      },
    ],
    [
      'drawGraphicObject',
      {
        'office:binary-data': PNG,
        'svg:x': '15pt',
        'svg:y': '15pt',
        'svg:width': '20pt',
        'svg:height': '20pt',
      },
    ],
  ]);
  assert.deepEqual(two, [
    'float:left;clear:left;width:0;height:10px',
    'float:left;clear:left;width:34px;height:24px',
    'float:right;clear:right;width:0;height:50px',
    'float:right;clear:right;width:44px;height:24px',
  ]);
  // rotated_frame_wraps_by_turned_outline: a text frame 60 wide and 20 high set on its side over
  // the right of the frame reaches from 50 to 110 down, not from 70 to 90.
  assert.deepEqual(
    floats([
      ...frame(box, ...txt),
      ...frame(
        {
          'svg:x': '140pt',
          'svg:y': '70pt',
          'svg:width': '60pt',
          'svg:height': '20pt',
          'librevenge:rotate': '90',
        },
        ...para('x'),
      ),
    ]),
    ['float:right;clear:right;width:0;height:45px', 'float:right;clear:right;width:49px;height:55px'],
  );
});

// wrap_box_wider_than_page: only what is on the page pushes text away (a picture left on the
// pasteboard beside a frame that runs off the page pushes nothing), and the 4 pt gap squeezes no
// line that fits: an obstacle that comes within the gap of the text area without reaching into
// it, or a picture just below a heading's last line, leaves the lines whole.
test('wrap areas are clamped to the page, and the gap alone squeezes no line', () => {
  const heading = frame(
    { 'svg:x': '-200pt', 'svg:y': '0pt', 'svg:width': '600pt', 'svg:height': '40pt' },
    ...para('Titre'),
  );
  const picAt = (x, y, w, h) => [
    'drawGraphicObject',
    {
      'office:binary-data': PNG,
      'svg:x': x + 'pt',
      'svg:y': y + 'pt',
      'svg:width': w + 'pt',
      'svg:height': h + 'pt',
    },
  ];
  const page = (...ops) => [
    ['startPage', { 'svg:width': '400pt', 'svg:height': '300pt' }],
    ...ops,
    ['endPage'],
  ];
  const floatsOf = (ops) =>
    (R.renderPages(ops)[0].svg.match(/<div class="fol-wrap" style="[^"]*"><\/div>/g) || []).map((s) =>
      s.slice(29, -8),
    );
  assert.deepEqual(floatsOf(page(...heading, picAt(-150, 5, 100, 30))), [], 'off the page');
  // Half on the page: the float reaches from the page's edge (200 pt into the text area) on.
  assert.deepEqual(floatsOf(page(...heading, picAt(-100, 5, 150, 30))), [
    'float:left;clear:left;width:0;height:1.4px',
    'float:left;clear:left;width:250.4px;height:31.4px',
  ]);
  assert.deepEqual(floatsOf(page(...heading, picAt(400, 0, 52, 40))), [], 'beside, within the gap');
  assert.deepEqual(floatsOf(page(...heading, picAt(0, 37, 300, 30))), [], 'below, within the gap');
  assert.deepEqual(floatsOf(page(...heading, picAt(0, 30, 300, 30))), [
    'float:right;clear:right;width:0;height:26.4px',
    'float:right;clear:right;width:400.4px;height:6.4px',
  ]);
});

// The floats of every frame as the wrap pass made them before it had a grid: each frame tested
// against every obstacle of the page. The grid must find exactly what this finds.
function wrapByFullScan(page, body) {
  const GAP = 4;
  for (const fr of page.wraps) {
    const [mt, mr, mb, ml] = fr.m;
    const [left, top, cw, ch] = [fr.x + ml, fr.y + mt, fr.w - ml - mr, fr.h - mt - mb];
    const obs = [];
    for (const o of page.obstacles) {
      if (o.z <= fr.z) continue;
      const [ox0, ox1] = [Math.max(o.x, 0), Math.min(o.x + o.w, page.width)];
      const [oy0, oy1] = [Math.max(o.y, 0), Math.min(o.y + o.h, page.height)];
      if (Math.min(ox1, left + cw) - Math.max(ox0, left) < 2) continue;
      if (Math.min(oy1, top + ch) - Math.max(oy0, top) < 2) continue;
      const x0 = Math.max(ox0 - GAP, left) - left;
      const x1 = Math.min(ox1 + GAP, left + cw) - left;
      const y0 = Math.max(oy0, top) - top;
      const y1 = Math.min(oy1 + GAP, top + ch) - top;
      if (x1 - x0 < 2 || y1 - y0 < 2 || (x1 - x0) * (y1 - y0) > 0.6 * cw * ch) continue;
      obs.push({ x0, x1, y0, y1 });
    }
    if (!obs.length) continue;
    obs.sort((a, b) => a.y0 - b.y0);
    const cursor = { left: 0, right: 0 };
    let lastTop = 0;
    let floats = '';
    for (const o of obs) {
      const full = o.x1 - o.x0 > 0.7 * cw;
      const side = full || o.x0 < cw - o.x1 ? 'left' : 'right';
      const start = Math.max(cursor[side], lastTop);
      const t = Math.max(o.y0, start);
      lastTop = t;
      if (t - start > 0.5)
        floats +=
          '<div class="fol-wrap" style="float:' +
          side +
          ';clear:' +
          side +
          ';width:0;height:' +
          R.r(t - start) +
          'px"></div>';
      floats +=
        '<div class="fol-wrap" style="float:' +
        side +
        ';clear:' +
        side +
        ';width:' +
        R.r(full ? cw : side === 'left' ? o.x1 : cw - o.x0) +
        'px;height:' +
        R.r(o.y1 - t) +
        'px"></div>';
      cursor[side] = o.y1;
      if (full) cursor.right = Math.max(cursor.right, o.y1);
    }
    body[fr.z] = fr.head + floats + fr.tail;
  }
}

// A page record as the builder makes it for the wrap pass: frames and obstacles in drawing order,
// from boxes [x, y, w, h, kind] where kind is 'frame' (a text frame, also an obstacle) or 'image'.
function wrapPage(boxes, width = 612, height = 792) {
  const page = { width, height, wraps: [], obstacles: [] };
  boxes.forEach(([x, y, w, h, kind], z) => {
    if (kind === 'frame')
      page.wraps.push({ x, y, w, h, m: [2, 2, 2, 2], z, head: '<f' + z + '>', tail: '</f>' });
    page.obstacles.push({ x, y, w, h, z, kind: kind === 'frame' ? 'text' : 'image' });
  });
  return page;
}

// The fault: 20,000 small text frames on one page froze the window, since every frame was tested
// against every obstacle drawn above it (some 200 million tests). The grid tests each frame
// against the obstacles near it only, and makes the same floats.
test('text wrap is near-linear: 20,000 small frames, each tested against its neighbours only', () => {
  let seed = 7;
  const rnd = () => (seed = (seed * 1103515245 + 12345) >>> 0) / 4294967296;
  // Random frames and pictures, some large, some odd (negative, zero, outside the page).
  const mixed = Array.from({ length: 1500 }, (_, i) => {
    const big = i % 97 === 0;
    const w = big ? 300 + rnd() * 300 : rnd() * 80 - 5;
    const h = big ? 300 + rnd() * 300 : rnd() * 80 - 5;
    return [rnd() * 700 - 50, rnd() * 900 - 50, w, h, rnd() < 0.6 ? 'frame' : 'image'];
  });
  mixed.push([10, 10, Infinity, 20, 'image'], [0, 0, 612, 792, 'frame']);
  const page = wrapPage(mixed);
  const [grid, full] = [[], []];
  R.applyWrap(page, grid);
  wrapByFullScan(page, full);
  assert.ok(full.filter(Boolean).length > 100, 'the mixed page has floats to compare');
  assert.deepEqual(grid, full, 'the same floats as a full scan');

  // 20,000 small frames in rows, each overlapping the next, and a picture over every hundredth:
  // every frame but the last of each row wraps, after a few tests each.
  const rows = [];
  for (let i = 0; i < 20000; i++) rows.push([(i % 200) * 36, Math.floor(i / 200) * 48, 40, 40, 'frame']);
  for (let i = 0; i < 20000; i += 100)
    rows.push([(i % 200) * 36 + 10, Math.floor(i / 200) * 48 + 10, 5, 5, 'image']);
  const many = wrapPage(rows, 7200, 4800);
  const body = [];
  const tests = R.applyWrap(many, body);
  assert.ok(
    tests < 10 * 20000,
    `${tests} obstacle tests for 20,000 frames (a full scan makes about 200 million)`,
  );
  assert.equal(body.filter(Boolean).length, 20000 - 100, 'each frame wraps around the next one');
  assert.equal(
    body.filter((b) => b.split('fol-wrap').length > 2).length,
    200,
    'and those under a picture around it as well',
  );
});

test('chains: identical frames of one page', () => {
  const story = para('Une histoire assez longue pour former une chaîne de cadres liés.');
  const pages = R.renderPages([
    ...page([
      ...frame({}, ...story),
      ...frame({}, ...story),
      ...frame({}, ...para('court')),
      ...frame({}, ...para('court')),
    ]),
    ...page([...frame({}, ...story)]),
  ]);
  const attrs = (svg) =>
    [...svg.matchAll(/class="fol-tf"( data-chain="\w+" data-chain-i="\d+")?/g)].map((m) => m[1] || '');
  assert.deepEqual(attrs(pages[0].svg), [
    ' data-chain="c1" data-chain-i="0"',
    ' data-chain="c1" data-chain-i="1"',
    '',
    '',
  ]);
  assert.deepEqual(
    attrs(pages[1].svg),
    [' data-chain="c2" data-chain-i="0"'],
    'a chain of one on its own page',
  );
  // Exactly 40 characters of text (markup not counted) is never chained.
  const forty = 'x'.repeat(40);
  assert.deepEqual(attrs(svgOf([...frame({}, ...para(forty)), ...frame({}, ...para(forty))])), ['', '']);
});

test('a frame left open at the end of a page lands on the page of its end', () => {
  const pages = R.renderPages([
    ['startPage', {}],
    ['startTextObject', {}],
    ['text', 'suite'],
    ['endPage'],
    ['startPage', {}],
    ['endTextObject'],
    ['endPage'],
  ]);
  assert.ok(!pages[0].svg.includes('suite'));
  assert.ok(pages[1].svg.includes('<p style="margin:0">suite</p>'));
});

test('tables keep their text in a frame of their own', () => {
  const cell = (c, r, text, extra) => [
    ['openTableCell', { 'librevenge:column': String(c), 'librevenge:row': String(r), ...extra }],
    ...para(text),
    ['closeTableCell'],
  ];
  const ops = [
    [
      'startTableObject',
      {
        'librevenge:table-columns': [
          { 'style:column-width': '1.0000in' },
          { 'style:column-width': '0.5000in' },
        ],
        'svg:x': '1in',
        'svg:y': '1in',
        'svg:width': '1.5in',
        'svg:height': '0.5in',
      },
    ],
    ['openTableRow', { 'librevenge:row-height': '0.25in' }],
    ...cell(0, 0, 'a b', {
      'table:number-columns-spanned': '2',
      'fo:border': '0.0139in solid #000000',
      'fo:background-color': '#ffff00',
    }),
    ['coveredCell', { 'librevenge:column': '1', 'librevenge:row': '0' }],
    ['closeTableRow'],
    ['openTableRow', {}],
    ...cell(0, 1, 'c', { 'table:number-rows-spanned': '2', 'style:vertical-align': 'middle' }),
    ['text', 'stray'],
    ...cell(1, 1, 'd'),
    ['closeTableRow'],
    ['endTableObject'],
  ];
  const body = bodyOf(ops);
  assert.ok(
    body.startsWith(
      '<foreignObject x="72" y="72" width="108" height="36"><div xmlns="http://www.w3.org/1999/xhtml" style="box-sizing:border-box;width:108px;height:36px;padding:0px 0px 0px 0px;',
    ),
  );
  const inner = body.slice(
    body.indexOf('<div class="fol-tf" style="">') + 29,
    -'</div></div></foreignObject>'.length,
  );
  // The first cell's 1 pt line takes half its width out of each of its margins and the other
  // half out of the cells beyond it (those below); the table reaches half of it past the frame's
  // edges.
  assert.equal(
    inner,
    '<table style="table-layout:fixed;border-collapse:collapse;width:109.001px;margin:-0.5px -0.5px 0px -0.5px"><colgroup><col style="width:72px"/><col style="width:36px"/></colgroup><tbody>' +
      '<tr style="height:18px"><td colspan="2" style="vertical-align:top;padding:2.38px 2.38px 2.38px 2.38px;border:1.001px solid #000000;background:#ffff00;overflow:clip">' +
      '<p style="margin:0;min-height:1lh;"><span style="">a b</span></p></td></tr>' +
      '<tr><td rowspan="2" style="vertical-align:middle;padding:2.38px 2.88px 2.88px 2.88px;overflow:clip"><p style="margin:0;min-height:1lh;"><span style="">c</span></p></td>' +
      '<td style="vertical-align:top;padding:2.38px 2.88px 2.88px 2.88px;overflow:clip"><p style="margin:0;min-height:1lh;"><span style="">d</span></p></td></tr></tbody></table>',
  );
  // Unclosed rows and cells are closed at the end; a table never joins a chain.
  const story = 'Un texte de cellule assez long pour dépasser quarante caractères.';
  const open = bodyOf([
    ['startTableObject', {}],
    ['openTableRow', {}],
    ['openTableCell', {}],
    ['text', story],
    ['endTableObject'],
    ['startTableObject', {}],
    ['openTableRow', {}],
    ['openTableCell', {}],
    ['text', story],
    ['endTableObject'],
  ]);
  assert.equal(open.split('<td style').length - 1, 2);
  assert.ok(open.includes('</p></td></tr></tbody></table></div></div></foreignObject>'));
  assert.ok(!open.includes('data-chain'));
});

test('cell lines do not grow the rows: they come out of the margins', () => {
  // [the cell's lines, its padding top right bottom left]: half of each line's width, at least
  // a pixel's, out of the 0.04 in margin on its side; never below nothing.
  const CASES = [
    [{ 'fo:border-top': '2pt solid #000000' }, '1.88px 2.88px 2.88px 2.88px'],
    [{ 'fo:border-bottom': '0.0035in solid #000000' }, '2.88px 2.88px 2.38px 2.88px'],
    [{ 'fo:border': '2pt solid #000000', 'fo:border-left': 'none' }, '1.88px 1.88px 1.88px 2.88px'],
    [{ 'fo:border-right': '0.2in solid #000000', 'fo:padding-right': '0.05in' }, '2.88px 0px 2.88px 2.88px'],
  ];
  for (const [lines, padding] of CASES) {
    const body = bodyOf([
      ['startTableObject', {}],
      ['openTableRow', {}],
      ['openTableCell', lines],
      ['closeTableCell'],
      ['endTableObject'],
    ]);
    assert.ok(body.includes('padding:' + padding + ';'), JSON.stringify(lines) + ': ' + body);
  }
  // Of two cells side by side, the wider line on the edge they share takes half its width out of
  // each of them.
  const pair = bodyOf([
    ['startTableObject', {}],
    ['openTableRow', {}],
    ['openTableCell', { 'fo:border-right': '1pt solid #000000' }],
    ['closeTableCell'],
    ['openTableCell', { 'fo:border-left': '4pt solid #000000' }],
    ['closeTableCell'],
    ['endTableObject'],
  ]);
  assert.deepEqual(
    [...pair.matchAll(/<td style="[^"]*?padding:([^;]*);/g)].map((m) => m[1]),
    ['2.88px 0.88px 2.88px 2.88px', '2.88px 2.88px 2.88px 0.88px'],
  );
});

test('odd operation lists never make the builder throw', () => {
  const names = [
    'startPage',
    'endPage',
    'setStyle',
    'startLayer',
    'endLayer',
    'openGroup',
    'closeGroup',
    'drawRectangle',
    'drawEllipse',
    'drawPolygon',
    'drawPolyline',
    'drawPath',
    'drawGraphicObject',
    'startTextObject',
    'endTextObject',
    'startTableObject',
    'openTableRow',
    'closeTableRow',
    'openTableCell',
    'closeTableCell',
    'endTableObject',
    'openParagraph',
    'closeParagraph',
    'openSpan',
    'closeSpan',
    'openLink',
    'closeLink',
    'text',
    'space',
    'tab',
    'lineBreak',
    'nonsense',
  ];
  const keys = [
    'svg:width',
    'svg:x',
    'svg:points',
    'svg:d',
    'draw:fill',
    'draw:fill-color',
    'svg:linearGradient',
    'draw:fill-image',
    'librevenge:mime-type',
    'style:repeat',
    'draw:stroke',
    'svg:stroke-width',
    'draw:shadow',
    'style:font-name',
    'fo:font-size',
    'fo:text-scale',
    'style:text-position',
    'fo:line-height',
    'librevenge:table-columns',
    'table:number-columns-spanned',
    'xlink:href',
    'fo:column-count',
    'librevenge:rotate',
    'draw:color-mode',
    'draw:red',
    'fo:border',
    'style:text-outline',
    'fo:text-align',
    'fo:color',
  ];
  const vals = [
    null,
    0,
    1,
    -1,
    '1in',
    'abc',
    '',
    [],
    [null],
    [1],
    [{}],
    {},
    [{ 'librevenge:path-action': 'M', 'svg:x': [] }],
    'bitmap',
    'gradient',
    'solid',
    'dash',
    'visible',
    'true',
    '50%',
    'image/wmf',
    PNG,
    true,
    NaN,
    '\uF0A7<&>',
  ];
  // A small deterministic generator, so that a failure can be replayed.
  let seed = 12345;
  const rnd = (n) => {
    seed = (seed + 0x6d2b79f5) >>> 0;
    let x = Math.imul(seed ^ (seed >>> 15), seed | 1);
    x ^= x + Math.imul(x ^ (x >>> 7), x | 61);
    return ((x ^ (x >>> 14)) >>> 0) % n;
  };
  for (let t = 0; t < 2000; t++) {
    const ops = [];
    for (let i = 0; i < 30; i++) {
      const op = [names[rnd(names.length)]];
      const k = rnd(4);
      if (k === 1) op.push(vals[rnd(vals.length)]);
      if (k >= 2) {
        const p = {};
        for (let j = 0; j < 4; j++) p[keys[rnd(keys.length)]] = vals[rnd(vals.length)];
        op.push(p);
      }
      ops.push(rnd(25) ? op : vals[rnd(vals.length)]);
    }
    assert.doesNotThrow(() => R.renderPages(ops), JSON.stringify(ops));
  }
});

// Faces that lack characters their regular face has (EB Garamond italic: ² ³; Caladea italic: Ș;
// DejaVu Sans Bold: the mathematical sans-serif letters) once sent them to a face without the
// glyph, which the PDF dropped unseen. The choice is made per face, from the build's coverage of
// every face file (dist/web/app/fonts/coverage.js), so it runs where the build has run.
const COVERAGE = require('path').join(__dirname, '../../dist/web/app/fonts/coverage.js');
test(
  'faceFor: each character of each face code goes to a face that has it',
  { skip: require('fs').existsSync(COVERAGE) ? false : 'dist/web/app/fonts is not built (run make)' },
  () => {
    const vm = require('vm');
    const fs = require('fs');
    const ctx = vm.createContext({ btoa, atob, TextEncoder, TextDecoder });
    for (const file of ['bytes.js', 'families.js', 'symbols.js', COVERAGE, 'render.js'])
      vm.runInContext(
        fs.readFileSync(require('path').resolve(__dirname, '../../web/app', file), 'utf8'),
        ctx,
      );
    const faceFor = ctx.FolRender.faceFor;
    // [span family, character, face code, face chosen]
    const CASES = [
      ['garamond', '²', 'R', 'garamond-R'],
      ['garamond', '²', 'I', 'sans-I'],
      ['garamond', '³', 'BI', 'sans-BI'],
      ['garamond', 'a', 'BI', 'garamond-BI'],
      ['garamond', ' ', 'I', 'garamond-I'],
      ['caladea', 'Ș', 'R', 'caladea-R'],
      ['caladea', 'Ș', 'I', 'sans-I'],
      // DejaVu Sans Bold lacks 𝖠: bold text takes the regular file, which fonts.css declares bold.
      ['sans', '𝖠', 'R', 'symbols-R'],
      ['sans', '𝖠', 'B', 'symbols-R'],
      ['sans', '𝖠', 'BI', 'symbols-R'],
      ['sans', '☃', 'B', 'symbols-B'],
      ['sans', '☃', 'I', 'symbols-R'],
      // Families without a bold or italic face: their stand-in file.
      ['comic', '汉', 'B', 'cjk-R'],
      ['cjk', '汉', 'BI', 'cjk-R'],
      ['thai', 'ก', 'I', 'thai-I'],
      ['hebrew', 'א', 'BI', 'hebrew-B'],
      // No face has U+20000 in any face code.
      ['sans', '\u{20000}', 'R', null],
      ['garamond', '\u{20000}', 'BI', null],
    ];
    for (const [fam, ch, code, want] of CASES)
      assert.equal(faceFor(fam, ch.codePointAt(0), code), want, fam + ' ' + code + ' ' + ch);
  },
);
