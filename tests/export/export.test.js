'use strict';
// The PDF, PNG and text writers in Debian's Chromium, on small documents built for the purpose
// with the page builder, laid out by the window's layout pass; the written files are read back
// with poppler-utils and ImageMagick.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { execFileSync } = require('child_process');
const h = require('./harness');
const { A4, doc, frame, rect, picture, pngOf, BLUE_PNG, HALF_PNG } = require('./fixtures');

const skip = h.webReady() ? false : 'dist/web is not built (run make)';

const STORY =
  'Il était une fois un cadre de texte trop petit pour son histoire, qui continuait donc dans le cadre suivant, ' +
  'et encore un peu plus loin, tant que les mots ne tenaient pas tous dans la place donnée par la mise en page.';
const words = (s) => s.split(/\s+/).filter(Boolean);
const near = (a, b, tol, msg) => assert.ok(Math.abs(a - b) <= tol, `${msg}: ${a} vs ${b} (±${tol})`);

// The flattened pages of what is shown, without the detached layer copies.
function flatten(page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll('#pages .paper > svg'), (svg) => {
      const f = FolExport.flattenPage(svg);
      return {
        w: f.w,
        h: f.h,
        text: f.text,
        layers: f.layers.map((l) =>
          l.type === 'text'
            ? { type: 'text', index: l.index }
            : {
                type: 'shapes',
                ids: l.ids,
                kinds: Array.from(l.svg.querySelectorAll('[data-li]'), (e) => e.localName),
                fo: l.svg.querySelectorAll('foreignObject').length,
                gradients: l.svg.querySelectorAll('linearGradient,radialGradient').length,
              },
        ),
      };
    }),
  );
}

// A region of the live page (points) as the window shows it, and the same region of a raster.
async function screenRaster(tp, index) {
  const file = tp.file(`screen-${index}.png`);
  await tp.page.locator('#pages .paper > svg').nth(index).screenshot({ path: file });
  return h.imageRaster(file);
}

