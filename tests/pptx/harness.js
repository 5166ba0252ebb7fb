'use strict';
// Shared by the PowerPoint tests and benchmark: a test page, served by the loopback web server,
// that loads the document fonts and the window's scripts up to pptx.js; the steps
// that show a document and export it; reading a package back; LibreOffice in a throwaway profile.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFile, execFileSync } = require('child_process');
const JSZip = require('jszip');
const { ROOT } = require('../lib/corpus');
const { VENDOR_FROM_NODE_MODULES } = require('../lib/webserver');
const testPage = require('../lib/testpage');
const { scriptsUpTo } = require('../lib/scripts');
const render = require('../render/harness');

const WEB = render.WEB;
// The PDF writer comes before pptx.js in the window's list: the benchmark compares with it.
const TEST_PAGE = testPage.testPageHtml('pptx test', scriptsUpTo('/app/pptx.js'), { sansBody: false });

function webReady() {
  return render.webReady() && fs.existsSync(path.join(WEB, 'app', 'pptx.js'));
}

// A browser on the test page; page errors, console errors and CSP reports land in `problems`.
// JSZip and the PDF writer's libraries reach dist/web/app/vendor/ through the window's build;
// until it has, the page takes them straight from node_modules.
async function openTestPage() {
  return testPage.openTestPage({
    pages: { '/pptx-test.html': TEST_PAGE },
    path: '/pptx-test.html',
    ready: () => window.FolRender && window.FolPptx && window.JSZip && window.EMFJS,
    server: { fallback: VENDOR_FROM_NODE_MODULES },
  });
}

// Shows SVG page texts as the window does (96/72 px per point), waits for the fonts, runs the layout.
async function showSvgs(page, svgs, scale = 1) {
  await page.evaluate(
    async ({ svgs, scale }) => {
      const container = document.getElementById('pages');
      container.replaceChildren();
      for (const svgText of svgs) {
        const paper = document.createElement('div');
        paper.className = 'paper';
        paper.innerHTML = svgText;
        const svg = paper.firstElementChild;
        const vb = svg.getAttribute('viewBox').split(' ').map(Number);
        svg.setAttribute('width', String(Math.round(((vb[2] * 96) / 72) * scale)));
        svg.setAttribute('height', String(Math.round(((vb[3] * 96) / 72) * scale)));
        const fig = document.createElement('figure');
        fig.className = 'sheet';
        fig.appendChild(paper);
        container.appendChild(fig);
      }
      await document.fonts.ready;
      await new Promise((r) => requestAnimationFrame(() => r()));
      await FolRender.layout(container);
    },
    { svgs, scale },
  );
}

// Exports the pages on the test page; resolves to the package bytes and the time taken.
async function exportShown(page, title) {
  const out = await page.evaluate(async (title) => {
    const pages = Array.from(document.querySelectorAll('#pages svg'));
    const t0 = performance.now();
    const blob = await FolPptx.build(pages, { title });
    const ms = performance.now() - t0;
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let bin = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return { b64: btoa(bin), type: blob.type, ms, pages: pages.length };
  }, title || 'Document');
  return { bytes: Buffer.from(out.b64, 'base64'), type: out.type, ms: out.ms, pages: out.pages };
}

// The native dumper of the conversion engine: $FOLVAN_PUB2JSON, dist/pub2json, or the engine's
// worktree beside this one when it is there; '' when none.
function pub2jsonPath() {
  const found = render.pub2jsonPath();
  if (found) return found;
  const sibling = path.join(ROOT, '..', 'wt-engine', 'dist', 'pub2json');
  return fs.existsSync(sibling) ? sibling : '';
}

// Renders an operation list on the test page and exports it.
async function exportOps(page, json, title) {
  await render.showDocument(page, json);
  return exportShown(page, title);
}

// Every part of a package as text (XML) or bytes (media), by name.
async function readPackage(bytes) {
  const zip = await JSZip.loadAsync(bytes);
  const parts = {};
  for (const name of Object.keys(zip.files)) {
    if (zip.files[name].dir) continue;
    parts[name] = /\.(xml|rels)$/.test(name)
      ? await zip.file(name).async('string')
      : await zip.file(name).async('nodebuffer');
  }
  return parts;
}

// The part that a relationship target names, from the folder of the part that holds it.
function resolveTarget(relsName, target) {
  const base = path.posix.dirname(path.posix.dirname(relsName));
  return path.posix.normalize(path.posix.join(base === '.' ? '' : base, target)).replace(/^\/+/, '');
}

