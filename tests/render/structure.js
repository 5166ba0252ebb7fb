'use strict';
// The structure of a corpus document as the window lays it out, and its comparison with the
// reference in tests/corpus/structure.json (made on purpose by `make corpus-ref`, compared by the
// render suite). The operation list comes from the wasm module under node, the pages from
// FolRender.renderPages and FolRender.layout in Chromium on the page builder's test page.
//
// Per page: its size in points; per text frame or table, in drawing order, the box it is drawn
// in, the box of its text once laid out (linked stories flowed, overflowing frames shrunk), its
// shrink and the font families of its text; per picture its box and a hash of its data as drawn
// (metafiles converted). Never the document's text.
const fs = require('fs');
const path = require('path');
const { ROOT } = require('../lib/corpus');
const { convertJson } = require('../engine/module');
const h = require('./harness');

const REFERENCE = path.join(ROOT, 'tests', 'corpus', 'structure.json');
// Boxes may move by this much (points) before the layout counts as changed; sizes, shrinks,
// families and pictures must be the same.
const TOLERANCE = 1;

// The operation list of a document through the wasm module; throws when the module refuses it.
function operationList(mod, file) {
  const res = convertJson(mod, fs.readFileSync(file));
  if (res.error) throw new Error(`${path.basename(file)}: the engine gives "${res.error}"`);
  return res.text;
}

// In the page, once the document is shown and laid out: the record of every page.
async function pageRecords() {
  const round = (v) => Math.round(v * 10) / 10;
  // A converted metafile names its clip paths from a counter of the window's converter, which
  // depends on the pictures converted before: the ids of an SVG picture (and of SVG pictures
  // inside it) are numbered anew in order of appearance before hashing.
  const canonical = (url) => {
    const m = /^data:image\/svg\+xml;base64,(.*)$/s.exec(url);
    if (!m) return url;
    let svg = atob(m[1]).replace(
      /href="(data:image\/svg\+xml;base64,[^"]*)"/g,
      (_, inner) => 'href="' + canonical(inner) + '"',
    );
    const defined = new Set(Array.from(svg.matchAll(/\sid="([^"]+)"/g), (x) => x[1]));
    const index = new Map();
    svg = svg.replace(/(\sid="|url\(#|href="#)([^")]+)/g, (all, before, name) => {
      if (!defined.has(name)) return all;
      if (!index.has(name)) index.set(name, index.size);
      return before + 'id' + index.get(name);
    });
    return 'data:image/svg+xml,' + svg;
  };
  const hash = async (s) => {
    const d = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(s)));
    return Array.from(d.subarray(0, 8), (b) => b.toString(16).padStart(2, '0')).join('');
  };
  const family = (el) =>
    getComputedStyle(el)
      .fontFamily.split(',')[0]
      .trim()
      .replace(/^["']|["']$/g, '');
  const pages = [];
  for (const svg of document.querySelectorAll('#pages .paper > svg')) {
    // The size as the page builder wrote it (the DOM's own viewBox numbers are single precision).
    const size = svg.getAttribute('viewBox').trim().split(/\s+/).slice(2).map(Number);
    const page = svg.getBoundingClientRect();
    const k = page.width / size[0];
    const box = (r) => [
      round((r.left - page.left) / k),
      round((r.top - page.top) / k),
      round((r.right - page.left) / k),
      round((r.bottom - page.top) / k),
    ];
    const frames = [];
    for (const content of svg.querySelectorAll('foreignObject .fol-tf')) {
      const fo = content.closest('foreignObject');
      let text = null;
      const families = new Set();
      const walker = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
      const range = document.createRange();
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!/\S/.test(node.data)) continue;
        families.add(family(node.parentElement));
        range.selectNodeContents(node);
        for (const r of range.getClientRects()) {
          if (!r.width && !r.height) continue;
          text = text
            ? {
                left: Math.min(text.left, r.left),
                top: Math.min(text.top, r.top),
                right: Math.max(text.right, r.right),
                bottom: Math.max(text.bottom, r.bottom),
              }
            : { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        }
      }
      frames.push({
        box: box(fo.getBoundingClientRect()),
        text: text && box(text),
        zoom: parseFloat(content.style.zoom) || 1,
        families: [...families].sort(),
      });
    }
    const pictures = [];
    for (const img of svg.querySelectorAll('image')) {
      const at = ['x', 'y', 'width', 'height'].map((a) => round(parseFloat(img.getAttribute(a)) || 0));
      pictures.push({ at, hash: await hash(canonical(img.getAttribute('href') || '')) });
    }
    pages.push({ size, frames, pictures });
  }
  return pages;
}

