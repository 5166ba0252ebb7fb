'use strict';
// Shared by the export tests and benchmarks: a test page that loads the document fonts and the
// window's scripts up to the writers (served by the loopback web server with the host's
// Content-Security-Policy), a way for the page to hand a written file back
// (POST /__out/NAME, kept in a temporary folder), and the poppler tools that read the files.
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { execFileSync } = require('child_process');
const { VENDOR_FROM_NODE_MODULES } = require('../lib/webserver');
const testPage = require('../lib/testpage');
const { scriptsUpTo } = require('../lib/scripts');
const render = require('../render/harness');

const WEB = render.WEB;
const CSP = render.CSP;
const TEST_PAGE = testPage.testPageHtml('export test', scriptsUpTo('/app/export.js'));

function webReady() {
  return render.webReady() && fs.existsSync(path.join(WEB, 'app', 'export.js'));
}

// Writes the body of POST /__out/NAME into `dir` as NAME.
function keepUploads(dir) {
  return (req, res, url, body) => {
    if (req.method !== 'POST' || !url.pathname.startsWith('/__out/')) return false;
    const name = path.basename(decodeURIComponent(url.pathname.slice(7)));
    fs.writeFile(path.join(dir, name), body, () => {
      res.writeHead(204);
      res.end();
    });
    return true;
  };
}

