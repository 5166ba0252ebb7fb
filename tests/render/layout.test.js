'use strict';
// The layout pass in Debian's Chromium, on small pages built for the purpose: linked frames flowed
// frame to frame, repeated copies left alone, overflowing single frames shrunk.
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const near = (a, b, tol, msg) => assert.ok(Math.abs(a - b) <= tol, `${msg}: ${a} vs ${b} (±${tol})`);
const skip = h.webReady() ? false : 'dist/web is not built (run make)';

const STORY =
  'Il était une fois un cadre de texte trop petit pour son histoire, qui continuait donc dans le cadre suivant, ' +
  'et encore un peu plus loin, tant que les mots ne tenaient pas tous dans la place donnée par la mise en page du document.';

// Operations for one page; frames are [x, y, w, h, paragraphs, extra frame properties].
function doc(...items) {
  return JSON.stringify([
    ['startPage', { 'svg:width': '400pt', 'svg:height': '400pt' }],
    ...items.flat(),
    ['endPage'],
  ]);
}
function frame(x, y, w, hgt, paras, extra) {
  const ops = [
    [
      'startTextObject',
      { 'svg:x': x + 'pt', 'svg:y': y + 'pt', 'svg:width': w + 'pt', 'svg:height': hgt + 'pt', ...extra },
    ],
  ];
  for (const p of paras) {
    const [text, pstyle, span] = Array.isArray(p) ? p : [p];
    ops.push(
      ['openParagraph', pstyle || {}],
      ['openSpan', { 'style:font-name': 'Arial', 'fo:font-size': '10pt', ...span }],
      ['text', text],
      ['closeSpan'],
      ['closeParagraph'],
    );
  }
  ops.push(['endTextObject']);
  return ops;
}
// Lines of exactly 10 px: shrink arithmetic becomes exact.
const lines = (n) => Array.from({ length: n }, (_, i) => ['ligne ' + (i + 1), { 'fo:line-height': '10pt' }]);
const PNG =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const picture = (x, y, w, hgt) => [
  [
    'drawGraphicObject',
    {
      'office:binary-data': PNG,
      'svg:x': x + 'pt',
      'svg:y': y + 'pt',
      'svg:width': w + 'pt',
      'svg:height': hgt + 'pt',
    },
  ],
];

// What the pass left in each frame of the page.
function frames(page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll('.fol-tf')).map((el) => {
      const outer = el.parentElement;
      const limit = FolRender.frameLimit(el);
      const range = document.createRange();
      range.selectNodeContents(el);
      const rects = Array.from(range.getClientRects());
      const firstP = el.querySelector(':scope > p');
      return {
        text: el.textContent,
        chain: el.getAttribute('data-chain'),
        zoom: el.style.zoom,
        justify: outer.style.justifyContent,
        floats: Array.from(el.querySelectorAll(':scope > .fol-wrap')).map((f) => [
          f.style.width,
          f.style.height,
        ]),
        firstIndent: firstP ? firstP.style.textIndent : null,
        fits: rects.every((r) => r.bottom <= limit + 0.5),
        wordFits: (() => {
          el.style.overflowWrap = 'normal';
          const ok = el.scrollWidth <= el.clientWidth + 1;
          el.style.removeProperty('overflow-wrap');
          return ok;
        })(),
      };
    }),
  );
}

