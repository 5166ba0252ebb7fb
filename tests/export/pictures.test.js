'use strict';
// The PDF's pictures in Chromium: each written at no more than 300 pixels per inch of its largest
// placement, with the look it has on screen (read back with pdfimages and pdftoppm); palette and
// grey pictures kept as they are; the streams deflated into a file that poppler reads without a
// complaint; the picture workers ended after idling, and a closed document's pictures let go.
const fs = require('fs');
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('child_process');
const h = require('./harness');
const { doc, frame, pngOf } = require('./fixtures');

const skip = h.webReady() ? false : 'dist/web is not built (run make)';

const pt = (v) => v + 'pt';
const RED = [220, 30, 30];
const BLUE = [30, 60, 200];
const GREY = [128, 128, 128];

// w x h pixels, the left half one colour, the right half another; RGBA with the right half half
// transparent when `alpha`.
function halves(w, hgt, left, right, alpha) {
  const n = alpha ? 4 : 3;
  const s = new Uint8Array(w * hgt * n);
  for (let y = 0; y < hgt; y++)
    for (let x = 0; x < w; x++) {
      const c = x < w / 2 ? left : right;
      s.set(alpha ? [...c, x < w / 2 ? 255 : 128] : c, (y * w + x) * n);
    }
  return pngOf(w, hgt, alpha ? 6 : 2, s);
}

// A chequerboard of squares `side` pixels wide, of two colours.
function chequers(w, hgt, side, a, b) {
  const s = new Uint8Array(w * hgt * 3);
  for (let i = 0; i < w * hgt; i++)
    s.set((Math.floor((i % w) / side) + Math.floor(i / w / side)) % 2 ? b : a, i * 3);
  return pngOf(w, hgt, 2, s);
}

// The same as a JPEG picture, through ImageMagick (one grey component when `grey`).
function jpegHalves(w, hgt, left, right, grey) {
  const half = (c) => ['-size', `${w / 2}x${hgt}`, `xc:rgb(${c.join(',')})`];
  const space = grey ? ['-colorspace', 'Gray', '-type', 'Grayscale'] : [];
  const args = [...half(left), ...half(right), '+append', ...space, '-quality', '92', 'jpg:-'];
  return execFileSync('convert', args).toString('base64');
}

const placed = (x, y, w, hgt, data, extra) => [
  [
    'drawGraphicObject',
    {
      'librevenge:mime-type': data.startsWith('/9j/') ? 'image/jpeg' : 'image/png',
      'office:binary-data': data,
      'svg:x': pt(x),
      'svg:y': pt(y),
      'svg:width': pt(w),
      'svg:height': pt(hgt),
      ...extra,
    },
  ],
];

const filled = (x, y, w, hgt, data) => [
  [
    'setStyle',
    {
      'draw:fill': 'bitmap',
      'librevenge:mime-type': 'image/png',
      'draw:fill-image': data,
      'style:repeat': 'stretch',
      'draw:stroke': 'none',
    },
  ],
  [
    'drawPolygon',
    {
      'svg:points': [
        [x, y],
        [x + w, y],
        [x + w, y + hgt],
        [x, y + hgt],
      ].map(([px, py]) => ({ 'svg:x': pt(px), 'svg:y': pt(py) })),
    },
  ],
];

const RECOLOUR = {
  'draw:color-mode': 'greyscale',
  'draw:red': '20%',
  'draw:green': '40%',
  'draw:blue': '80%',
};
// Black takes the target colour, white stays white: out = T + (1 − T)·luma.
const recoloured = (c) => {
  const luma = (0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]) / 255;
  return [51, 102, 204].map((t) => Math.round(t + (255 - t) * luma));
};
const over = (c, a) => c.map((v) => Math.round(v * a + 255 * (1 - a)));