// A browser on the test page; files that the page saves land in `dir`. Page errors and CSP
// reports are collected in `problems`; `hits` counts the requests per path (font fetches are
// checked).
async function openTestPage(options = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-export-'));
  const tp = await testPage.openTestPage({
    pages: { '/export-test.html': TEST_PAGE },
    path: '/export-test.html',
    ready: () => window.FolRender && window.FolExport && window.jspdf && window.JSZip,
    server: { fallback: VENDOR_FROM_NODE_MODULES, handle: keepUploads(dir) },
    browser: options.browser,
    width: options.width,
  });
  await tp.page.evaluate(() => {
    FolExport.setFontBase('/app/fonts/');
    // Hands a Blob back to the test: it is written into the test's folder under `name`.
    window.keep = async (blob, name) => {
      const res = await fetch('/__out/' + encodeURIComponent(name), { method: 'POST', body: blob });
      if (!res.ok) throw new Error('keep ' + res.status);
      return blob.size;
    };
  });
  return {
    page: tp.page,
    problems: tp.problems,
    dir,
    hits: tp.server.hits,
    file: (name) => path.join(dir, name),
    async close() {
      await tp.close();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Shows an operation list (JSON text) as the window does; the live pages are then the SVG
// elements of `#pages .paper > svg`.
const show = render.showDocument;

// In the page: one of the writers on the live pages, its file kept under `name`.
async function exportPdf(page, name, options = {}) {
  return page.evaluate(
    async ({ name, options }) => {
      const svgs = Array.from(document.querySelectorAll('#pages .paper > svg'));
      const t0 = performance.now();
      const blob = await FolExport.toPdf(svgs, options);
      const ms = performance.now() - t0;
      await keep(blob, name);
      return { ms, size: blob.size, type: blob.type, pages: svgs.length };
    },
    { name, options },
  );
}

async function exportPng(page, name, index, dpi) {
  return page.evaluate(
    async ({ name, index, dpi }) => {
      const svg = document.querySelectorAll('#pages .paper > svg')[index];
      const t0 = performance.now();
      const blob = await FolExport.toPng(svg, dpi ? { dpi } : {});
      const ms = performance.now() - t0;
      await keep(blob, name);
      return { ms, size: blob.size, type: blob.type };
    },
    { name, index, dpi },
  );
}

async function exportText(page) {
  return page.evaluate(async () => {
    const blob = FolExport.toText(Array.from(document.querySelectorAll('#pages .paper > svg')));
    return {
      type: blob.type,
      text: await blob.text(),
      bytes: Array.from(new Uint8Array(await blob.slice(0, 3).arrayBuffer())),
    };
  });
}

/* ---------------------------------------------------------------- poppler */

const run = (cmd, args) =>
  execFileSync(cmd, args, { encoding: 'utf8', timeout: 120000, maxBuffer: 256 * 1024 * 1024 });

// pdfinfo: the document's fields, and the size of each page in points.
function pdfInfo(file) {
  const out = run('pdfinfo', ['-f', '1', '-l', '100000', file]);
  const info = { pages: [], fields: {} };
  for (const line of out.split('\n')) {
    const m = /^Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+)/.exec(line);
    if (m) {
      info.pages.push([+m[2], +m[3]]);
      continue;
    }
    const f = /^([A-Za-z ]+):\s*(.*)$/.exec(line);
    if (f) info.fields[f[1].trim()] = f[2].trim();
  }
  return info;
}

// pdffonts: one record per font (name without the subset tag, type, encoding, embedded, subset).
function pdfFonts(file) {
  const lines = run('pdffonts', [file])
    .split('\n')
    .slice(2)
    .filter((l) => l.trim());
  return lines.map((l) => {
    const m =
      /^(\S+)\s+(.+?)\s+(Identity-H|WinAnsi|Custom|Builtin|MacRoman|Standard|\S+)\s+(yes|no)\s+(yes|no)\s+(yes|no)/.exec(
        l,
      );
    if (!m) return { raw: l };
    return {
      name: m[1].replace(/^[A-Z]{6}\+/, ''),
      type: m[2],
      encoding: m[3],
      emb: m[4] === 'yes',
      sub: m[5] === 'yes',
    };
  });
}

function pdfText(file, extra = []) {
  return run('pdftotext', [...extra, '-enc', 'UTF-8', file, '-']);
}

// Word boxes of pdftotext -bbox: { word, xMin, yMin, xMax, yMax } per page.
function pdfWords(file) {
  const html = run('pdftotext', ['-bbox', '-enc', 'UTF-8', file, '-']);
  const pages = [];
  for (const chunk of html.split('<page ').slice(1)) {
    const words = [];
    const re = /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g;
    for (let m = re.exec(chunk); m; m = re.exec(chunk)) {
      words.push({
        word: m[5]
          .replace(/&amp;/g, '&')
          .replace(/&lt;/g, '<')
          .replace(/&gt;/g, '>')
          .replace(/&quot;/g, '"'),
        xMin: +m[1],
        yMin: +m[2],
        xMax: +m[3],
        yMax: +m[4],
      });
    }
    pages.push(words);
  }
  return pages;
}

// One page of a PDF rendered by pdftoppm as an RGB image { w, h, data }.
function pdfRaster(file, pageNo, dpi, size) {
  const args = ['-f', String(pageNo), '-l', String(pageNo), '-r', String(dpi), '-singlefile'];
  if (size) args.push('-scale-to-x', String(size[0]), '-scale-to-y', String(size[1]));
  const buf = execFileSync('pdftoppm', [...args, file], { timeout: 120000, maxBuffer: 1024 * 1024 * 1024 });
  return readPpm(buf);
}

// Any image file (PNG) as RGB, through ImageMagick.
function imageRaster(file) {
  return readPpm(
    execFileSync('convert', [file, '-alpha', 'remove', '-background', 'white', 'ppm:-'], {
      timeout: 120000,
      maxBuffer: 1024 * 1024 * 1024,
    }),
  );
}

function readPpm(buf) {
  let pos = 0;
  const token = () => {
    while (/\s/.test(String.fromCharCode(buf[pos]))) pos++;
    let s = '';
    while (!/\s/.test(String.fromCharCode(buf[pos]))) s += String.fromCharCode(buf[pos++]);
    return s;
  };
  if (token() !== 'P6') throw new Error('not a binary PPM');
  const w = +token();
  const h = +token();
  const max = +token();
  pos++;
  if (max !== 255) throw new Error('16-bit PPM');
  return { w, h, data: buf.subarray(pos, pos + w * h * 3) };
}

// Bounding box of the pixels darker than `level` (any channel) inside an optional region.
function inkBox(img, region, level = 160) {
  const [x0, y0, x1, y1] = region || [0, 0, img.w, img.h];
  let box = null;
  for (let y = Math.max(0, y0); y < Math.min(img.h, y1); y++) {
    for (let x = Math.max(0, x0); x < Math.min(img.w, x1); x++) {
      const i = (y * img.w + x) * 3;
      if (Math.min(img.data[i], img.data[i + 1], img.data[i + 2]) < level) {
        if (!box) box = [x, y, x, y];
        else {
          box[0] = Math.min(box[0], x);
          box[1] = Math.min(box[1], y);
          box[2] = Math.max(box[2], x);
          box[3] = Math.max(box[3], y);
        }
      }
    }
  }
  return box;
}

// Agreement of two images of the same size, 0..1: the share of 4 x 4 pixel cells whose mean
// colours differ by less than 12 % in every channel (cells even out anti-aliasing differences).
function agreement(a, b) {
  if (a.w !== b.w || a.h !== b.h) throw new Error(`sizes differ: ${a.w}x${a.h} vs ${b.w}x${b.h}`);
  const C = 4;
  let same = 0;
  let cells = 0;
  for (let cy = 0; cy + C <= a.h; cy += C) {
    for (let cx = 0; cx + C <= a.w; cx += C) {
      let ok = true;
      for (let ch = 0; ch < 3 && ok; ch++) {
        let sa = 0;
        let sb = 0;
        for (let y = cy; y < cy + C; y++) {
          for (let x = cx; x < cx + C; x++) {
            const i = (y * a.w + x) * 3 + ch;
            sa += a.data[i];
            sb += b.data[i];
          }
        }
        if (Math.abs(sa - sb) / (C * C) > 0.12 * 255) ok = false;
      }
      cells++;
      if (ok) same++;
    }
  }
  return cells ? same / cells : 1;
}

// An image moved by whole pixels (white where it uncovers the page).
function shifted(img, dx, dy) {
  const out = { w: img.w, h: img.h, data: Buffer.alloc(img.data.length, 255) };
  for (let y = Math.max(0, dy); y < Math.min(img.h, img.h + dy); y++) {
    const from = ((y - dy) * img.w + Math.max(0, -dx)) * 3;
    const len = (img.w - Math.abs(dx)) * 3;
    img.data.copy(out.data, (y * img.w + Math.max(0, dx)) * 3, from, from + len);
  }
  return out;
}

// The agreement of a PDF's raster with the screen at the best of the alignments within one pixel
// either way, and that alignment { score, dx, dy }: the screen sets glyphs on its pixel grid,
// pdftoppm where the PDF puts them, so that the same page drawn twice can differ by a pixel
// throughout, which says nothing of what the page shows.
function alignedAgreement(pdf, screen) {
  let best = { score: -1, dx: 0, dy: 0 };
  for (let dy = -1; dy <= 1; dy++) {
    for (let dx = -1; dx <= 1; dx++) {
      const score = agreement(shifted(pdf, dx, dy), screen);
      if (score > best.score) best = { score, dx, dy };
    }
  }
  return best;
}

// PNG header: width and height, colour type.
function pngHeader(file) {
  const b = fs.readFileSync(file);
  if (b.toString('latin1', 1, 4) !== 'PNG') throw new Error('not a PNG: ' + file);
  return { w: b.readUInt32BE(16), h: b.readUInt32BE(20), colorType: b[25] };
}

// The chunks of a PNG file in order: type, data, and whether the stored CRC is right.
function pngChunks(file) {
  const b = fs.readFileSync(file);
  const out = [];
  for (let at = 8; at + 12 <= b.length; ) {
    const len = b.readUInt32BE(at);
    const type = b.toString('latin1', at + 4, at + 8);
    const data = b.subarray(at + 8, at + 8 + len);
    const crc = b.readUInt32BE(at + 8 + len);
    out.push({ type, data, crcOk: zlib.crc32(b.subarray(at + 4, at + 8 + len)) === crc });
    at += 12 + len;
  }
  return out;
}

module.exports = {
  WEB,
  CSP,
  webReady,
  openTestPage,
  show,
  exportPdf,
  exportPng,
  exportText,
  pdfInfo,
  pdfFonts,
  pdfText,
  pdfWords,
  pdfRaster,
  readPpm,
  imageRaster,
  inkBox,
  agreement,
  shifted,
  alignedAgreement,
  pngHeader,
  pngChunks,
  pub2jsonPath: render.pub2jsonPath,
  operationList: render.operationList,
};