// Structural faults of a package: XML that the browser cannot parse, relationships to missing
// parts, parts without a content type. Returns a list of messages (empty when sound).
async function packageFaults(page, parts) {
  const faults = [];
  const xmlNames = Object.keys(parts).filter((n) => /\.(xml|rels)$/.test(n));
  const bad = await page.evaluate(
    (docs) =>
      docs
        .filter(([, text]) => {
          const doc = new DOMParser().parseFromString(text, 'application/xml');
          return doc.getElementsByTagName('parsererror').length > 0;
        })
        .map(([name]) => name),
    xmlNames.map((n) => [n, parts[n]]),
  );
  for (const n of bad) faults.push('not well-formed: ' + n);
  const types = parts['[Content_Types].xml'] || '';
  const defaults = new Set([...types.matchAll(/<Default Extension="([^"]+)"/g)].map((m) => m[1]));
  const overrides = new Set([...types.matchAll(/<Override PartName="\/([^"]+)"/g)].map((m) => m[1]));
  for (const name of Object.keys(parts)) {
    if (name === '[Content_Types].xml') continue;
    const ext = name.split('.').pop();
    if (!overrides.has(name) && !defaults.has(ext)) faults.push('no content type: ' + name);
    if (ext === 'xml' && !overrides.has(name)) faults.push('xml part without its own content type: ' + name);
  }
  for (const o of overrides) if (!parts[o]) faults.push('override for a missing part: ' + o);
  for (const name of Object.keys(parts).filter((n) => n.endsWith('.rels'))) {
    for (const m of parts[name].matchAll(/<Relationship [^>]*?Target="([^"]+)"[^>]*>/g)) {
      if (/TargetMode="External"/.test(m[0])) continue;
      const target = resolveTarget(name, m[1]);
      if (!parts[target]) faults.push(name + ' points to a missing part: ' + target);
    }
  }
  return faults;
}

// A fontconfig file in `dir` under which LibreOffice finds each font that the presentations name
// (`names`) as the face that the window draws it with, as on a machine that has the document's
// fonts: PowerPoint users usually do, since Office brings Gill Sans MT, Garamond and the others.
// Without it LibreOffice draws a name it does not know in its default face, which is wider, and
// text that fits its box on the page runs off the slide. Returns the file's path.
function standInFonts(dir, names) {
  const fontDir = path.join(WEB, 'app', 'fonts');
  const R = require('../../web/app/render.js');
  const familyOf = new Map();
  const aliases = [];
  for (const name of [...names].sort()) {
    const file = path.join(fontDir, R.fontInfo(name).fam + '-R.ttf');
    if (!fs.existsSync(file)) continue;
    if (!familyOf.has(file)) {
      familyOf.set(file, execFileSync('fc-scan', ['--format', '%{family[0]}', file]).toString());
    }
    aliases.push(
      '  <match target="pattern"><test name="family"><string>' +
        xmlText(name) +
        '</string></test><edit name="family" mode="assign" binding="strong"><string>' +
        xmlText(familyOf.get(file)) +
        '</string></edit></match>',
    );
  }
  const conf = path.join(dir, 'fonts.conf');
  fs.writeFileSync(
    conf,
    '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n' +
      '  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>\n' +
      '  <dir>' +
      xmlText(fontDir) +
      '</dir>\n  <cachedir>' +
      xmlText(path.join(dir, 'fontconfig-cache')) +
      '</cachedir>\n' +
      aliases.join('\n') +
      '\n</fontconfig>\n',
  );
  return conf;
}

function xmlText(s) {
  return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// LibreOffice converts every .pptx of a folder to PDF in one call, in a profile of its own that is
// removed afterwards; `fontsConf` (standInFonts) is the fontconfig file it runs under, if given.
// Resolves to the output folder.
function sofficeToPdf(inDir, outDir, timeoutMs, fontsConf) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-soffice-'));
  const files = fs
    .readdirSync(inDir)
    .filter((n) => n.endsWith('.pptx'))
    .map((n) => path.join(inDir, n));
  fs.mkdirSync(outDir, { recursive: true });
  return new Promise((resolve, reject) => {
    execFile(
      'soffice',
      [
        '-env:UserInstallation=file://' + profile,
        '--headless',
        '--norestore',
        '--convert-to',
        'pdf',
        '--outdir',
        outDir,
        ...files,
      ],
      {
        timeout: timeoutMs || 600000,
        maxBuffer: 16 * 1024 * 1024,
        env: fontsConf ? { ...process.env, FONTCONFIG_FILE: fontsConf } : process.env,
      },
      (err, stdout, stderr) => {
        fs.rmSync(profile, { recursive: true, force: true });
        if (err) reject(new Error('soffice failed: ' + err.message + '\n' + stderr));
        else resolve({ outDir, stdout, stderr });
      },
    );
  });
}

function sofficeAvailable() {
  return (process.env.PATH || '').split(path.delimiter).some((d) => fs.existsSync(path.join(d, 'soffice')));
}

function run(cmd, args, timeoutMs) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { timeout: timeoutMs || 60000, maxBuffer: 64 * 1024 * 1024 }, (err, stdout) => {
      if (err) reject(err);
      else resolve(stdout);
    });
  });
}

// Number of pages of a PDF and its text, through poppler.
async function pdfInfo(file) {
  const info = await run('pdfinfo', [file]);
  const m = /Pages:\s+(\d+)/.exec(info);
  const size = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info);
  const text = await run('pdftotext', ['-layout', file, '-']);
  return { pages: m ? +m[1] : 0, width: size ? +size[1] : 0, height: size ? +size[2] : 0, text };
}

module.exports = {
  WEB,
  webReady,
  openTestPage,
  showSvgs,
  exportShown,
  exportOps,
  pub2jsonPath,
  operationList: render.operationList,
  showDocument: render.showDocument,
  readPackage,
  packageFaults,
  sofficeToPdf,
  standInFonts,
  sofficeAvailable,
  pdfInfo,
  run,
};