// The record of one document: shown on the test page as the window shows it, then measured.
async function extract(page, json) {
  await h.showDocument(page, json);
  return page.evaluate(pageRecords);
}

/* ---------------------------------------------------------------- comparison */

const EDGES = ['left', 'top', 'right', 'bottom'];
const fmt = (b) => (b ? b.map((v) => v.toFixed(1)).join(' ') : 'none');
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// How a box moved, or '' when every edge is within the tolerance.
function moved(ref, got) {
  if (!ref || !got) return ref === got ? '' : `${fmt(ref)} → ${fmt(got)}`;
  const d = ref.map((v, i) => got[i] - v);
  if (d.every((v) => Math.abs(v) <= TOLERANCE + 1e-9)) return '';
  const by = d.map((v, i) => `${EDGES[i]} ${v >= 0 ? '+' : ''}${v.toFixed(1)}`).join(', ');
  return `by ${by} pt (reference ${fmt(ref)}, now ${fmt(got)})`;
}

// The differences between the reference and the present record of one document, one line each.
function compare(ref, got) {
  const out = [];
  if (ref.length !== got.length) out.push(`${got.length} pages, the reference has ${ref.length}`);
  for (let p = 0; p < Math.min(ref.length, got.length); p++) {
    const rp = ref[p];
    const gp = got[p];
    const at = `page ${p + 1}`;
    if (!same(rp.size, gp.size))
      out.push(`${at}: size ${gp.size.join(' × ')} pt, the reference has ${rp.size.join(' × ')}`);
    if (rp.frames.length !== gp.frames.length)
      out.push(`${at}: ${gp.frames.length} text frames, the reference has ${rp.frames.length}`);
    for (let i = 0; i < Math.min(rp.frames.length, gp.frames.length); i++) {
      const rf = rp.frames[i];
      const gf = gp.frames[i];
      const frame = `${at}, frame ${i + 1} (at ${fmt(rf.box)})`;
      const b = moved(rf.box, gf.box);
      if (b) out.push(`${frame}: the frame moved ${b}`);
      const t = moved(rf.text, gf.text);
      if (t) out.push(`${frame}: its laid-out text moved ${t}`);
      if (rf.zoom !== gf.zoom) out.push(`${frame}: shrunk to ${gf.zoom}, the reference to ${rf.zoom}`);
      if (!same(rf.families, gf.families))
        out.push(
          `${frame}: font families ${gf.families.join(', ') || 'none'}, the reference has ${rf.families.join(', ') || 'none'}`,
        );
    }
    if (rp.pictures.length !== gp.pictures.length)
      out.push(`${at}: ${gp.pictures.length} pictures, the reference has ${rp.pictures.length}`);
    for (let i = 0; i < Math.min(rp.pictures.length, gp.pictures.length); i++) {
      const rq = rp.pictures[i];
      const gq = gp.pictures[i];
      const pic = `${at}, picture ${i + 1} (at ${fmt(rq.at)})`;
      const b = moved(rq.at, gq.at);
      if (b) out.push(`${pic}: moved ${b}`);
      if (rq.hash !== gq.hash)
        out.push(`${pic}: its data differs (hash ${gq.hash}, the reference has ${rq.hash})`);
    }
  }
  return out;
}

/* ---------------------------------------------------------------- the reference file */

function readReference() {
  return fs.existsSync(REFERENCE) ? JSON.parse(fs.readFileSync(REFERENCE, 'utf8')).documents : {};
}

// One line per frame and picture, so that a change of layout reads as a short diff.
function writeReference(documents) {
  const j = JSON.stringify;
  const lines = ['{', '  "documents": {'];
  const names = Object.keys(documents).sort();
  names.forEach((name, n) => {
    const doc = documents[name];
    lines.push(`    ${j(name)}: {`, `      "sha256": ${j(doc.sha256)},`, '      "pages": [');
    doc.pages.forEach((p, i) => {
      lines.push(`        { "size": ${j(p.size)},`);
      lines.push(
        '          "frames": [' +
          p.frames.map((f) => '\n            ' + j(f)).join(',') +
          (p.frames.length ? '\n          ' : '') +
          '],',
      );
      lines.push(
        '          "pictures": [' +
          p.pictures.map((q) => '\n            ' + j(q)).join(',') +
          (p.pictures.length ? '\n          ' : '') +
          '] }' +
          (i < doc.pages.length - 1 ? ',' : ''),
      );
    });
    lines.push('      ]', '    }' + (n < names.length - 1 ? ',' : ''));
  });
  lines.push('  }', '}', '');
  fs.writeFileSync(REFERENCE, lines.join('\n'));
}

module.exports = { REFERENCE, TOLERANCE, operationList, extract, compare, readReference, writeReference };
