'use strict';
// Text in every script that the document families and their fallback faces cover, through the
// screen, the flattening, the PDF and the PNG in Debian's Chromium: each character is drawn by the
// face that the page builder picks for it (FolRender.faceFor); the PDF embeds subsets of those
// faces, writes the text shaped as the screen shows it (Arabic joined, conjuncts, Thai marks
// stacked, right-to-left words in their order), gives the characters back to pdftotext in reading
// order and draws no .notdef box; Thai in "TH Sarabun New" takes the room that Laksaman (made from
// it) gives the same text.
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
const MIXED = 'Prix : שלום 42 € fin';
// Right-to-left words in a left-to-right line: the screen shows them in reverse order.
const MIXED_AR = 'Le mot مرحبا بكم est arabe';
// Tone marks over upper vowels (ที่, นี่, ปี่), stacked above them, and one over a vowel below
// (ปุ่), for which Laksaman has a lower form.
const THAI_MARKS = 'ที่นี่ ปี่ ญี่ปุ่น';
// Beyond U+FFFF: DejaVu Sans (the symbol faces) has the moon; a ligature of Carlito.
const ASTRAL = 'Lune \u{1F311}';
const LIGATURE = 'office affine';
// Frames after the scripts and the symbols: [text, font, size, x, y, w].
const MORE = [
  [MIXED, 'Arial', 16, 40, 660, 500],
  [MIXED_AR, 'Arial', 16, 40, 720, 500],
  [THAI_MARKS, 'TH Sarabun New', 28, 40, 770, 250],
  [ASTRAL, 'Arial', 16, 300, 770, 120],
  [LIGATURE, 'Calibri', 16, 420, 770, 130],
];
const at = (text) => SCRIPTS.length + 1 + MORE.findIndex(([t]) => t === text);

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
  for (const [text, font, size, x, y, w] of MORE)
    items.push(frame(x, y, w, 50, [[text, {}, { 'style:font-name': font, 'fo:font-size': size + 'pt' }]]));
  return doc({ items });
}

// Glyph identifiers that the content streams of a PDF show: hexadecimal strings of four digits a
// glyph, in TJ arrays and Tj.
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
    if (!/\bBT\b/.test(body)) continue;
    for (const m of body.matchAll(/\[([^\]]*)\]\s*TJ|<([0-9A-Fa-f]+)>\s*Tj/g)) {
      for (const hex of (m[1] || '<' + m[2] + '>').matchAll(/<([0-9A-Fa-f]+)>/g)) {
        for (let i = 0; i + 4 <= hex[1].length; i += 4) glyphs.push(parseInt(hex[1].slice(i, i + 4), 16));
      }
    }
  }
  return glyphs;
}

// The text of a PDF without the direction marks that pdftotext puts around right-to-left lines,
// white space made single.
function plainText(file, extra) {
  return h
    .pdfText(file, extra)
    .replace(/[\u200e\u200f\u202a-\u202e]/g, '')
    .replace(/\s+/g, ' ')
    .normalize('NFC');
}

