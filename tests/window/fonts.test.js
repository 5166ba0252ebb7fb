'use strict';
// The document's own fonts in the window on the real host: the font that a document carries
// (lmt_v12.0_fonts, EOT) and fonts of the host's fonts folder (a temporary one, through
// FONTCONFIG_FILE) draw its text on screen and in the PDF; a font that may not be embedded, or a
// name the machine lacks, keeps the bundled family, and the document's information says so.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { corpusFile } = require('../lib/corpus');
const { startHost, hostMissing } = require('../lib/host');
const { openPage, dropFiles, settled, engineMissing } = require('../lib/window');
const { launch } = require('../lib/browser');
const { doc, frame } = require('../export/fixtures');
const h = require('../export/harness');

const skip = hostMissing() || engineMissing();
const DEJAVU = '/usr/share/fonts/truetype/dejavu/';
const fontsMissing = !fs.existsSync(DEJAVU + 'DejaVuSerif.ttf') && 'needs fonts-dejavu-core';

let browser;
test.before(async () => {
  if (!skip) browser = await launch();
});
test.after(() => browser?.close());

// A copy of a font whose OS/2 fsType is `fsType` (0x0002: restricted, no embedding).
function withFsType(file, fsType) {
  const buf = Buffer.from(fs.readFileSync(file));
  const n = buf.readUInt16BE(4);
  for (let i = 0; i < n; i++) {
    const r = 12 + 16 * i;
    if (buf.toString('latin1', r, r + 4) === 'OS/2') {
      buf.writeUInt16BE(fsType, buf.readUInt32BE(r + 8) + 8);
      return buf; // the table checksum is not checked by fontconfig, the host or the browser
    }
  }
  throw new Error('no OS/2 table in ' + file);
}

// A window on a host of its own whose fonts folder holds `fonts` (file name to bytes).
async function windowWith(t, fonts) {
  const host = await startHost({ fonts });
  t.after(() => host.close());
  const w = await openPage(browser, host.url);
  t.after(() => w.context.close());
  return w;
}

// In the window: the PDF of the pages under `selector` (default the viewer's), as bytes, and the
// lines of the words drawn on screen (flattened runs, grouped by baseline).
async function pdfAndLines(page, file, selector = '#pages .paper > svg') {
  const got = await page.evaluate(async (selector) => {
    // The export libraries load when an export first needs them.
    await FolvanDesktop.loadExportLibraries();
    const svgs = Array.from(document.querySelectorAll(selector));
    const lines = [];
    const faces = new Set();
    for (const svg of svgs) {
      const byY = new Map();
      for (const runs of FolExport.flattenPage(svg).text)
        for (const r of runs) {
          faces.add(r.fam + '-' + r.style);
          const y = Math.round(r.y);
          if (!byY.has(y)) byY.set(y, []);
          byY.get(y).push(r);
        }
      for (const y of Array.from(byY.keys()).sort((a, b) => a - b))
        lines.push(
          byY
            .get(y)
            .sort((a, b) => a.x - b.x)
            .map((r) => r.text)
            .join(' '),
        );
    }
    const blob = await FolExport.toPdf(svgs, { title: 'test' });
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let bin = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return { lines, faces: Array.from(faces), b64: btoa(bin) };
  }, selector);
  fs.writeFileSync(file, Buffer.from(got.b64, 'base64'));
  return got;
}

// The lines of a PDF's first page as pdftotext -bbox gives its words (grouped by their top).
function pdfLines(file) {
  const byY = new Map();
  for (const w of h.pdfWords(file)[0]) {
    const y = Math.round(w.yMax);
    if (!byY.has(y)) byY.set(y, []);
    byY.get(y).push(w);
  }
  return Array.from(byY.keys())
    .sort((a, b) => a - b)
    .map((y) =>
      byY
        .get(y)
        .sort((a, b) => a.xMin - b.xMin)
        .map((w) => w.word)
        .join(' '),
    );
}

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-fonts-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

test(
  'the font embedded in lmt_v12.0_fonts draws its text on screen and in the PDF, which names it',
  { skip: skip || (!corpusFile('lmt_v12.0_fonts.pub') && 'not in this corpus: lmt_v12.0_fonts.pub') },
  async (t) => {
    const { page, problems } = await windowWith(t, {});
    await dropFiles(page, [{ path: corpusFile('lmt_v12.0_fonts.pub') }]);
    const shown = await settled(page);
    assert.equal(shown.panel, 'viewer');
    // The document's one font is its own: nothing is substituted.
    assert.doesNotMatch(shown.meta, /Polices remplacées/);
    const file = path.join(tempDir(t), 'fonts.pdf');
    const got = await pdfAndLines(page, file);
    assert.ok(got.faces.includes('doc1-R'), got.faces.join(' '));
    const names = h.pdfFonts(file).map((f) => f.name);
    assert.ok(names.includes('TimesNewRoman'), names.join(' '));
    assert.ok(!names.includes('fv-serif'), 'the bundled family draws nothing: ' + names.join(' '));
    assert.deepEqual(problems, []);
  },
);