// Each case: the picture, where it is placed (points), the pixel size and colour space that
// pdfimages must list, and the colours at the centres of its left and right halves.
const CASES = [
  {
    what: 'a picture placed at 428 ppi, with transparency, is written at 300 ppi',
    op: (x, y) => placed(x, y, 216, 108, halves(1284, 642, RED, BLUE, true)),
    size: [900, 450, 'rgb'],
    look: [RED, over(BLUE, 128 / 255)],
  },
  {
    what: 'a picture only a little above 300 ppi keeps its own size',
    op: (x, y) => placed(x, y, 216, 108, halves(960, 480, RED, BLUE)),
    size: [960, 480, 'rgb'],
    look: [RED, BLUE],
  },
  {
    what: 'a fine drawing that scaling would make larger keeps its own size at 428 ppi',
    op: (x, y) => placed(x, y, 216, 108, chequers(1284, 642, 3, RED, BLUE)),
    size: [1284, 642, 'rgb'],
    look: [
      [125, 45, 115],
      [125, 45, 115],
    ],
  },
  {
    what: 'a recoloured picture placed at 428 ppi is written at 300 ppi, recoloured',
    op: (x, y) => placed(x, y, 216, 108, halves(1284, 642, RED, GREY), RECOLOUR),
    size: [900, 450, 'rgb'],
    look: [recoloured(RED), recoloured(GREY)],
  },
  {
    what: 'a stretched picture fill is written at 300 ppi of its shape',
    op: (x, y) => filled(x, y, 216, 108, halves(2000, 1000, BLUE, RED)),
    // pdfimages does not list the pictures of patterns: the file's picture objects are read.
    inPattern: true,
    size: [900, 450, 'rgb'],
    look: [BLUE, RED],
  },
  {
    what: 'a JPEG picture placed at 428 ppi is written at 300 ppi, still a JPEG picture',
    op: (x, y) => placed(x, y, 216, 108, jpegHalves(1284, 642, RED, BLUE)),
    size: [900, 450, 'rgb', 'jpeg'],
    look: [RED, BLUE],
  },
  {
    what: 'a JPEG picture below 300 ppi goes in as it is',
    op: (x, y) => placed(x, y, 216, 108, jpegHalves(600, 300, RED, BLUE)),
    size: [600, 300, 'rgb', 'jpeg'],
    look: [RED, BLUE],
  },
  {
    what: 'a grey JPEG picture goes in as it is, grey',
    op: (x, y) => placed(x, y, 216, 108, jpegHalves(600, 300, [40, 40, 40], [200, 200, 200], true)),
    size: [600, 300, 'gray', 'jpeg'],
    look: [
      [40, 40, 40],
      [200, 200, 200],
    ],
  },
  {
    what: 'a palette picture goes in as it is, with its palette',
    op: (x, y) =>
      placed(
        x,
        y,
        216,
        108,
        pngOf(
          64,
          32,
          3,
          Uint8Array.from({ length: 64 * 32 }, (_, i) => (i % 64 < 32 ? 0 : 1)),
          [...RED, ...BLUE],
        ),
      ),
    size: [64, 32, 'index'],
    look: [RED, BLUE],
  },
  {
    what: 'a grey picture made smaller stays grey',
    op: (x, y) => placed(x, y, 216, 108, pngOf(1284, 642, 0, new Uint8Array(1284 * 642).fill(90))),
    size: [900, 450, 'gray'],
    look: [
      [90, 90, 90],
      [90, 90, 90],
    ],
  },
];

// The pictures of a PDF as pdfimages lists them: [page, width, height, colour], and 'jpeg' for a
// JPEG picture; soft masks left out.
function pdfPictures(file) {
  return execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' })
    .split('\n')
    .slice(2)
    .filter(Boolean)
    .map((l) => l.trim().split(/\s+/))
    .filter((f) => f[2] === 'image')
    .map((f) => [+f[0], +f[3], +f[4], f[5], ...(f[8] === 'jpeg' ? ['jpeg'] : [])]);
}

function colourAt(img, x, y, dpi) {
  const k = dpi / 72;
  const i = (Math.round(y * k) * img.w + Math.round(x * k)) * 3;
  return Array.from(img.data.subarray(i, i + 3));
}

