'use strict';
// Text in every script that the document families and their fallback faces cover, through the
// screen, the flattening, the PDF and the PNG in Debian's Chromium: each character is drawn by the
// face that the page builder picks for it (FolRender.faceFor), the PDF embeds those faces, gives
// the characters back to pdftotext and draws no .notdef box, and Thai in "TH Sarabun New" takes
// the room that Laksaman (made from it) gives the same text.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const zlib = require('zlib');
const { execFileSync } = require('child_process');
const h = require('./harness');
const { doc, frame } = require('./fixtures');

const skip = h.webReady() ? false : 'dist/web is not built (run make)';

// [label, text, span font, family that draws the script's letters]. The Latin-named spans draw
// their script through the fallback faces; the script-named ones through their own family.
const SCRIPTS = [
  ['thai', 'ภาษาไทย สวัสดีครับ', 'TH Sarabun New', 'thai'],
  ['lao', 'ພາສາລາວ ສະບາຍດີ', 'Arial', 'lao'],
  ['arabic', 'اللغة العربية', 'Arial', 'arabic'],
  ['persian', 'زبان فارسی پژوهش', 'Times New Roman', 'arabic'],
  ['urdu', 'اردو زبان ہے', 'Arial', 'arabic'],
  ['hebrew', 'שלום עולם', 'David', 'hebrew'],
  ['devanagari', 'हिन्दी भाषा', 'Mangal', 'devanagari'],
  ['bengali', 'বাংলা ভাষা', 'Arial', 'bengali'],
  ['tamil', 'தமிழ் மொழி', 'Arial', 'tamil'],
  ['greek', 'Ελληνική γλώσσα', 'Comic Sans MS', 'sans'],
  ['cyrillic', 'Русский язык', 'Garamond', 'garamond'],
  ['vietnamese', 'Tiếng Việt có dấu', 'Comic Sans MS', 'sans'],
  ['armenian', 'Հայերեն լեզու', 'Arial', 'armenian'],
  ['georgian', 'ქართული ენა', 'Arial', 'georgian'],
  ['simplified', '简体中文汉字', 'SimSun', 'cjk'],
  ['traditional', '繁體中文漢字', 'Arial', 'cjk'],
  ['japanese', 'ひらがなカタカナ漢字', 'MS Mincho', 'cjk'],
  ['korean', '한국어 한글', 'Arial', 'cjk'],
];
// Symbol fonts: [text as the document holds it, font, what it shows].
const SYMBOLS = [
  ['PR', 'Wingdings 2', '\u2713\u2611'],
  ['gh', 'Wingdings 3', '\u2192\u2191'],
  ['ab', 'Symbol', '\u03B1\u03B2'],
  ['\u00FC', 'Wingdings', '\u2714'],
];
// Scripts written without shaping: pdftotext gives back their text as it is.
const PLAIN = new Set([
  'thai',
  'lao',
  'hebrew',
  'greek',
  'cyrillic',
  'vietnamese',
  'armenian',
  'georgian',
  'simplified',
  'traditional',
  'japanese',
  'korean',
]);

const MIXED = 'Prix : שלום 42 € fin';

function scriptPage() {
  const items = SCRIPTS.map(([, text, font], i) =>
    frame(40 + 260 * (i % 2), 40 + 60 * Math.floor(i / 2), 250, 50, [
      [text, {}, { 'style:font-name': font, 'fo:font-size': '16pt' }],
    ]),
  );
  items.push(
    frame(40, 600, 500, 40, [
      [SYMBOLS.map(([t, font]) => [t, { 'style:font-name': font, 'fo:font-size': '16pt' }])],
    ]),
  );
  items.push(frame(40, 660, 500, 40, [[MIXED, {}, { 'fo:font-size': '16pt' }]]));
  return doc({ items });
}

