'use strict';
// Every corpus document exported to PowerPoint on live pages, then opened by a real consumer:
// LibreOffice converts the whole folder of presentations to PDF in one call, and each PDF must
// have one page per slide and hold the text of every text box and table, in drawing order.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const H = require('./harness');
const corpus = require('../lib/corpus');

const TOOL = H.pub2jsonPath();
// The documents that the manifest gives the PowerPoint writer, and those the engine reads
// without a page (never those it fails on): their empty presentation must open too.
const writes = (d) => d.writers.includes('pptx') || (d.pages === 0 && d.error === null);
const DOCS = corpus.documents(writes);
const SKIP = !H.webReady()
  ? 'dist/web is not built (run make)'
  : !TOOL
    ? 'no pub2json: the conversion engine is not built (dist/pub2json)'
    : !DOCS.length
      ? corpus.needs('poi_Sample.pub')
      : !H.sofficeAvailable()
        ? 'LibreOffice (soffice) is not installed'
        : false;

// Text as pdftotext gives it back, for comparison: compatibility forms folded, quotes and dashes
// plain, soft hyphens and white space left out, in lower case (capitals may be a run's setting).
function squeeze(text) {
  return text
    .normalize('NFKC')
    .replace(/[\u2018\u2019\u02bc]/g, "'")
    .replace(/[\u201c\u201d]/g, '"')
    .replace(/[\u2010-\u2015\u2212]/g, '-')
    .replace(/[\u00ad\s]/g, '')
    .toLowerCase();
}

const unescapeXml = (s) =>
  s
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&amp;/g, '&');

// The text of each text box and table of a slide that lies on the slide (damaged documents place
// some frames far away), in drawing order, with the labels of its list paragraphs. WordArt boxes
// (a:prstTxWarp) are left out: LibreOffice draws their text as shapes, along the warp, so its
// PDF has no text of them to find.
function frameTexts(slideXml, size) {
  const frames =
    slideXml.match(
      /<p:sp><p:nvSpPr><p:cNvPr id="\d+" name="Texte \d+"\/>[\s\S]*?<\/p:sp>|<p:graphicFrame>[\s\S]*?<\/p:graphicFrame>/g,
    ) || [];
  const onSlide = (f) => {
    const [x, y] = (/<a:off x="(-?\d+)" y="(-?\d+)"/.exec(f) || []).slice(1).map(Number);
    const [cx, cy] = (/<a:ext cx="(\d+)" cy="(\d+)"/.exec(f) || []).slice(1).map(Number);
    return x < size.cx && y < size.cy && x + cx > 0 && y + cy > 0;
  };
  return frames
    .filter((f) => onSlide(f) && !f.includes('<a:prstTxWarp '))
    .map((f) => {
      counting = null;
      return [...f.matchAll(/<a:t>([^<]*)<\/a:t>|<a:br>|<\/a:p>|<a:pPr[^>]*>[\s\S]*?<\/a:pPr>/g)]
        .map((m) => (m[0].startsWith('<a:pPr') ? label(m[0]) : m[1] === undefined ? ' ' : unescapeXml(m[1])))
        .join('');
    })
    .filter((t) => /\S/.test(t));
}

// What a consumer draws in front of a list paragraph: its bullet character, or its number,
// counted on over consecutive numbered paragraphs of one scheme (from startAt when given).
let counting = null;
function label(pPr) {
  const bullet = /<a:buChar char="([^"]*)"/.exec(pPr);
  const auto = /<a:buAutoNum type="(arabic|alphaLc|alphaUc|romanLc|romanUc)(\w*)"(?: startAt="(\d+)")?/.exec(
    pPr,
  );
  if (!auto) {
    counting = null;
    return bullet ? unescapeXml(bullet[1]) + ' ' : '';
  }
  const [, kind, tail, start] = auto;
  const n = start ? Number(start) : counting && counting.scheme === kind + tail ? counting.n + 1 : 1;
  counting = { scheme: kind + tail, n };
  const letters = (k) =>
    (k > 26 ? letters(Math.floor((k - 1) / 26)) : '') + String.fromCharCode(97 + ((k - 1) % 26));
  const roman = (k) =>
    [
      [1000, 'm'],
      [900, 'cm'],
      [500, 'd'],
      [400, 'cd'],
      [100, 'c'],
      [90, 'xc'],
      [50, 'l'],
      [40, 'xl'],
      [10, 'x'],
      [9, 'ix'],
      [5, 'v'],
      [4, 'iv'],
      [1, 'i'],
    ].reduce(
      (acc, [v, l]) => {
        for (; acc.k >= v; acc.k -= v) acc.t += l;
        return acc;
      },
      { k, t: '' },
    ).t;
  const text = {
    arabic: String(n),
    alphaLc: letters(n),
    alphaUc: letters(n).toUpperCase(),
    romanLc: roman(n),
    romanUc: roman(n).toUpperCase(),
  }[kind];
  const fix = { Period: ['', '.'], ParenR: ['', ')'], ParenBoth: ['(', ')'], Plain: ['', ''] }[tail] || [
    '',
    '',
  ];
  return fix[0] + text + fix[1] + ' ';
}