test(
  'a font installed on the machine sets the same lines on screen and in the PDF; names it lacks or may not embed are listed as substituted',
  { skip: skip || fontsMissing },
  async (t) => {
    const { page, problems } = await windowWith(t, {
      'DejaVuSerif.ttf': fs.readFileSync(DEJAVU + 'DejaVuSerif.ttf'),
      'DejaVuSerif-Bold.ttf': fs.readFileSync(DEJAVU + 'DejaVuSerif-Bold.ttf'),
      // Restricted licence: the host refuses it, the bundled family draws it.
      'DejaVuSansMono.ttf': withFsType(DEJAVU + 'DejaVuSansMono.ttf', 0x0002),
    });
    const text =
      'Les polices du document changent les fins de ligne : celles-ci doivent être les mêmes ' +
      'à l’écran et dans le PDF, mot pour mot, sur toute la largeur du cadre de texte.';
    const ops = doc({
      size: [400, 300],
      items: [
        frame(20, 20, 300, 120, [[text, {}, { 'style:font-name': 'DejaVu Serif' }]]),
        frame(20, 150, 300, 40, [
          ['Gras', {}, { 'style:font-name': 'DejaVu Serif', 'fo:font-weight': 'bold' }],
        ]),
        frame(20, 200, 300, 40, [
          ['Italique', {}, { 'style:font-name': 'DejaVu Serif', 'fo:font-style': 'italic' }],
        ]),
        frame(20, 240, 300, 20, [['Code', {}, { 'style:font-name': 'DejaVu Sans Mono' }]]),
        frame(20, 260, 300, 20, [['Absente', {}, { 'style:font-name': 'Bauhaus 93' }]]),
      ],
    });
    const substituted = await buildStage(page, ops, 'font-stage');
    assert.deepEqual(substituted, [
      { from: 'DejaVu Sans Mono', to: 'Liberation Mono' },
      { from: 'Bauhaus 93', to: 'Liberation Sans' },
    ]);
    const file = path.join(tempDir(t), 'installed.pdf');
    const got = await pdfAndLines(page, file, '#font-stage .paper > svg');
    // The installed faces draw the regular and bold text; the italic face is not installed and the
    // bundled family's draws it, as do the substituted names.
    assert.deepEqual(got.faces.sort(), ['doc1-B', 'doc1-R', 'mono-R', 'sans-R', 'serif-I']);
    assert.ok(got.lines.length >= 3, 'the long text takes several lines: ' + got.lines.join(' | '));
    assert.deepEqual(pdfLines(file), got.lines);
    const names = h.pdfFonts(file).map((f) => f.name);
    assert.ok(names.includes('DejaVuSerif'), names.join(' '));

    // A second document naming the same fonts, once the first has gone: the machine's faces are
    // not asked for again, the family is the first document's, and the lines are the same.
    let asked = 0;
    page.on('request', (r) => {
      if (r.url().includes('/api/font')) asked++;
    });
    await page.evaluate(() => {
      document.getElementById('font-stage').remove();
      FolStage.release();
    });
    await buildStage(page, ops, 'font-stage-2');
    const file2 = path.join(tempDir(t), 'again.pdf');
    const again = await pdfAndLines(page, file2, '#font-stage-2 .paper > svg');
    assert.equal(asked, 0, 'faces asked for again');
    assert.deepEqual(again.faces.sort(), got.faces);
    assert.deepEqual(again.lines, got.lines);
    assert.deepEqual(pdfLines(file2), got.lines);
    assert.deepEqual(problems, []);
  },
);

// In the window: the document's fonts prepared and its pages built into a stage of that id, laid
// out; answers the substitutions.
function buildStage(page, ops, id) {
  return page.evaluate(
    async ({ json, id }) => {
      const ops = JSON.parse(json);
      const substituted = await FolDocFonts.prepare(ops);
      const stage = document.createElement('div');
      stage.id = id;
      for (const p of FolRender.renderPages(ops)) {
        const paper = document.createElement('div');
        paper.className = 'paper';
        paper.innerHTML = p.svg;
        paper.firstElementChild.setAttribute('width', String(Math.round((p.width * 96) / 72)));
        paper.firstElementChild.setAttribute('height', String(Math.round((p.height * 96) / 72)));
        stage.appendChild(paper);
      }
      document.body.prepend(stage);
      void stage.getBoundingClientRect();
      await document.fonts.ready;
      await FolRender.layout(stage);
      return substituted;
    },
    { json: ops, id },
  );
}

test(
  'the document information lists the fonts substituted',
  { skip: skip || (!corpusFile('poi_Sample.pub') && 'not in this corpus: poi_Sample.pub') },
  async (t) => {
    const { page } = await windowWith(t, {});
    await dropFiles(page, [{ path: corpusFile('poi_Sample.pub') }]);
    const shown = await settled(page);
    assert.match(
      shown.meta,
      / · Polices remplacées : Times New Roman → Liberation Serif, Arial → Liberation Sans$/,
    );
  },
);