// How far two images agree on where the ink is inside a region (pixels): the share of 3 x 3
// cells with ink (a pixel darker than half) in both of those with ink in either.
function inkOverlap(a, b, [x0, y0, x1, y1]) {
  const inked = (img, x, y) => {
    for (let j = 0; j < 3; j++)
      for (let i = 0; i < 3; i++) if (img.data[((y + j) * img.w + x + i) * 3] < 128) return true;
    return false;
  };
  let both = 0;
  let either = 0;
  for (let y = y0; y + 3 <= y1; y += 3) {
    for (let x = x0; x + 3 <= x1; x += 3) {
      const p = inked(a, x, y);
      const q = inked(b, x, y);
      if (p && q) both++;
      if (p || q) either++;
    }
  }
  return either ? both / either : 1;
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

  await t.test(
    'PDF: every face embedded as a subset, no .notdef, the text given back in reading order',
    async () => {
      await h.exportPdf(page, 'scripts.pdf');
      const file = tp.file('scripts.pdf');
      const fonts = h.pdfFonts(file);
      for (const fam of new Set([...SCRIPTS.map(([, , , f]) => f), 'symbols', 'carlito']))
        assert.ok(
          fonts.some((f) => f.name === 'fv-' + fam),
          'embeds fv-' + fam + ': ' + fonts.map((f) => f.name),
        );
      for (const f of fonts) {
        assert.equal(f.type, 'CID TrueType', f.name);
        assert.ok(f.emb && f.sub, f.name + ' embedded as a subset');
      }
      assert.ok(
        execFileSync('pdffonts', [file], { encoding: 'utf8' })
          .split('\n')
          .slice(2)
          .filter((l) => l.trim())
          .every((l) => /^[A-Z]{6}\+fv-/.test(l)),
        'subset names carry their tag',
      );

      const glyphs = shownGlyphs(file);
      assert.ok(glyphs.length > 150, glyphs.length + ' glyphs shown');
      assert.equal(glyphs.filter((g) => g === 0).length, 0, 'no glyph shown is .notdef');
      // Nor does shaping give any run a .notdef glyph (the writer would leave it out).
      const notdef = await page.evaluate(async () => {
        const flat = FolExport.flattenPage(document.querySelector('#pages .paper > svg'));
        const text = await FolPdfText.prepare([flat], FolExport._flatten.loadFontBytes);
        return Array.from(text.shaped.values())
          .filter((s) => s.glyphs.some((g) => g.g === 0))
          .map((s) => s.text);
      });
      assert.deepEqual(notdef, [], 'runs shaped with .notdef');

      // Every line comes back whole, its words in reading order, right-to-left ones included.
      const text = plainText(file);
      for (const [label, line] of SCRIPTS)
        assert.ok(text.includes(line.normalize('NFC')), `${label}: "${line}" in ${text}`);
      for (const [, , shown] of SYMBOLS) for (const ch of shown) assert.ok(text.includes(ch), 'symbol ' + ch);
      for (const line of [THAI_MARKS, ASTRAL, LIGATURE])
        assert.ok(text.includes(line), `"${line}" in the PDF text`);
      // In a mixed line the default order is where the words stand on the page; in content order
      // (-raw) the line reads as it is written.
      const raw = plainText(file, ['-raw']);
      for (const line of [MIXED, MIXED_AR]) assert.ok(raw.includes(line), `"${line}" in ${raw}`);
    },
  );

  await t.test('PNG and PDF look like the screen; shaped scripts are drawn as on screen', async () => {
    const shot = tp.file('screen.png');
    await page.locator('#pages .paper > svg').first().screenshot({ path: shot });
    const screen = h.imageRaster(shot);
    const pdf = h.pdfRaster(tp.file('scripts.pdf'), 1, 96, [screen.w, screen.h]);
    const aligned = h.alignedAgreement(pdf, screen);
    t.diagnostic(`PDF agreement ${h.agreement(pdf, screen).toFixed(4)}, aligned ${aligned.score.toFixed(4)}`);
    assert.ok(aligned.score > 0.99, 'PDF agreement ' + JSON.stringify(aligned));
    await h.exportPng(page, 'scripts.png', 0, 96);
    const png = h.imageRaster(tp.file('scripts.png'));
    const pscore = h.agreement(png, screen);
    t.diagnostic(`PNG agreement ${pscore.toFixed(4)}`);
    assert.ok(pscore > 0.98, 'PNG agreement ' + pscore);

    // Inside the boxes of the Arabic line (letters joined), the Devanagari line (the conjunct
    // न्द) and the Thai tone marks over upper vowels, the PDF's ink lies where the screen's does,
    // to a pixel.
    const moved = [-1, 0, 1].flatMap((dy) => [-1, 0, 1].map((dx) => h.shifted(pdf, dx, dy)));
    const k = screen.w / 595.5;
    const box = (i) => {
      const x = i < SCRIPTS.length ? 40 + 260 * (i % 2) : MORE[i - SCRIPTS.length - 1][3];
      const y = i < SCRIPTS.length ? 40 + 60 * Math.floor(i / 2) : MORE[i - SCRIPTS.length - 1][4];
      const w = i < SCRIPTS.length ? 250 : MORE[i - SCRIPTS.length - 1][5];
      return [x, y, x + w, y + 50].map((v) => Math.round(v * k));
    };
    for (const [label, i] of [
      ['arabic', 2],
      ['urdu', 4],
      ['devanagari', 6],
    ]) {
      const overlap = Math.max(...moved.map((m) => inkOverlap(m, screen, box(i))));
      t.diagnostic(`${label}: ink overlap ${overlap.toFixed(3)}`);
      assert.ok(overlap > 0.85, `${label}: ink overlap with the screen ${overlap}`);
    }
    // Tone marks set on their vowels instead of above them would leave the top of the ink lower.
    const thai = box(at(THAI_MARKS));
    const inPdf = h.inkBox(h.shifted(pdf, aligned.dx, aligned.dy), thai);
    const onScreen = h.inkBox(screen, thai);
    for (let n = 0; n < 4; n++) near(inPdf[n], onScreen[n], 2, 'ink box of the Thai tone marks ' + n);

    // The shaping itself: Arabic letters take their joined forms, Devanagari forms a conjunct and
    // Thai tone marks sit higher than their upper vowels.
    const forms = await page.evaluate(async (i) => {
      const flat = FolExport.flattenPage(document.querySelector('#pages .paper > svg'));
      const text = await FolPdfText.prepare([flat], FolExport._flatten.loadFontBytes);
      const of = (run) => {
        const s = text.shaped.get(run);
        const face = text.faces.get(run.fam + '-' + run.style);
        const nominal = Array.from(run.text, (ch) => face.hbFont.nominalGlyph(ch.codePointAt(0)));
        return { text: run.text, glyphs: s.glyphs, nominal, actual: s.actual };
      };
      return { arabic: of(flat.text[2][1]), devanagari: of(flat.text[6][0]), thai: of(flat.text[i][2]) };
    }, at(THAI_MARKS));
    const joined = forms.arabic.glyphs.filter((g) => !forms.arabic.nominal.includes(g.g)).length;
    assert.ok(joined >= forms.arabic.text.length - 2, `${forms.arabic.text}: ${joined} joined forms`);
    assert.ok(
      forms.devanagari.glyphs.length < forms.devanagari.nominal.length,
      'हिन्दी: fewer glyphs than letters',
    );
    assert.ok(forms.devanagari.actual, 'the conjunct is given its text');
    // ญี่ปุ่น: the tone mark over ี stays high, the one over ุ (a vowel below) comes down.
    const th = forms.thai;
    assert.equal(th.glyphs[2].g, th.nominal[2], 'the tone mark over ี: ' + JSON.stringify(th));
    assert.ok(
      th.glyphs.slice(3).every((g) => g.g !== th.nominal[5]),
      'the tone mark over ุ takes its lower form: ' + JSON.stringify(th),
    );
  });
});