test('writers in Chromium', { skip, timeout: 300000 }, async (t) => {
  const tp = await h.openTestPage();
  t.after(() => tp.close());
  const { page } = tp;

  await t.test('flattening measures what the browser drew', async () => {
    const LONG = 'Anticonstitutionnellement';
    const json = doc({
      items: [
        frame(40, 40, 60, 200, [[LONG, {}, { 'fo:font-size': '20pt' }]]),
        frame(
          150,
          40,
          200,
          30,
          words(STORY).map((w) => w),
        ),
        frame(150, 100, 300, 100, [
          [
            [
              ['Contour', { 'style:text-outline': 'true', 'fo:color': '#00aa00' }],
              [' ', {}],
              ['Petites capitales', { 'fo:font-variant': 'small-caps' }],
              [' ', {}],
              ['bonjour', { 'fo:text-transform': 'uppercase' }],
              [' ', {}],
              ['caché', { 'fo:color': 'rgba(0,0,0,0)' }],
            ],
          ],
        ]),
        frame(150, 250, 200, 40, ['Tourné'], { 'librevenge:rotate': '90' }),
      ],
    });
    await h.show(page, json);
    const before = await page.evaluate(() =>
      document.querySelectorAll('foreignObject')[3].getAttribute('transform'),
    );
    const [p] = await flatten(page);
    const [broken, clipped, styled, turned] = p.text;

    assert.ok(broken.length >= 2, 'a word broken across lines gives one run per line');
    assert.equal(broken.map((r) => r.text).join(''), LONG, 'the pieces hold the whole word once');
    const baselines = broken.map((r) => r.y);
    assert.equal(
      new Set(baselines.map((y) => y.toFixed(2))).size,
      broken.length,
      'each piece has its own baseline',
    );
    for (const r of broken) near(r.size, 20, 0.05, 'size of a broken piece');

    assert.ok(
      clipped.length > 0 && clipped.length < words(STORY).length,
      `clipped frame: ${clipped.length} runs`,
    );
    for (const r of clipped)
      assert.ok(r.y - r.size < 40 + 30 + 1 && r.y > 40, 'no run outside its frame: ' + r.text);

    const byText = Object.fromEntries(styled.map((r) => [r.text, r]));
    assert.deepEqual(
      Object.keys(byText),
      ['Contour', 'PETITES', 'CAPITALES', 'BONJOUR'],
      'transparent text gives no run',
    );
    assert.equal(byText.Contour.outline, true);
    assert.deepEqual(
      byText.Contour.color,
      { r: 0, g: 170, b: 0, a: 1 },
      'outlined text takes the stroke colour',
    );
    near(byText.PETITES.size, 12 * 0.8, 0.05, 'small capitals at 80 %');
    near(byText.BONJOUR.size, 12, 0.05, 'size of ordinary text');
    assert.equal(byText.BONJOUR.fam, 'sans');
    assert.equal(byText.BONJOUR.outline, false);

    assert.deepEqual(
      turned[0].rot,
      { a: -90, cx: 250, cy: 270 },
      'runs of a rotated frame carry its rotation',
    );
    near(turned[0].y, 250 + 3.6 + 12 * 0.905, 1.5, 'measured unrotated');
    const after = await page.evaluate(() =>
      document.querySelectorAll('foreignObject')[3].getAttribute('transform'),
    );
    assert.equal(after, before, 'the frame keeps its transform');
  });

  await t.test('the runs do not depend on the scale at which the page is shown', async () => {
    const json = doc({
      items: [
        frame(40, 40, 300, 200, [
          STORY,
          [STORY, {}, { 'style:font-name': 'Garamond', 'fo:font-size': '9pt' }],
        ]),
        frame(350, 300, 200, 60, ['Tourné'], { 'librevenge:rotate': '30' }),
      ],
    });
    const runsAt = async (scale) => {
      await h.show(page, json, scale);
      return (await flatten(page))[0].text.flat();
    };
    const small = await runsAt(0.6);
    const large = await runsAt(1.9);
    assert.deepEqual(
      small.map((r) => r.text),
      large.map((r) => r.text),
    );
    small.forEach((r, i) => {
      const o = large[i];
      for (const k of ['x', 'y', 'w']) near(r[k], o[k], 0.15, `${r.text} ${k}`);
      near(r.size, o.size, 0.02 * o.size, `${r.text} size`);
    });
  });

  await t.test('layers keep the stacking order; other families count as sans', async () => {
    const gradient = [
      [
        'setStyle',
        {
          'draw:fill': 'gradient',
          'draw:start-color': '#ff0000',
          'draw:end-color': '#0000ff',
          'draw:stroke': 'none',
        },
      ],
      ['drawRectangle', { 'svg:x': '300pt', 'svg:y': '40pt', 'svg:width': '100pt', 'svg:height': '100pt' }],
    ];
    await h.show(
      page,
      doc(
        { items: [gradient, frame(40, 40, 200, 100, ['Sous l’image']), picture(60, 40, 50, 50)] },
        { items: [rect(10, 10, 50, 50, '#00ff00')] },
      ),
    );
    const [one, two] = await flatten(page);
    assert.deepEqual(
      one.layers.map((l) => l.type),
      ['shapes', 'text', 'shapes'],
    );
    assert.deepEqual(
      one.layers[0].kinds,
      ['rect', 'rect'],
      'the background and the gradient under the frame',
    );
    assert.deepEqual(
      one.layers.filter((l) => l.type === 'shapes').map((l) => l.gradients),
      [1, 0],
      'a layer carries only the definitions that it uses',
    );
    assert.deepEqual(one.layers[2].kinds, ['image'], 'the picture over the text');
    assert.ok(
      one.layers.every((l) => !l.fo),
      'no foreignObject in a shape layer',
    );
    assert.deepEqual(
      two.layers.map((l) => l.type),
      ['shapes'],
    );
    assert.deepEqual(two.layers[0].kinds, ['rect', 'rect']);
    assert.deepEqual(two.text, []);
    const fams = await page.evaluate(() => {
      const svg = document.querySelector('#pages .paper > svg');
      svg.querySelector('.fol-tf p').style.fontFamily = '"DejaVu Serif", serif';
      return FolExport.flattenPage(svg).text[0].map((r) => r.fam);
    });
    assert.deepEqual(fams, ['sans', 'sans'], 'Sous, l’image');
  });

  await t.test('a page that is not displayed cannot be flattened', async () => {
    const msg = await page.evaluate(() => {
      const svg = document.querySelector('#pages .paper > svg');
      svg.style.display = 'none';
      try {
        FolExport.flattenPage(svg);
        return 'no error';
      } catch (e) {
        return e.message;
      } finally {
        svg.style.display = '';
      }
    });
    assert.match(msg, /n’est pas affichée/);
  });

  const threePages = doc(
    {
      items: [
        rect(50, 50, 200, 100, '#ff0000'),
        frame(60, 60, 300, 200, [
          'Bonjour le monde',
          ['Deuxième paragraphe en gras', {}, { 'fo:font-weight': 'bold' }],
        ]),
      ],
    },
    {
      size: [A4[1], A4[0]],
      items: [
        frame(100, 100, 300, 100, [
          ['Paysage en italique', {}, { 'style:font-name': 'Times New Roman', 'fo:font-style': 'italic' }],
        ]),
      ],
    },
    { size: [500, 500], items: [frame(50, 50, 300, 100, ['Carré'])] },
  );

  await t.test('PDF: page sizes and orientation, faces, title, text', async () => {
    await h.show(page, threePages);
    const res = await h.exportPdf(page, 'three.pdf', { title: 'Rapport annuel' });
    assert.equal(res.type, 'application/pdf');
    const info = h.pdfInfo(tp.file('three.pdf'));
    assert.deepEqual(
      info.pages.map(([w, hh]) => [Math.round(w * 100) / 100, Math.round(hh * 100) / 100]),
      [
        [595.28, 841.89],
        [841.89, 595.28],
        [500, 500],
      ],
      'portrait, landscape, square',
    );
    assert.equal(info.fields.Title, 'Rapport annuel');
    assert.equal(info.fields.Creator, 'Folvan');

    const fonts = h.pdfFonts(tp.file('three.pdf'));
    assert.equal(fonts.length, 3, 'sans regular, sans bold, serif italic: ' + JSON.stringify(fonts));
    for (const f of fonts) {
      assert.equal(f.type, 'CID TrueType');
      assert.equal(f.encoding, 'Identity-H');
      assert.ok(f.emb, 'embedded');
    }
    assert.deepEqual(fonts.map((f) => f.name).sort(), ['fv-sans', 'fv-sans', 'fv-serif']);

    const text = h.pdfText(tp.file('three.pdf'));
    assert.deepEqual(
      words(text),
      words('Bonjour le monde Deuxième paragraphe en gras Paysage en italique Carré'),
      'text in reading order',
    );

    const progress = await page.evaluate(async () => {
      const seen = [];
      await FolExport.toPdf(Array.from(document.querySelectorAll('#pages .paper > svg')), {
        onProgress: (n, total) => seen.push([n, total]),
      });
      return seen;
    });
    assert.deepEqual(
      progress,
      [
        [1, 3],
        [2, 3],
        [3, 3],
      ],
      'progress after each page',
    );

    await h.exportPdf(page, 'untitled.pdf');
    const bare = h.pdfInfo(tp.file('untitled.pdf')).fields;
    assert.equal(bare.Title, undefined);
    assert.equal(bare.Creator, undefined);
  });

  await t.test('PDF: list labels are text, links are link annotations, tabs reach their stops', async () => {
    const hang = { 'fo:margin-left': '0.5in', 'fo:text-indent': '-0.5in', 'librevenge:level': '1' };
    const num = { ...hang, 'style:num-format': '1', 'style:num-suffix': '.' };
    const span = (text) => [
      ['openSpan', { 'style:font-name': 'Arial', 'fo:font-size': '12pt' }],
      ['text', text],
      ['closeSpan'],
    ];
    const link = (href, text) => [['openLink', { 'xlink:href': href }], ...span(text), ['closeLink']];
    const items = frame(50, 50, 400, 200, [
      ['Pommes', { ...hang, 'text:bullet-char': '\u00b7' }],
      ['Poires', num],
      ['Prunes', num],
      ['Nom\tPrix', { 'style:tab-stops': [{ 'style:position': '3in', 'style:type': 'left' }] }],
    ]);
    // The tab of the last paragraph, and two links in a frame of their own: one to a web
    // address, one that the page builder drops.
    const tabAt = items.findIndex((op) => op[0] === 'text' && op[1] === 'Nom\tPrix');
    items.splice(tabAt, 1, ['text', 'Nom'], ['tab'], ['text', 'Prix']);
    const links = frame(50, 300, 400, 100, ['x']);
    links.splice(
      1,
      5,
      ['openParagraph', {}],
      ...link('https://exemple.fr/page', 'Exemple'),
      ...span(' puis '),
      ...link('javascript:alert(1)', 'Piège'),
      ['closeParagraph'],
    );
    await h.show(page, doc({ items: [items, links] }));
    await h.exportPdf(page, 'lists.pdf');
    const file = tp.file('lists.pdf');
    const [ws] = h.pdfWords(file);
    const at = (w) => ws.find((x) => x.word === w) || assert.fail(w + ' not in ' + JSON.stringify(ws));
    // The bullet (Symbol's 0xB7) and the numbers are drawn at the frame's left, the text at the
    // hanging indent, 36 pt further.
    near(at('•').xMin, at('1.').xMin, 1, 'bullet and number line up');
    near(at('Pommes').xMin - at('•').xMin, 36, 2, 'text at the hanging indent');
    assert.ok(at('2.') && at('Prunes'), 'the numbers count on');
    near(at('Prix').xMin - at('Nom').xMin, 216, 1, 'the tab reaches its stop at 3 in');
    const { text } = await h.exportText(page);
    assert.match(
      text,
      /^• Pommes\n1\. Poires\n2\. Prunes\nNom\tPrix\n\nExemple puis Piège$/,
      'text: labels apart',
    );
    const raw = fs.readFileSync(file, 'latin1');
    const uris = Array.from(raw.matchAll(/\/URI \(([^)]*)\)/g), (m) => m[1]);
    assert.deepEqual(uris, ['https://exemple.fr/page'], 'one annotation, for the web address only');
    const rect = /\/Rect \[([^\]]+)\]/.exec(raw)[1].trim().split(/\s+/).map(Number);
    const word = at('Exemple');
    const pageH = h.pdfInfo(file).pages[0][1];
    near(rect[0], word.xMin, 1.5, 'annotation left');
    near(rect[2], word.xMax, 1.5, 'annotation right');
    near(pageH - (rect[1] + rect[3]) / 2, (word.yMin + word.yMax) / 2, 2, 'annotation over the word');
  });

  await t.test('PDF: a document without text embeds no font; font files are fetched once', async () => {
    await h.show(page, doc({ items: [rect(10, 10, 100, 100, '#0000ff'), picture(200, 200, 50, 50)] }));
    await h.exportPdf(page, 'shapes.pdf');
    assert.deepEqual(h.pdfFonts(tp.file('shapes.pdf')), []);
    assert.equal(h.pdfText(tp.file('shapes.pdf')).trim(), '');

    await h.show(page, threePages);
    const n = tp.hits.get('/app/fonts/sans-R.ttf');
    await h.exportPdf(page, 'again.pdf');
    assert.equal(tp.hits.get('/app/fonts/sans-R.ttf'), n, 'the cached face is not fetched again');
  });

  await t.test('PDF: width fitting, opacity, rotated underlined frames', async () => {
    // HHHH at 20 pt has no kerning pair: its natural width is 4 × 0.722 × 20 pt. Letter spacing
    // makes the browser draw it wider by the factor asked (the spacing follows every letter).
    const natural = 4 * 0.722 * 20;
    const spaced = (factor) =>
      frame(40, 0, 500, 40, [
        ['HHHH', {}, { 'fo:font-size': '20pt', 'fo:letter-spacing': ((factor - 1) * natural) / 4 + 'pt' }],
      ]);
    const at = (f, y) => {
      f[0][1]['svg:y'] = y + 'pt';
      return f;
    };
    await h.show(
      page,
      doc({
        items: [
          at(spaced(1), 40),
          at(spaced(1.03), 90),
          at(spaced(1.005), 140),
          at(spaced(2.5), 190),
          at(spaced(1), 240),
          frame(40, 300, 400, 60, [
            [
              [
                ['Moitié', { 'fo:color': 'rgba(255,0,0,0.5)', 'fo:font-size': '30pt' }],
                [' ', {}],
                ['Entier', { 'fo:color': '#ff0000', 'fo:font-size': '30pt' }],
              ],
            ],
          ]),
          frame(
            300,
            400,
            200,
            60,
            [['Souligné tourné', {}, { 'style:text-underline-type': 'solid', 'fo:font-size': '16pt' }]],
            { 'librevenge:rotate': '90' },
          ),
          frame(40, 600, 300, 60, [
            ['Contour', {}, { 'style:text-outline': 'true', 'fo:color': '#00b000', 'fo:font-size': '40pt' }],
          ]),
        ],
      }),
    );
    await h.exportPdf(page, 'fit.pdf');
    const pdf = tp.file('fit.pdf');
    const [ws] = h.pdfWords(pdf);
    const hw = ws.filter((w) => w.word === 'HHHH').map((w) => w.xMax - w.xMin);
    assert.equal(hw.length, 5);
    near(hw[0], natural, 0.3, 'natural width');
    near(hw[1] / hw[0], 1.03, 0.002, 'drawn 3 % wider: stretched');
    near(hw[2] / hw[0], 1, 0.0005, 'drawn 0.5 % wider: not stretched (nor left stretched by the run before)');
    near(hw[3] / hw[0], 1, 0.0005, 'a factor of 2.5: natural width');
    near(hw[4] / hw[0], 1, 0.0005, 'natural again');

    const raw = fs.readFileSync(pdf, 'latin1');
    assert.match(raw, /\/ca 0\.5\b/, 'a graphic state at 50 %');
    assert.match(raw, /\/ca 1\b/, 'and one back at full opacity');

    // Rendered, the translucent word is pink and the next one full red; the rotated frame's ink
    // (text and underline) covers the same box as on screen.
    const img = h.pdfRaster(pdf, 1, 96);
    const screen = await screenRaster(tp, 0);
    const k = 96 / 72;
    const redness = (x0, x1) => {
      let minG = 255;
      for (let y = Math.round(305 * k); y < Math.round(345 * k); y++) {
        for (let x = Math.round(x0 * k); x < Math.round(x1 * k); x++)
          minG = Math.min(minG, img.data[(y * img.w + x) * 3 + 1]);
      }
      return minG;
    };
    const moitie = ws.find((w) => w.word === 'Moitié');
    const entier = ws.find((w) => w.word === 'Entier');
    assert.ok(
      redness(moitie.xMin, moitie.xMax) > 100,
      'translucent text is blended: ' + redness(moitie.xMin, moitie.xMax),
    );
    assert.ok(
      redness(entier.xMin, entier.xMax) < 40,
      'the next run is opaque: ' + redness(entier.xMin, entier.xMax),
    );

    // Outlined text: its ink is the stroke colour, and the letters stay hollow.
    const contour = ws.find((w) => w.word === 'Contour');
    let inked = 0;
    let total = 0;
    for (let y = Math.round(contour.yMin * k); y < Math.round(contour.yMax * k); y++) {
      for (let x = Math.round(contour.xMin * k); x < Math.round(contour.xMax * k); x++) {
        const i = (y * img.w + x) * 3;
        total++;
        if (img.data[i + 1] < 200 || img.data[i] < 200) {
          inked++;
          assert.ok(
            img.data[i + 1] >= img.data[i] + 30,
            `outline ink is green at ${x},${y}: ${Array.from(img.data.subarray(i, i + 3))}`,
          );
        }
      }
    }
    assert.ok(inked > 0 && inked < 0.25 * total, `hollow letters: ${inked} of ${total} pixels inked`);

    const region = [Math.round(290 * k), Math.round(380 * k), Math.round(520 * k), Math.round(560 * k)];
    const inPdf = h.inkBox(img, region);
    const onScreen = h.inkBox(screen, region);
    assert.ok(inPdf && onScreen, 'the rotated frame has ink');
    assert.ok(inPdf[3] - inPdf[1] > 3 * (inPdf[2] - inPdf[0]), 'turned upright: ' + inPdf);
    for (let i = 0; i < 4; i++) near(inPdf[i], onScreen[i], 3, 'rotated frame box ' + i);
    // The underline is a long straight run of ink beside the letters, along the turned baseline.
    const col = (x) => {
      let n = 0;
      for (let y = inPdf[1]; y <= inPdf[3]; y++) if (img.data[(y * img.w + x) * 3] < 160) n++;
      return n;
    };
    const longest = Math.max(...Array.from({ length: inPdf[2] - inPdf[0] + 1 }, (_, i) => col(inPdf[0] + i)));
    assert.ok(longest > 0.9 * (inPdf[3] - inPdf[1]), 'an underline turned with the text');
  });

  await t.test('PDF and screen agree on a layered page', async () => {
    await h.show(
      page,
      doc({
        items: [
          rect(30, 30, 400, 300, '#ffe08a'),
          frame(40, 40, 380, 280, [
            STORY,
            [STORY, {}, { 'style:font-name': 'Georgia', 'fo:font-size': '14pt' }],
          ]),
          picture(200, 150, 80, 80),
          picture(300, 150, 80, 80, HALF_PNG),
        ],
      }),
    );
    await h.exportPdf(page, 'layers.pdf');
    const screen = await screenRaster(tp, 0);
    const img = h.pdfRaster(tp.file('layers.pdf'), 1, 96, [screen.w, screen.h]);
    const score = h.agreement(img, screen);
    t.diagnostic(`agreement ${score.toFixed(4)}`);
    assert.ok(score > 0.98, 'agreement ' + score);
    // The translucent picture: opaque green, green over the yellow at half, the yellow through.
    const k = 96 / 72;
    const at = (x, y) =>
      Array.from(
        img.data.subarray(
          (Math.round(y * k) * img.w + Math.round(x * k)) * 3,
          (Math.round(y * k) * img.w + Math.round(x * k)) * 3 + 3,
        ),
      );
    const close = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 12);
    assert.ok(close(at(315, 160), [0, 160, 0]), 'opaque part ' + at(315, 160));
    assert.ok(close(at(315, 225), [128, 192, 69]), 'half transparent part ' + at(315, 225));
    assert.ok(close(at(365, 190), [255, 224, 138]), 'transparent part ' + at(365, 190));
  });

  await t.test('PNG pictures keep every sample in the PDF', async () => {
    // Varied samples (every byte value, rows unlike the row above), in each colour type.
    const samples = (n, seed) =>
      Uint8Array.from({ length: n }, (_, i) => (i * 97 + seed * 31 + ((i * i) >> 3)) & 255);
    const rgb = samples(13 * 7 * 3, 1);
    const grey = samples(9 * 5, 2);
    const opaque = samples(11 * 6 * 4, 3).map((v, i) => (i % 4 === 3 ? 255 : v));
    // Translucent: the colour is exact where the pixel is opaque (the canvas keeps colours
    // premultiplied), the transparency everywhere.
    const alpha = samples(10 * 4 * 4, 4).map((v, i) =>
      i % 4 === 3 ? ((i >> 2) % 3 ? 128 + (v >> 1) : 255) : v,
    );
    const cases = [
      [13, 7, 2, rgb],
      [9, 5, 0, grey],
      [11, 6, 6, opaque],
      [10, 4, 6, alpha],
    ];
    await h.show(
      page,
      doc({
        items: cases.map(([w, hh, c, s], i) => picture(40 + 120 * i, 40, 100, 100, pngOf(w, hh, c, s))),
      }),
    );
    await h.exportPdf(page, 'samples.pdf');
    const list = execFileSync('pdfimages', ['-list', tp.file('samples.pdf')], { encoding: 'utf8' })
      .split('\n')
      .slice(2)
      .filter(Boolean)
      .map((l) => l.trim().split(/\s+/))
      .map((f) => ({ type: f[2], w: +f[3], h: +f[4], color: f[5], comp: +f[6] }));
    assert.deepEqual(
      list.map((r) => [r.type, r.w, r.h, r.color]),
      [
        ['image', 13, 7, 'rgb'],
        ['image', 9, 5, 'gray'],
        ['image', 11, 6, 'rgb'],
        ['image', 10, 4, 'rgb'],
        ['smask', 10, 4, 'gray'],
      ],
      'no transparency plane for opaque pictures',
    );
    const dir = fs.mkdtempSync(tp.file('images-'));
    execFileSync('pdfimages', ['-png', tp.file('samples.pdf'), path.join(dir, 'i')]);
    const raster = (i) => h.imageRaster(path.join(dir, `i-00${i}.png`)).data;
    const channel = (s, n, k) => Array.from(s).filter((_, i) => i % n === k);
    assert.deepEqual(raster(0), Buffer.from(rgb), 'RGB samples');
    assert.deepEqual(channel(raster(1), 3, 0), Array.from(grey), 'grey samples');
    assert.deepEqual(raster(2), Buffer.from(opaque.filter((_, i) => i % 4 !== 3)), 'opaque RGBA samples');
    const colour = raster(3);
    for (let p = 0; p < 40; p++) {
      if (alpha[p * 4 + 3] !== 255) continue;
      assert.deepEqual(
        [...colour.subarray(p * 3, p * 3 + 3)],
        [...alpha.subarray(p * 4, p * 4 + 3)],
        'colour of opaque pixel ' + p,
      );
    }
    assert.deepEqual(channel(raster(4), 3, 0), channel(alpha, 4, 3), 'transparency samples');
  });

  // A picture of four bands (red, green, blue, yellow from the top, eight rows each, so that
  // smoothing blurs only their edges), once whole and once with its top and bottom quarters cut
  // off: the cropped one shows green over blue, in both writers.
  await t.test('picture crop in the PDF and the PNG', async () => {
    const colours = [
      [255, 0, 0],
      [0, 160, 0],
      [0, 0, 255],
      [255, 255, 0],
    ];
    const bands = pngOf(2, 32, 2, Uint8Array.from(colours.flatMap((c) => Array(16).fill(c).flat())));
    const fill = (x, crop) => [
      [
        'setStyle',
        {
          'draw:fill': 'bitmap',
          'librevenge:mime-type': 'image/png',
          'draw:fill-image': bands,
          'style:repeat': 'stretch',
          'draw:stroke': 'none',
          ...crop,
        },
      ],
      ['drawRectangle', { 'svg:x': x + 'pt', 'svg:y': '100pt', 'svg:width': '100pt', 'svg:height': '200pt' }],
    ];
    const cut = {
      'librevenge:crop-top': '25.0000%',
      'librevenge:crop-bottom': '25.0000%',
      'librevenge:crop-left': '0.0000%',
      'librevenge:crop-right': '0.0000%',
    };
    await h.show(page, doc({ items: [fill(100, {}), fill(300, cut)] }));
    await h.exportPdf(page, 'crop.pdf');
    await h.exportPng(page, 'crop.png', 0, 96);
    const k = 96 / 72;
    const rasters = {
      PDF: h.pdfRaster(tp.file('crop.pdf'), 1, 96),
      PNG: h.imageRaster(tp.file('crop.png')),
    };
    const RED = [255, 0, 0];
    const GREEN = [0, 160, 0];
    const BLUE = [0, 0, 255];
    const YELLOW = [255, 255, 0];
    for (const [writer, img] of Object.entries(rasters)) {
      const at = (x, y) => {
        const i = (Math.round(y * k) * img.w + Math.round(x * k)) * 3;
        return Array.from(img.data.subarray(i, i + 3));
      };
      const close = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 40);
      // x, y in points, and the band expected there
      const probes = [
        [150, 110, RED, 'whole picture, top'],
        [150, 290, YELLOW, 'whole picture, bottom'],
        [350, 110, GREEN, 'cropped picture, top'],
        [350, 290, BLUE, 'cropped picture, bottom'],
        [350, 90, [255, 255, 255], 'nothing above the cropped picture'],
        [350, 310, [255, 255, 255], 'nothing below the cropped picture'],
      ];
      for (const [x, y, want, what] of probes)
        assert.ok(close(at(x, y), want), `${writer}, ${what}: ${at(x, y)} instead of ${want}`);
    }
  });

  // adagio_poster's pictures have alternative texts. jsPDF writes no structure tree, so the PDF
  // marks the drawing of such a picture as a figure whose property list holds the text
  // (/Figure <</Alt ...>> BDC ... EMC); a picture without one is not marked.
  await t.test('PDF: a picture’s alternative text is its figure’s /Alt', async () => {
    const pic = (x, desc) => [
      [
        'setStyle',
        {
          'draw:fill': 'bitmap',
          'librevenge:mime-type': 'image/png',
          'draw:fill-image': BLUE_PNG,
          'style:repeat': 'stretch',
          'draw:stroke': 'none',
          ...(desc ? { 'svg:desc': desc } : {}),
        },
      ],
      ['drawRectangle', { 'svg:x': x + 'pt', 'svg:y': '100pt', 'svg:width': '100pt', 'svg:height': '100pt' }],
    ];
    await h.show(page, doc({ items: [pic(100, 'Un avion (jaune) « ciel »'), pic(300)] }));
    await h.exportPdf(page, 'alt.pdf');
    const pdf = fs.readFileSync(tp.file('alt.pdf'));
    let content = '';
    for (let at = pdf.indexOf('stream', 0, 'latin1'); at >= 0; at = pdf.indexOf('stream', at, 'latin1')) {
      const start = at + (pdf[at + 6] === 0x0d ? 8 : 7);
      const end = pdf.indexOf('endstream', start, 'latin1');
      if (end < 0) break;
      try {
        content += zlib.inflateSync(pdf.subarray(start, end)).toString('latin1');
      } catch {
        // not a deflated stream
      }
      at = end + 9;
    }
    const utf16 = (s) => 'FEFF' + Buffer.from(s, 'utf16le').swap16().toString('hex').toUpperCase();
    const marks = Array.from(content.matchAll(/\/Figure <<\/Alt <([0-9A-F]+)>>> BDC/g), (m) => m[1]);
    assert.deepEqual(marks, [utf16('Un avion (jaune) « ciel »')]);
    const inside = content.slice(content.indexOf('BDC'), content.indexOf('EMC', content.indexOf('BDC')));
    assert.match(
      inside,
      /\/(Sh|P|Im)\w*\d+ (scn|Do)|\bDo\b|\bscn\b/,
      'the picture is drawn inside the figure',
    );
    assert.equal((content.match(/\bEMC\b/g) || []).length, 1);
    // Both pictures are drawn, the marked one too.
    const img = h.pdfRaster(tp.file('alt.pdf'), 1, 72);
    for (const x of [150, 350]) {
      const at = (150 * img.w + x) * 3;
      const rgb = Array.from(img.data.subarray(at, at + 3));
      assert.ok(rgb[0] < 40 && rgb[1] < 40 && rgb[2] > 215, 'picture at ' + x + ': ' + rgb);
    }
  });

  await t.test('jsPDF is the release that the picture plug-in was written for', async () => {
    const installed = JSON.parse(
      fs.readFileSync(path.join(__dirname, '..', '..', 'node_modules', 'jspdf', 'package.json'), 'utf8'),
    ).version;
    const [written, served] = await page.evaluate(() => [
      FolExport._pictures.JSPDF_VERSION,
      window.jspdf.jsPDF.version,
    ]);
    assert.equal(served, installed, 'the window serves the installed jsPDF');
    assert.equal(
      installed,
      written,
      'another jsPDF: check the picture plug-in in pdf_pictures.js against it, then change JSPDF_VERSION',
    );
  });

  await t.test('PNG: pixel sizes, white background, rotated text', async () => {
    await h.show(
      page,
      doc({
        items: [
          frame(150, 300, 200, 50, [['Tourné de trente degrés', {}, { 'fo:font-size': '14pt' }]], {
            'librevenge:rotate': '-30',
          }),
        ],
      }),
    );
    for (const [dpi, size] of [
      [150, [1240, 1754]],
      [96, [794, 1123]],
      [undefined, [1240, 1754]],
    ]) {
      const res = await h.exportPng(page, `a4-${dpi}.png`, 0, dpi);
      assert.equal(res.type, 'image/png');
      const hd = h.pngHeader(tp.file(`a4-${dpi}.png`));
      assert.deepEqual([hd.w, hd.h], size, `A4 at ${dpi || 'the default'} dpi`);
      // The fault: the files had no resolution. One pHYs chunk, right after the header, in pixels
      // per metre, and ImageMagick reads it back in pixels per inch.
      const chunks = h.pngChunks(tp.file(`a4-${dpi}.png`));
      assert.deepEqual(chunks.map((c) => c.type).slice(0, 2), ['IHDR', 'pHYs']);
      assert.equal(chunks.filter((c) => c.type === 'pHYs').length, 1);
      const ppm = Math.round((dpi || 150) / 0.0254);
      const phys = chunks[1].data;
      assert.deepEqual([phys.readUInt32BE(0), phys.readUInt32BE(4), phys[8]], [ppm, ppm, 1]);
      assert.ok(
        chunks.every((c) => c.crcOk),
        'every chunk has its right CRC',
      );
      const seen = execFileSync('identify', [
        '-units',
        'PixelsPerInch',
        '-format',
        '%x %y',
        tp.file(`a4-${dpi}.png`),
      ]);
      assert.deepEqual(String(seen).split(' ').map(Math.round), [dpi || 150, dpi || 150]);
    }
    const screen = await screenRaster(tp, 0);
    const img = h.imageRaster(tp.file('a4-96.png'));
    const region = [150, 330, 560, 560];
    const a = h.inkBox(img, region);
    const b = h.inkBox(screen, region);
    assert.ok(a && b);
    for (let i = 0; i < 4; i++) near(a[i], b[i], 3, 'rotated text box ' + i);
    assert.ok(h.agreement(img, screen) > 0.99, 'the PNG looks like the screen');

    // The document's background removed: the image is still opaque white.
    const corner = await page.evaluate(async () => {
      const svg = document.querySelector('#pages .paper > svg');
      svg.querySelector(':scope > rect').remove();
      const bmp = await createImageBitmap(await FolExport.toPng(svg, { dpi: 96 }));
      const c = document.createElement('canvas');
      c.width = bmp.width;
      c.height = bmp.height;
      const ctx = c.getContext('2d');
      ctx.drawImage(bmp, 0, 0);
      return Array.from(ctx.getImageData(3, 3, 1, 1).data);
    });
    assert.deepEqual(corner, [255, 255, 255, 255]);
  });

  await t.test('PNG: a page too large for a canvas is refused with its number', async () => {
    await h.show(page, doc({ size: [200, 200] }, { size: [7200, 7200] }, { size: [14400, 14400] }), 0.05);
    const err = (i, dpi) =>
      page.evaluate(
        ({ i, dpi }) =>
          FolExport.toPng(document.querySelectorAll('#pages .paper > svg')[i], { dpi }).then(
            () => 'no error',
            (e) => e.message,
          ),
        { i, dpi },
      );
    assert.match(
      await err(1, 300),
      /^la page 2 est trop grande pour une image à 300 ppp \(30000 × 30000 pixels.*choisissez une résolution plus basse, 150 ppp au plus$/,
    );
    assert.match(await err(2, 96), /^la page 3 est trop grande .*96 ppp.*enregistrez-la en PDF$/);
    // No resolution offered fits: none is suggested.
    assert.match(
      await err(2, 300),
      /^la page 3 est trop grande .*300 ppp.* ; aucune des résolutions proposées ne convient : enregistrez-la en PDF$/,
    );
  });

  // The fault: a page wider or taller than a PDF page may be (14,400 units) was cut at that size
  // by jsPDF, without a word. It is now drawn scaled into the limit, and the writer says so.
  await t.test(
    'PDF: a page larger than 14,400 pt is scaled into the limit, and the writer says so',
    async () => {
      await h.show(
        page,
        doc(
          { size: [200, 200] },
          {
            size: [20000, 10000],
            items: [
              rect(0, 0, 1000, 1000, '#ff0000'),
              frame(10000, 5000, 3000, 600, [['Grand', {}, { 'fo:font-size': '200pt' }]]),
            ],
          },
          { size: [14400, 14400] },
        ),
        0.02,
      );
      const res = await page.evaluate(async () => {
        const svgs = Array.from(document.querySelectorAll('#pages .paper > svg'));
        const seen = [];
        const blob = await FolExport.toPdf(svgs, { onScaled: (list) => seen.push(list) });
        await keep(blob, 'large.pdf');
        return { seen, note: FolExport.scaledNote(seen[0], svgs.length) };
      });
      assert.deepEqual(res.seen, [[{ page: 2, scale: 0.72 }]], 'told once, of page 2 only');
      assert.equal(
        res.note,
        'La page 2 dépasse la taille maximale d’une page PDF (5,08 m de côté) : elle y est réduite à 72 %.',
      );
      const file = tp.file('large.pdf');
      assert.deepEqual(h.pdfInfo(file).pages, [
        [200, 200],
        [14400, 7200],
        [14400, 14400],
      ]);
      // The whole page is there, at 72 %: the word in the middle, the red square in the corner.
      const word = h.pdfWords(file)[1].find((w) => w.word === 'Grand');
      assert.ok(word, 'the word is on page 2');
      near(word.xMin, (10000 + 3.6) * 0.72, 15, 'left of the word');
      assert.ok(word.yMax < 7200 && word.yMin > 5000 * 0.72 - 5, `top of the word: ${word.yMin}`);
      const img = h.pdfRaster(file, 2, 1);
      assert.deepEqual([img.w, img.h], [200, 100]);
      const red = h.inkBox(img, [0, 0, 50, 50]);
      assert.ok(
        red && red[2] >= 8 && red[2] <= 11 && red[3] >= 8 && red[3] <= 11,
        `the red square ends at 720 pt: ${red}`,
      );

      const notes = [
        [
          [{ page: 1, scale: 0.5 }],
          1,
          'La page dépasse la taille maximale d’une page PDF (5,08 m de côté) : elle y est réduite à 50 %.',
        ],
        [
          [
            { page: 2, scale: 0.5 },
            { page: 4, scale: 0.9 },
          ],
          4,
          'Les pages 2 et 4 dépassent la taille maximale d’une page PDF (5,08 m de côté) : elles y sont réduites pour y tenir.',
        ],
        [
          [
            { page: 1, scale: 0.5 },
            { page: 2, scale: 0.5 },
            { page: 3, scale: 0.5 },
          ],
          3,
          'Les pages 1, 2 et 3 dépassent la taille maximale d’une page PDF (5,08 m de côté) : elles y sont réduites pour y tenir.',
        ],
        [[], 2, ''],
      ];
      for (const [list, pages, want] of notes)
        assert.equal(await page.evaluate(([l, n]) => FolExport.scaledNote(l, n), [list, pages]), want);
    },
  );

  await t.test('text: pages, paragraphs, frames, chains, copies, capitals', async () => {
    await h.show(
      page,
      doc({
        items: [
          frame(40, 40, 300, 100, ['Un', 'Deux  ']),
          frame(40, 200, 300, 50, ['   ']),
          frame(40, 300, 300, 50, [['minuscules', {}, { 'fo:text-transform': 'uppercase' }]]),
        ],
      }),
    );
    let out = await h.exportText(page);
    assert.equal(out.type, 'text/plain;charset=utf-8');
    assert.equal(out.text, 'Un\nDeux\n\nMINUSCULES', 'one page: no page line');

    await h.show(
      page,
      doc(
        { items: [frame(10, 10, 120, 50, [STORY]), frame(10, 100, 120, 300, [STORY])] },
        { items: [] },
        { items: [frame(10, 10, 400, 200, [STORY]), frame(10, 300, 400, 200, [STORY])] },
      ),
    );
    out = await h.exportText(page);
    assert.notDeepEqual(out.bytes, [0xef, 0xbb, 0xbf], 'no byte-order mark');
    const [p1, p2, p3] = out.text.split(/\n\n(?=--- \d+ ---\n)/);
    assert.ok(
      p1.startsWith('--- 1 ---\n') && p2 === '--- 2 ---\n' && p3.startsWith('--- 3 ---\n'),
      JSON.stringify(out.text.slice(0, 80)),
    );
    const chain = p1.slice(10).split('\n\n');
    assert.equal(chain.length, 2, 'a chain of two frames gives two parts');
    assert.deepEqual(words(chain.join(' ')), words(STORY), 'linked frames in order, nothing lost or doubled');
    assert.deepEqual(p3.slice(10).split('\n\n'), [STORY], 'repeated copies once');

    // text_export_in_file_order: a newsletter page whose masthead is drawn last and whose right
    // column is drawn before the left one is written masthead first, then column by column.
    await h.show(
      page,
      doc({
        items: [
          frame(310, 120, 240, 100, ['Colonne droite haut']),
          frame(310, 240, 240, 100, ['Colonne droite bas']),
          frame(40, 240, 240, 100, ['Colonne gauche bas']),
          frame(40, 120, 240, 100, ['Colonne gauche haut']),
          frame(40, 40, 510, 60, ['Titre du journal']),
        ],
      }),
    );
    out = await h.exportText(page);
    assert.deepEqual(out.text.split('\n\n'), [
      'Titre du journal',
      'Colonne gauche haut',
      'Colonne gauche bas',
      'Colonne droite haut',
      'Colonne droite bas',
    ]);
  });

  // superscript_size_and_raise: a 20 pt superscript raised by half its surrounding size at 67 %
  // is 13.4 pt, its baseline 10 pt above the line's, on screen and in the PDF alike.
  await t.test('superscript and subscript: size and raise on screen and in the PDF', async () => {
    await h.show(
      page,
      doc({
        items: [
          frame(40, 40, 400, 100, [
            [
              [
                ['Le 17 ', { 'fo:font-size': '20pt' }],
                ['e', { 'fo:font-size': '20pt', 'style:text-position': '50% 67%' }],
                [' et H ', { 'fo:font-size': '20pt' }],
                ['2', { 'fo:font-size': '20pt', 'style:text-position': '-50% 67%' }],
                [' O', { 'fo:font-size': '20pt' }],
              ],
            ],
          ]),
        ],
      }),
    );
    const runs = (await flatten(page))[0].text.flat();
    const at = (t) => runs.find((r) => r.text === t);
    const base = at('Le');
    near(at('e').size, 13.4, 0.3, 'superscript size');
    near(base.y - at('e').y, 10, 0.6, 'superscript raise');
    near(at('2').size, 13.4, 0.3, 'subscript size');
    near(at('2').y - base.y, 10, 0.6, 'subscript drop');
    await h.exportPdf(page, 'sup.pdf');
    const boxes = h.pdfWords(tp.file('sup.pdf'))[0];
    const box = (w) => boxes.find((b) => b.word === w);
    // Spaces around the raised and lowered letters keep pdftotext from joining them to a word.
    const [n17, e, two] = [box('17'), box('e'), box('2')];
    assert.ok(n17 && e && two, JSON.stringify(boxes.map((b) => b.word)));
    near(e.yMax - e.yMin, ((n17.yMax - n17.yMin) * 13.4) / 20, 1, 'the PDF superscript is smaller');
    near(n17.yMax - e.yMax, 10, 1.5, 'and raised');
    near(two.yMax - n17.yMax, 10, 1.5, 'the subscript lowered');
  });

  await t.test('a face that cannot be fetched fails the PDF', async () => {
    const other = await tp.page.context().browser().newPage();
    try {
      await other.goto(page.url());
      await other.waitForFunction(() => window.FolExport && window.jspdf);
      await h.show(other, doc({ items: [frame(10, 10, 200, 50, ['Texte'])] }));
      const msgs = await other.evaluate(async () => {
        FolExport.setFontBase('/absent/');
        const svgs = Array.from(document.querySelectorAll('#pages .paper > svg'));
        const one = await FolExport.toPdf(svgs).then(
          () => 'ok',
          (e) => e.message,
        );
        FolExport.setFontBase('/app/fonts/');
        const two = await FolExport.toPdf(svgs).then(
          () => 'ok',
          (e) => e.message,
        );
        return [one, two];
      });
      assert.deepEqual(
        msgs,
        ['la police sans-R n’a pas pu être chargée', 'la police sans-R n’a pas pu être chargée'],
        'the failure stays until the page is reloaded',
      );
    } finally {
      await other.close();
    }
  });

  assert.deepEqual(tp.problems, [], 'no page error, no CSP report');
});