test('layout pass in Chromium', { skip, timeout: 120000 }, async (t) => {
  const tp = await h.openTestPage();
  t.after(() => tp.close());
  const show = async (json, scale) => {
    await h.showDocument(tp.page, json, scale);
    return frames(tp.page);
  };

  await t.test('a chain that overflows flows at a word start into the next frame', async () => {
    const paras = [[STORY, { 'fo:text-indent': '0.25in' }], 'Fin de l’histoire.'];
    const f = await show(
      doc(frame(10, 10, 120, 60, paras), frame(200, 10, 120, 300, paras), picture(290, 20, 20, 20)),
      1.7,
    );
    assert.equal(f.length, 2);
    assert.equal(f[0].text + f[1].text, STORY + 'Fin de l’histoire.', 'nothing lost, nothing doubled');
    assert.ok(
      f[0].text.length > 20 && f[0].text.length < STORY.length - 20,
      'cut inside the first paragraph: ' + f[0].text.length,
    );
    assert.match(f[0].text, /\s$/, 'the first frame ends before a word');
    assert.match(f[1].text, /^\S/, 'the second begins with that word');
    assert.ok(f[0].fits, 'what stays fits its frame');
    assert.equal(f[1].firstIndent, '0px', 'the continued paragraph has no indent');
    assert.equal(f[1].floats.length, 2, 'the second frame keeps its own wrap floats');
    assert.equal(f[0].chain, f[1].chain);
    assert.ok(f[0].chain && !f[0].zoom && !f[1].zoom, 'frames of a chain are not shrunk');
  });

  await t.test('a chain whose first frame has columns flows what passes its last column', async () => {
    const paras = [STORY, STORY];
    const f = await show(
      doc(frame(10, 10, 200, 60, paras, { 'fo:column-count': '2' }), frame(10, 200, 200, 190, paras)),
    );
    assert.equal(f[0].text + f[1].text, STORY + STORY);
    assert.ok(f[0].text.length > 40 && f[1].text.length > 40, f[0].text.length + ' + ' + f[1].text.length);
    const inside = await tp.page.evaluate(() => {
      const el = document.querySelector('.fol-tf');
      const box = el.parentElement.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(el);
      return Array.from(range.getClientRects()).every(
        (r) => r.right <= box.right + 0.5 && r.bottom <= box.bottom + 0.5,
      );
    });
    assert.ok(inside, 'the first frame keeps only what its two columns show');
  });

  await t.test('repeated copies that fit keep their whole text and alignment', async () => {
    const f = await show(
      doc(
        frame(10, 10, 180, 200, [STORY], { 'draw:textarea-vertical-align': 'middle' }),
        frame(200, 10, 180, 200, [STORY], { 'draw:textarea-vertical-align': 'middle' }),
      ),
    );
    assert.deepEqual(
      f.map((x) => [x.text, x.chain, x.justify]),
      [
        [STORY, null, 'center'],
        [STORY, null, 'center'],
      ],
    );
  });

  await t.test('a three-frame chain whose story ends in the second leaves the third empty', async () => {
    const f = await show(
      doc(
        frame(10, 10, 120, 50, [STORY]),
        frame(10, 100, 120, 250, [STORY]),
        frame(200, 10, 120, 100, [STORY]),
      ),
    );
    assert.equal(f[0].text + f[1].text, STORY);
    assert.ok(f[0].text.length > 0 && f[1].text.length > 0);
    assert.equal(f[2].text, '');
  });

  // chain_fills_in_file_order: a story drawn right column first (as in a newsletter whose stories
  // start in the second column and end in the first) still runs down the left column, then on
  // into the right one.
  await t.test('a three-frame chain in two columns fills in reading order, not drawing order', async () => {
    const long = [STORY + ' ' + STORY];
    const f = await show(
      doc(frame(200, 10, 120, 300, long), frame(10, 60, 120, 45, long), frame(10, 10, 120, 45, long)),
    );
    const [right, lowerLeft, upperLeft] = f;
    assert.equal(upperLeft.text + lowerLeft.text + right.text, STORY + ' ' + STORY, 'read in column order');
    assert.ok(upperLeft.text.length > 20 && lowerLeft.text.length > 20 && right.text.length > 20);
    assert.ok(upperLeft.fits && lowerLeft.fits);
  });

  // chain_last_frame_cut_off: a story that overflows the last frame of its chain by a few lines
  // (the document fonts run longer than Publisher's) is shrunk there until it fits; the frames
  // before it keep their size.
  await t.test('the last frame of a chain is shrunk when the rest of the story nearly fits', async () => {
    const paras = lines(26);
    const f = await show(doc(frame(10, 10, 120, 127.2, paras), frame(200, 10, 120, 127.2, paras)));
    assert.equal(f[0].text + f[1].text, paras.map((p) => p[0]).join(''));
    assert.equal(f[0].zoom, '', 'the first frame is not shrunk');
    // 14 lines of 10 px in a text area 120 px high: 0.86 is the largest zoom at which they fit.
    assert.equal(f[1].zoom, '0.86');
  });

  // poster_shrunk_for_empty_lines: empty paragraphs at the end of a frame are lines of their
  // mark's size, but show nothing: a frame whose text fits is not shrunk for them.
  await t.test('empty paragraphs at the end of a frame do not make it shrink', async () => {
    const empty = ['', {}, { 'fo:font-size': '36pt' }];
    const f = await show(
      doc(
        frame(10, 10, 150, 101.2, [...lines(9), empty, empty]),
        frame(200, 10, 150, 101.2, [...lines(10), empty]),
      ),
    );
    assert.equal(f[0].zoom, '', 'the text fits: no zoom');
    assert.equal(f[1].zoom, '0.94', 'text that overflows still shrinks');
  });

  await t.test('a story longer than its chain stays clipped in the last frame', async () => {
    const long = [STORY, STORY, STORY];
    const f = await show(doc(frame(10, 10, 100, 40, long), frame(200, 10, 100, 40, long)));
    assert.equal(f[0].text + f[1].text, STORY.repeat(3));
    assert.ok(!f[1].fits, 'the last frame overflows');
    assert.ok(!f[0].zoom && !f[1].zoom);
  });

  await t.test('an overflowing single frame shrinks to the first zoom that fits', async () => {
    // 10 lines of 10 px in a text area 94 px high: 96 px do not fit, 94 do.
    const f = await show(
      doc(
        frame(10, 10, 150, 101.2, lines(10)),
        frame(200, 10, 150, 50, lines(30)),
        frame(10, 200, 150, 101.2, lines(9)),
      ),
    );
    assert.equal(f[0].zoom, '0.94');
    assert.equal(f[1].zoom, '', 'still overflowing at 0.72: back to full size');
    assert.equal(f[2].zoom, '', 'a frame that fits is left alone');
  });

  await t.test('a word wider than its frame shrinks the frame until it fits', async () => {
    const word = [['Anticonstitutionnellement', {}, { 'fo:font-size': '20pt' }]];
    // The word's own width, as the frame measures it, from a frame far too narrow for it.
    await show(doc(frame(10, 10, 20, 100, word)));
    const probe = await tp.page.evaluate(() => {
      const el = document.querySelector('.fol-tf');
      el.style.removeProperty('zoom');
      el.style.overflowWrap = 'normal';
      return el.scrollWidth;
    });
    const width = probe * 0.9 + 7.2; // fits at 0.90, not at 0.92
    const f = await show(doc(frame(10, 10, width, 100, word), frame(10, 150, probe * 0.5 + 7.2, 100, word)));
    assert.equal(f[0].zoom, '0.9');
    assert.ok(f[0].wordFits);
    assert.equal(f[1].zoom, '', 'never fits: left at full size');
  });

  await t.test('wrap floats keep their size on the page when the text is zoomed', async () => {
    // A picture over the top right corner gives a float 48 px wide; 9 lines + 1 fit at 0.90.
    const f = await show(doc(frame(0, 0, 200, 97.2, lines(10)), picture(152.4, 0, 40, 20)));
    assert.equal(f[0].zoom, '0.9');
    const [w, hgt] = f[0].floats[0].map(parseFloat);
    assert.ok(Math.abs(w - 48 / 0.9) < 0.01, 'float width ' + w);
    assert.ok(Math.abs(hgt - 20.4 / 0.9) < 0.01, 'float height ' + hgt);
  });

  await t.test('tabs reach their stops; a tab past the last stop keeps the default width', async () => {
    const span = (text) => [
      ['openSpan', { 'style:font-name': 'Arial', 'fo:font-size': '10pt' }],
      ['text', text],
      ['closeSpan'],
    ];
    const stops = ['1in', '2.5in'].map((v) => ({ 'style:position': v, 'style:type': 'left' }));
    // Stops count from the text area's left edge, whatever the paragraph's own indent; the
    // second paragraph's first tab starts beyond the first stop.
    await show(
      doc([
        [
          'startTextObject',
          { 'svg:x': '20pt', 'svg:width': '360pt', 'svg:height': '100pt', 'fo:padding-left': '6pt' },
        ],
        ['openParagraph', { 'style:tab-stops': stops, 'fo:margin-left': '0.25in' }],
        ...span('a'),
        ['tab'],
        ...span('b'),
        ['tab'],
        ...span('c'),
        ['tab'],
        ...span('d'),
        ['closeParagraph'],
        ['openParagraph', { 'style:tab-stops': stops }],
        ...span('un mot assez long pour passer le pouce'),
        ['tab'],
        ...span('e'),
        ['closeParagraph'],
        ['endTextObject'],
      ]),
      1.5,
    );
    const x = await tp.page.evaluate(() => {
      const svg = document.querySelector('svg');
      const k = svg.viewBox.baseVal.width / svg.getBoundingClientRect().width;
      const left = svg.getBoundingClientRect().left;
      const spans = Array.from(document.querySelectorAll('.fol-tf span:not(.fol-tab)'));
      return spans.map((el) => (el.getBoundingClientRect().left - left) * k);
    });
    const area = 26; // frame at 20 pt, padding 6 pt
    near(x[1] - area, 72, 0.5, 'b at the first stop');
    near(x[2] - area, 180, 0.5, 'c at the second stop');
    assert.ok(x[3] > x[2] && x[3] - area < 180 + 36 + 1, 'd after a default tab: ' + (x[3] - area));
    near(x[5] - area, 180, 0.5, 'e at the next stop beyond where its tab starts');
  });

  // The fault: a tab in a turned frame was measured on the turned page, where the client boxes of
  // its text do not run along its lines, and reached the wrong stop.
  await t.test('tabs of a turned frame reach the stops of the same frame unturned', async () => {
    const stops = ['1in', '2.5in'].map((v) => ({ 'style:position': v, 'style:type': 'left' }));
    const tabbed = (y, extra) => [
      [
        'startTextObject',
        { 'svg:x': '20pt', 'svg:y': y, 'svg:width': '360pt', 'svg:height': '60pt', ...extra },
      ],
      ['openParagraph', { 'style:tab-stops': stops }],
      ['openSpan', { 'style:font-name': 'Arial', 'fo:font-size': '10pt' }],
      ['text', 'a'],
      ['tab'],
      ['text', 'bb'],
      ['tab'],
      ['text', 'c'],
      ['closeSpan'],
      ['closeParagraph'],
      ['endTextObject'],
    ];
    for (const angle of ['90', '30', '180']) {
      await show(doc([...tabbed('20pt', {}), ...tabbed('300pt', { 'librevenge:rotate': angle })]));
      const widths = await tp.page.evaluate(() =>
        Array.from(document.querySelectorAll('.fol-tf'), (f) =>
          Array.from(f.querySelectorAll('.fol-tab'), (tab) => tab.style.width),
        ),
      );
      assert.equal(widths[0].length, 2);
      assert.deepEqual(widths[1], widths[0], angle + '°');
    }
  });

  await t.test('a horizontally scaled span leaves no gap after it', async () => {
    const span = (text, extra) => [
      ['openSpan', { 'style:font-name': 'Arial', 'fo:font-size': '10pt', ...extra }],
      ['text', text],
      ['closeSpan'],
    ];
    await show(
      doc([
        ['startTextObject', { 'svg:width': '300pt', 'svg:height': '50pt' }],
        ['openParagraph', {}],
        ...span('étroit', { 'fo:text-scale': '8000.0000%' }),
        ...span('suite'),
        ['closeParagraph'],
        ['endTextObject'],
      ]),
    );
    const gap = await tp.page.evaluate(() => {
      const [a, b] = document.querySelectorAll('.fol-tf span');
      return b.getBoundingClientRect().left - a.getBoundingClientRect().right;
    });
    assert.ok(Math.abs(gap) < 0.5, 'gap ' + gap);
  });

  await t.test('metafiles become SVG pictures; a broken one is left out and not tried again', async () => {
    // A plain WMF holding its extent and one rectangle, and the same header with nothing valid after it.
    const wmf = 'AQAJAAADGAAAAAAABwAAAAAABQAAAAwCZABkAAcAAAAbBFAAWgAKAAoAAwAAAAAA';
    const broken = 'AQAJAAAD' + 'A'.repeat(40);
    const warnings = [];
    const onConsole = (m) => {
      if (m.type() === 'warning') warnings.push(m.text());
    };
    tp.page.on('console', onConsole);
    const ops = (b64, mime) => [
      [
        'drawGraphicObject',
        { 'librevenge:mime-type': mime, 'office:binary-data': b64, 'svg:width': '1in', 'svg:height': '1in' },
      ],
    ];
    await show(
      doc(
        ops(wmf, 'image/wmf'),
        ops(broken, 'image/wmf'),
        ops(broken, 'image/wmf'),
        ops('AAAA' + broken, 'image/emf'),
      ),
    );
    const hrefs = await tp.page.evaluate(() =>
      Array.from(document.querySelectorAll('#pages image')).map((i) => i.getAttribute('href')),
    );
    tp.page.off('console', onConsole);
    assert.equal(hrefs.length, 1);
    assert.ok(hrefs[0].startsWith('data:image/svg+xml;base64,'));
    const svg = Buffer.from(hrefs[0].slice(26), 'base64').toString();
    assert.match(svg, /^<svg[^>]* xmlns="http:\/\/www.w3.org\/2000\/svg"/);
    assert.match(svg, /viewBox="0 0 1000 1000"/);
    assert.equal(
      warnings.filter((w) => w.startsWith('metafile conversion failed')).length,
      2,
      'one warning per broken picture: ' + warnings,
    );
  });

  // The fault: a page of 20,000 small text frames froze the window (the wrap pass tested every
  // frame against every other, and the layout pass held the window until it ended). The page is
  // now built and laid out with the window's timers still running: a timer set to run at once
  // keeps running, again and again, while the layout pass works.
  await t.test('20,000 small frames are laid out while the window stays responsive', async () => {
    const ops = [['startPage', { 'svg:width': '5000pt', 'svg:height': '7200pt' }]];
    for (let i = 0; i < 20000; i++) {
      // Each frame overlaps the next (it wraps around it); every hundredth holds a line more than
      // it can show, and the shrink pass has work.
      const paras = i % 100 ? ['n' + i] : lines(3);
      ops.push(...frame((i % 100) * 50, Math.floor(i / 100) * 36, 60, 30, paras));
    }
    ops.push(['endPage']);
    await tp.page.evaluate(() => {
      const real = FolRender.layout;
      FolRender.layout = async (root) => {
        let on = true;
        window.layoutTicks = 0;
        const tick = () => {
          if (!on) return;
          window.layoutTicks++;
          setTimeout(tick, 0);
        };
        setTimeout(tick, 0);
        try {
          return await real(root);
        } finally {
          on = false;
          FolRender.layout = real;
        }
      };
    });
    await h.showDocument(tp.page, JSON.stringify(ops));
    const seen = await tp.page.evaluate(() => ({
      ticks: window.layoutTicks,
      frames: document.querySelectorAll('#pages .fol-tf').length,
      zoomed: document.querySelectorAll('#pages .fol-tf[style*="zoom"]').length,
      floats: document.querySelectorAll('#pages .fol-wrap').length,
    }));
    assert.equal(seen.frames, 20000);
    assert.ok(seen.ticks >= 2, `the timer ran ${seen.ticks} time(s) during the layout pass`);
    assert.equal(seen.zoomed, 200, 'the overflowing frames are shrunk');
    assert.ok(seen.floats >= 19800, `${seen.floats} wrap floats`);
  });

  // The fault: a span's colour "red;background:url(/api/quit)" went into its style, and showing
  // the page fetched /api/quit. No value of a document makes the page fetch anything.
  await t.test(
    'style values of a document never make the page fetch (red;background:url(/api/quit))',
    async () => {
      const quit = 'red;background:url(/api/quit)';
      const hostile = {
        'fo:color': quit,
        'fo:background-color': 'url(/api/quit)',
        'fo:font-weight': 'bold;background:url(/api/quit)',
      };
      const cell = { ...hostile, 'fo:border': '1pt solid red;background:url(/api/quit)' };
      const ops = JSON.stringify([
        ['startPage', { 'svg:width': '400pt', 'svg:height': '400pt' }],
        [
          'setStyle',
          {
            'draw:fill': 'solid',
            'draw:fill-color': 'url(/api/quit)',
            'draw:stroke': 'solid',
            'svg:stroke-color': 'url(/api/quit)',
          },
        ],
        ['drawRectangle', { 'svg:width': '1in', 'svg:height': '1in' }],
        ...frame(10, 100, 200, 50, [['Texte', hostile, hostile]]),
        [
          'startTableObject',
          { 'svg:x': '10pt', 'svg:y': '200pt', 'svg:width': '100pt', 'svg:height': '50pt' },
        ],
        ['openTableRow', {}],
        ['openTableCell', cell],
        ['text', 'cellule'],
        ['endTableObject'],
        ['endPage'],
      ]);
      await h.showDocument(tp.page, ops);
      // Whatever a style asks for is fetched once the page is drawn: two frames later at most.
      await tp.page.evaluate(
        () =>
          new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 100)))),
      );
      assert.deepEqual(
        [...tp.server.hits.keys()].filter((k) => k.startsWith('/api/')),
        [],
      );
      assert.equal(
        await tp.page.evaluate(() => getComputedStyle(document.querySelector('.fol-tf span')).color),
        'rgb(0, 0, 0)',
      );
    },
  );

  assert.deepEqual(tp.problems, []);
});