// The frames whose text is not found in the page's text, each after the one before it.
function missingFrames(frames, pageText) {
  const page = squeeze(pageText);
  const missing = [];
  let cursor = 0;
  for (const text of frames) {
    const at = page.indexOf(squeeze(text), cursor);
    if (at < 0) missing.push(text.slice(0, 60));
    else cursor = at + 1;
  }
  return missing;
}

test(
  'corpus: every document opens in LibreOffice with its slides and its text',
  { skip: SKIP, timeout: 1400000 },
  async (t) => {
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-pptx-'));
    const inDir = path.join(work, 'pptx');
    const outDir = path.join(work, 'pdf');
    fs.mkdirSync(inDir);
    const docs = [];
    const browser = await H.openTestPage();
    try {
      for (const doc of DOCS) {
        const name = doc.file.replace(/\.pub$/i, '');
        const changed = corpus.changed(doc);
        if (changed) {
          docs.push({ name, changed });
          continue;
        }
        const out = await H.exportOps(browser.page, H.operationList(TOOL, doc.path), name);
        const parts = await H.readPackage(out.bytes);
        const slides = Object.keys(parts)
          .filter((n) => /^ppt\/slides\/slide\d+\.xml$/.test(n))
          .sort((a, b) => parseInt(a.slice(16), 10) - parseInt(b.slice(16), 10))
          .map((n) => parts[n]);
        const [cx, cy] = /<p:sldSz cx="(\d+)" cy="(\d+)"/
          .exec(parts['ppt/presentation.xml'])
          .slice(1)
          .map(Number);
        docs.push({
          name,
          expected: doc.pages,
          pages: out.pages,
          slides,
          size: { cx, cy },
          faults: await H.packageFaults(browser.page, parts),
        });
        fs.writeFileSync(path.join(inDir, name + '.pptx'), out.bytes);
      }
      // The metafile converters log attribute errors of their own drawings (negative sizes) on the
      // console; only page errors and refused loads count here.
      assert.deepEqual(
        browser.problems.filter((p) => /^page error|Content Security Policy/i.test(p)),
        [],
      );
    } finally {
      await browser.close();
    }
    assert.ok(docs.length > 0);
    const names = new Set();
    for (const d of docs)
      for (const xml of d.slides || [])
        for (const m of xml.matchAll(/typeface="([^"]+)"/g)) names.add(unescapeXml(m[1]));
    const fontsConf = H.standInFonts(work, names);
    await H.sofficeToPdf(inDir, outDir, 900000, fontsConf);
    // A conversion that LibreOffice drops now and then in a long batch is tried once more alone.
    const again = docs.filter((d) => !d.changed && !fs.existsSync(path.join(outDir, d.name + '.pdf')));
    if (again.length) {
      const retry = path.join(work, 'retry');
      fs.mkdirSync(retry);
      for (const d of again)
        fs.copyFileSync(path.join(inDir, d.name + '.pptx'), path.join(retry, d.name + '.pptx'));
      await H.sofficeToPdf(retry, outDir, 300000, fontsConf);
    }
    try {
      for (const d of docs) {
        await t.test(d.name, async () => {
          assert.ok(!d.changed, d.changed);
          assert.deepEqual(d.faults, []);
          assert.equal(d.pages, d.expected, "the manifest's pages");
          assert.equal(d.slides.length, d.pages);
          const pdf = path.join(outDir, d.name + '.pdf');
          assert.ok(fs.existsSync(pdf), 'LibreOffice made no PDF of ' + d.name + '.pptx');
          if (!d.slides.length) return; // a presentation without slides still gives one blank page
          const info = await H.pdfInfo(pdf);
          assert.equal(info.pages, d.slides.length);
          assert.ok(
            Math.abs(info.width - d.size.cx / 12700) < 1 && Math.abs(info.height - d.size.cy / 12700) < 1,
            'page size ' + info.width + ' x ' + info.height,
          );
          const pageTexts = (await H.run('pdftotext', ['-raw', pdf, '-'])).split('\f');
          d.slides.forEach((xml, i) => {
            assert.deepEqual(
              missingFrames(frameTexts(xml, d.size), pageTexts[i] || ''),
              [],
              'slide ' + (i + 1),
            );
          });
        });
      }
      for (const doc of corpus.absent(writes)) await t.test(doc.file, { skip: doc.skip }, () => {});
    } finally {
      fs.rmSync(work, { recursive: true, force: true });
    }
  },
);