test('pictures in the PDF', { skip, timeout: 300000 }, async (t) => {
  const tp = await h.openTestPage();
  t.after(() => tp.close());
  const { page } = tp;
  // One page per case, the picture at (20, 20).
  await h.show(
    page,
    doc(
      ...CASES.map((c) => ({ size: [260, 150], items: [c.op(20, 20), frame(20, 130, 200, 16, ['Images'])] })),
    ),
  );
  // A title that the stream pass must read as a string, not as the end of an object.
  await h.exportPdf(page, 'pictures.pdf', { title: 'Images (1) >> endobj stream' });
  const file = tp.file('pictures.pdf');
  const pictures = pdfPictures(file);
  const raw = () => fs.readFileSync(file).toString('latin1');

  for (const [i, c] of CASES.entries()) {
    await t.test(c.what, () => {
      if (c.inPattern)
        assert.ok(raw().includes(`/Width ${c.size[0]}\n/Height ${c.size[1]}\n/ColorSpace /DeviceRGB`));
      else
        assert.deepEqual(
          pictures.filter((p) => p[0] === i + 1),
          [[i + 1, ...c.size]],
          'size and colour space in the PDF',
        );
      const img = h.pdfRaster(file, i + 1, 72);
      const got = [colourAt(img, 74, 74, 72), colourAt(img, 182, 74, 72)];
      for (const [k, want] of c.look.entries())
        assert.ok(
          got[k].every((v, j) => Math.abs(v - want[j]) <= 10),
          `${k ? 'right' : 'left'} half: ${got[k]} instead of ${want}`,
        );
    });
  }

  await t.test('the deflated streams make a file that poppler reads without a complaint', () => {
    for (const [tool, args] of [
      ['pdfinfo', [file]],
      ['pdftotext', [file, '-']],
      ['pdffonts', [file]],
    ]) {
      const r = spawnSync(tool, args, { encoding: 'utf8' });
      assert.equal(r.status, 0, tool + ' failed: ' + r.stderr);
      assert.equal(r.stderr, '', tool + ' complained');
    }
    assert.match(h.pdfText(file), /Images/);
    assert.match(
      execFileSync('pdfinfo', [file], { encoding: 'utf8' }),
      /^Title: +Images \(1\) >> endobj stream$/m,
    );
    // Every stream of jsPDF's is filtered: none is left raw.
    const dicts = raw().match(/<<[^<>]*(?:<<[^<>]*>>[^<>]*)*>>\nstream\n/g) || [];
    const unfiltered = dicts.filter((d) => !/\/Filter/.test(d) && !/\/Length (\d\d?)\b/.test(d));
    assert.deepEqual(unfiltered, [], 'streams without a filter');
  });

  assert.deepEqual(tp.problems, [], 'no page error, no CSP report');
});

test(
  'idle picture workers end; a closed document’s pictures are let go',
  { skip, timeout: 120000 },
  async (t) => {
    const tp = await h.openTestPage();
    t.after(() => tp.close());
    const { page } = tp;
    await h.show(
      page,
      doc({ size: [200, 200], items: [placed(10, 10, 100, 100, halves(64, 64, RED, BLUE, true))] }),
    );
    await h.exportPdf(page, 'one.pdf');
    const after = await page.evaluate(() => FolExport._pictures.holdings());
    assert.ok(
      after.workers > 0 && after.pictures === 1,
      'workers and the picture after the PDF: ' + JSON.stringify(after),
    );
    const idle = await page.evaluate(async () => {
      await new Promise((r) => setTimeout(r, 4500));
      return FolExport._pictures.holdings();
    });
    assert.equal(idle.workers, 0, 'workers after idling');
    assert.equal(idle.pictures, 1, 'the open document keeps its prepared picture');
    // The window closes the document: the page builder and the PDF writer let go of its pictures.
    const closed = await page.evaluate(() => {
      FolRender.releasePictures();
      FolExport.releasePictures();
      return FolExport._pictures.holdings();
    });
    assert.deepEqual(closed, { workers: 0, pictures: 0 });
    // A second PDF of the same pages starts the workers again.
    await h.exportPdf(page, 'two.pdf');
    assert.deepEqual(pdfPictures(tp.file('two.pdf')), [[1, 64, 64, 'rgb']]);
  },
);