// Glyph identifiers that the content streams of a PDF show (jsPDF writes Identity-H strings as
// hexadecimal, four digits a glyph).
function shownGlyphs(file) {
  const pdf = fs.readFileSync(file);
  const glyphs = [];
  let at = 0;
  for (;;) {
    const s = pdf.indexOf('stream', at, 'latin1');
    if (s < 0) break;
    const start = s + (pdf[s + 6] === 0x0d ? 8 : 7);
    const end = pdf.indexOf('endstream', start, 'latin1');
    at = end + 9;
    let body;
    try {
      body = zlib.inflateSync(pdf.subarray(start, end)).toString('latin1');
    } catch {
      continue;
    }
    for (const m of body.matchAll(/<([0-9A-Fa-f]+)>\s*Tj/g)) {
      for (let i = 0; i + 4 <= m[1].length; i += 4) glyphs.push(parseInt(m[1].slice(i, i + 4), 16));
    }
  }
  return glyphs;
}

// The advance width of a text in a face file, from its own metrics (fontTools), in points.
function faceWidth(file, text, size) {
  const py =
    'import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\ncmap = f.getBestCmap()\n' +
    "hm = f['hmtx']\nprint(sum(hm[cmap[ord(c)]][0] for c in sys.argv[2]) / f['head'].unitsPerEm)";
  return Number(execFileSync('/usr/bin/python3', ['-c', py, file, text], { encoding: 'utf8' })) * size;
}