test(
  'characters beyond U+FFFF are written when a face has them, counted when none has',
  { skip, timeout: 120000 },
  async (t) => {
    const tp = await h.openTestPage();
    t.after(() => tp.close());
    const { page } = tp;
    // The moon is in DejaVu Sans; no bundled face has U+20000 (CJK extension B).
    await h.show(
      page,
      doc({
        items: [
          frame(40, 40, 400, 40, [['Lune \u{1F311} et \u{20000} fin', {}, { 'fo:font-size': '16pt' }]]),
        ],
      }),
    );
    const counted = await page.evaluate(() => {
      const svgs = Array.from(document.querySelectorAll('#pages .paper > svg'));
      return { flat: FolExport.flattenPage(svgs[0]).missing, pages: FolExport.missingCharacters(svgs) };
    });
    assert.deepEqual(counted, { flat: 1, pages: [{ page: 1, count: 1 }] });
    await h.exportPdf(page, 'astral.pdf');
    const text = plainText(tp.file('astral.pdf'));
    assert.ok(text.includes('Lune \u{1F311} et'), text);
    assert.ok(!text.includes('\u{20000}'), 'the character without a face is left out');
    assert.deepEqual(tp.problems, []);
  },
);

// Faces lack characters that their regular face has: EB Garamond italic and bold italic lack ²
// and ³, DejaVu Sans Bold (the symbol face of bold text) the mathematical sans-serif letters. Such
// characters once went to the face without them: the PDF shaped them as .notdef and left them
// out uncounted, while the screen drew them from some other font.
test(
  'a character that the face of its style lacks is drawn by the same face on screen and in the PDF',
  { skip, timeout: 120000 },
  async (t) => {
    const tp = await h.openTestPage();
    t.after(() => tp.close());
    const { page } = tp;
    const span = (style) => ({ 'style:font-name': 'Garamond', 'fo:font-size': '24pt', ...style });
    await h.show(
      page,
      doc({
        items: [
          frame(40, 40, 500, 50, [['m² n³ 𝖠 \u{20000}', {}, span({ 'fo:font-style': 'italic' })]]),
          frame(40, 100, 500, 50, [
            ['m² n³ 𝖠', {}, span({ 'fo:font-style': 'italic', 'fo:font-weight': 'bold' })],
          ]),
          frame(40, 160, 500, 50, [['Gras 𝖠𝖡', {}, { 'fo:font-size': '24pt', 'fo:font-weight': 'bold' }]]),
        ],
      }),
    );
    const seen = await page.evaluate(async () => {
      const svgs = Array.from(document.querySelectorAll('#pages .paper > svg'));
      await FolExport.ensureFonts(svgs[0]);
      const flat = FolExport.flattenPage(svgs[0]);
      const text = await FolPdfText.prepare([flat], FolExport._flatten.loadFontBytes);
      return {
        missing: flat.missing,
        pages: FolExport.missingCharacters(svgs),
        runs: flat.text.map((list) =>
          list.map((r) => ({
            text: r.text,
            face: r.fam + '-' + r.style,
            screen: r.w,
            file: text.width(r),
            notdef: text.shaped.get(r).glyphs.some((g) => g.g === 0),
          })),
        ),
      };
    });
    assert.deepEqual(
      seen.runs.map((list) => list.map((r) => [r.text, r.face])),
      [
        [
          ['m', 'garamond-I'],
          ['²', 'sans-I'],
          ['n', 'garamond-I'],
          ['³', 'sans-I'],
          ['𝖠', 'symbols-R'],
        ],
        [
          ['m', 'garamond-BI'],
          ['²', 'sans-BI'],
          ['n', 'garamond-BI'],
          ['³', 'sans-BI'],
          ['𝖠', 'symbols-R'],
        ],
        [
          ['Gras', 'sans-B'],
          ['𝖠𝖡', 'symbols-R'],
        ],
      ],
    );
    // The width the screen gives each run is the one its face file gives it: the screen drew it in
    // that face, not in another of the browser's fonts.
    for (const r of seen.runs.flat()) {
      assert.equal(r.notdef, false, r.text + ' shaped without .notdef');
      near(
        r.screen,
        r.file,
        0.02 * r.file + 0.1,
        r.text + ' in ' + r.face + ': width on screen and in the file',
      );
    }
    // U+20000 is in no face of any style: counted, once.
    assert.deepEqual([seen.missing, seen.pages], [1, [{ page: 1, count: 1 }]]);

    await h.exportPdf(page, 'faces.pdf');
    const file = tp.file('faces.pdf');
    assert.deepEqual(
      shownGlyphs(file).filter((g) => g === 0),
      [],
      'no glyph shown is .notdef',
    );
    const text = plainText(file);
    for (const line of ['m² n³ 𝖠', 'Gras 𝖠𝖡']) assert.ok(text.includes(line), `"${line}" in ${text}`);
    assert.deepEqual(tp.problems, []);
  },
);

function near(a, b, tol, msg) {
  assert.ok(Math.abs(a - b) <= tol, `${msg}: ${a} vs ${b} (±${tol})`);
}