test('every script, on screen and in the PDF and PNG', { skip, timeout: 300000 }, async (t) => {
  const tp = await h.openTestPage();
  t.after(() => tp.close());
  const { page } = tp;
  await h.show(page, scriptPage());

  await t.test('each character is drawn by the face chosen for it; none is missing', async () => {
    const flat = await page.evaluate(() => {
      const f = FolExport.flattenPage(document.querySelector('#pages .paper > svg'));
      return { text: f.text, missing: f.missing };
    });
    assert.equal(flat.missing, 0, 'every character has a face');
    SCRIPTS.forEach(([label, text, , fam], i) => {
      const runs = flat.text[i];
      assert.equal(
        runs.map((r) => r.text).join(''),
        text.replace(/ /g, ''),
        label + ': the whole text, once',
      );
      const own = runs.filter((r) => /[^\x00-\xFF]/.test(r.text));
      assert.ok(
        own.length && own.every((r) => r.fam === fam),
        label + ': drawn in ' + fam + ', not ' + own.map((r) => r.fam),
      );
    });
    const symbols = flat.text[SCRIPTS.length];
    assert.equal(
      symbols.map((r) => r.text).join(''),
      SYMBOLS.map(([, , shown]) => shown).join(''),
      'symbol fonts show their characters',
    );
    assert.ok(
      symbols.every((r) => r.fam.startsWith('symbols') || r.fam === 'sans'),
      'symbols in the symbol faces: ' + symbols.map((r) => r.fam),
    );
    const mixed = flat.text[SCRIPTS.length + 1];
    // Liberation Sans has the Hebrew letters: the span's own family draws them.
    assert.deepEqual(
      mixed.map((r) => [r.text, r.fam]),
      [
        ['Prix', 'sans'],
        [':', 'sans'],
        ['שלום', 'sans'],
        ['42', 'sans'],
        ['€', 'sans'],
        ['fin', 'sans'],
      ],
    );
  });

  await t.test('the choice is the same as the screen’s font stacks make', async () => {
    // A span of the family alone, without the fallback faces, draws nothing of what the
    // fallback faces draw: its width changes when the fallback is taken away.
    const widths = await page.evaluate(() => {
      const probe = (stack, text) => {
        const s = document.createElement('span');
        s.style.cssText = 'position:absolute;white-space:nowrap;font-size:40px;font-family:' + stack;
        s.textContent = text;
        document.body.appendChild(s);
        const w = s.getBoundingClientRect().width;
        s.remove();
        return w;
      };
      return {
        viaFallback: probe(FolRender.fontStack('comic'), 'Ελληνική'),
        inSans: probe("'fv-sans'", 'Ελληνική'),
        thaiOwn: probe(FolRender.fontStack('thai'), 'ภาษาไทย'),
        thaiFace: probe("'fv-thai'", 'ภาษาไทย'),
      };
    });
    assert.ok(
      Math.abs(widths.viaFallback - widths.inSans) < 0.5,
      'Greek in Comic Neue is set in the sans family: ' + JSON.stringify(widths),
    );
    assert.ok(Math.abs(widths.thaiOwn - widths.thaiFace) < 0.5, 'Thai in its own family');
  });

  await t.test('Thai in "TH Sarabun New" takes the room that Laksaman gives it', async () => {
    const text = SCRIPTS[0][1].split(' ')[0];
    const run = await page.evaluate(
      () => FolExport.flattenPage(document.querySelector('#pages .paper > svg')).text[0][0],
    );
    const want = faceWidth('/usr/share/fonts/truetype/tlwg/Laksaman.ttf', text, 16);
    assert.ok(Math.abs(run.w - want) <= 0.03 * want, `width ${run.w} pt, Laksaman ${want} pt`);
    near(run.size, 16, 0.2, 'size of the Thai run');
  });

  await t.test('PDF: the faces embedded, the characters given back, no .notdef', async () => {
    await h.exportPdf(page, 'scripts.pdf');
    const file = tp.file('scripts.pdf');
    const fonts = h.pdfFonts(file).map((f) => f.name);
    for (const fam of new Set(SCRIPTS.map(([, , , f]) => f)))
      assert.ok(fonts.includes('fv-' + fam), 'embeds fv-' + fam + ': ' + fonts);
    const glyphs = shownGlyphs(file);
    assert.ok(glyphs.length > 100, glyphs.length + ' glyphs shown');
    assert.equal(glyphs.filter((g) => g === 0).length, 0, 'no glyph is .notdef');

    const text = h.pdfText(file).normalize('NFKC');
    for (const [label, words] of SCRIPTS) {
      if (PLAIN.has(label)) {
        for (const w of words.split(' '))
          assert.ok(text.includes(w.normalize('NFKC')), `${label}: "${w}" in the PDF text`);
      } else {
        // Shaped scripts come back as their letters (joined forms folded back), in some order.
        const letters = (s) => Array.from(s.normalize('NFKC').replace(/\s/g, '')).sort().join('');
        const found = Array.from(letters(words)).filter((ch) => text.includes(ch)).length;
        assert.ok(
          found >= 0.9 * letters(words).length,
          `${label}: ${found} of ${letters(words).length} letters in the PDF text`,
        );
      }
    }
    for (const [, , shown] of SYMBOLS) for (const ch of shown) assert.ok(text.includes(ch), 'symbol ' + ch);
    assert.ok(text.includes('שלום'), 'the Hebrew of the mixed line reads right to left');
  });

  await t.test('PNG and PDF look like the screen', async () => {
    const shot = tp.file('screen.png');
    await page.locator('#pages .paper > svg').first().screenshot({ path: shot });
    const screen = h.imageRaster(shot);
    const pdf = h.pdfRaster(tp.file('scripts.pdf'), 1, 96, [screen.w, screen.h]);
    const score = h.agreement(pdf, screen);
    t.diagnostic(`PDF agreement ${score.toFixed(4)}`);
    assert.ok(score > 0.98, 'PDF agreement ' + score);
    await h.exportPng(page, 'scripts.png', 0, 96);
    const png = h.imageRaster(tp.file('scripts.png'));
    const pscore = h.agreement(png, screen);
    t.diagnostic(`PNG agreement ${pscore.toFixed(4)}`);
    assert.ok(pscore > 0.98, 'PNG agreement ' + pscore);
  });
});

function near(a, b, tol, msg) {
  assert.ok(Math.abs(a - b) <= tol, `${msg}: ${a} vs ${b} (±${tol})`);
}
