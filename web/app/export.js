/* FolExport: the PDF, PNG and plain-text writers.
 *
 * A live page is an SVG element whose text frames are HTML inside foreignObject elements, laid out
 * by the browser. Neither svg2pdf.js nor a canvas can draw a foreignObject, so every export first
 * flattens the page while it is displayed: each word is measured where the browser placed it and
 * becomes a text run (points, baseline, width, font), and the SVG is cut into shape layers between
 * the text frames so that the stacking order survives. The PDF writer draws the shape layers with
 * svg2pdf.js and the runs as real text in the same embedded TrueType faces as the screen; the PNG
 * writer draws the same layers and runs on a canvas. The text writer reads the frames' paragraphs.
 *
 * Needs, loaded before it: jsPDF (window.jspdf) and svg2pdf.js for toPdf; nothing for the rest. */
(function (global) {
  'use strict';

  const FAMILIES = ['sans', 'serif', 'mono', 'carlito', 'caladea', 'gelasio', 'garamond', 'comic'];
  const LEAVES = 'rect,ellipse,circle,polygon,polyline,path,image,line,foreignObject';
  // Leaves inside these are definitions, drawn only where something refers to them.
  const NOT_DRAWN = 'defs,pattern,clipPath,mask,marker,symbol';
  const JS_STYLE = { R: 'normal', B: 'bold', I: 'italic', BI: 'bolditalic' };
  const WHITE_ONLY = /^\s*$/;
  const WORD = /\S+/g;

  let FONT_BASE = 'fonts/';

  function setFontBase(base) {
    FONT_BASE = String(base);
  }

  /* ---------------------------------------------------------------- styles */

  // Family key and face code of an element's computed style; names that are not one of the
  // embedded families (a fallback from the browser's list) count as sans.
  function fontKey(cs) {
    let first = String(cs.fontFamily || '').split(',')[0].trim();
    first = first.replace(/^["']/, '').replace(/["']$/, '');
    let fam = 'sans';
    if (first.startsWith('fv-') && FAMILIES.includes(first.slice(3))) fam = first.slice(3);
    const w = cs.fontWeight;
    const bold = w === 'bold' || parseFloat(w) >= 600;
    const fs = String(cs.fontStyle || '');
    const italic = fs === 'italic' || fs.startsWith('oblique');
    const style = bold ? (italic ? 'BI' : 'B') : (italic ? 'I' : 'R');
    return { fam, style, bold, italic };
  }

  // Height of a face's content area per pixel of font size, and where its baseline sits in it
  // (0 top, 1 bottom), measured once per face and used font size on an off-screen sample. The
  // browser rounds a font's ascent and descent to whole pixels at each size, so metrics taken at
  // one size only would put body text up to a tenth too large or too small.
  const metricCache = new Map();

  function metrics(key, px) {
    const size = Math.round((px > 0 ? px : 100) * 64) / 64;
    const id = key.fam + '-' + key.style + '@' + size;
    const hit = metricCache.get(id);
    if (hit) return hit;
    const box = document.createElement('div');
    box.style.cssText = 'position:absolute;left:-10000px;top:0;white-space:nowrap;line-height:normal;' +
      "font-family:'fv-" + key.fam + "';font-size:" + size + 'px;font-weight:' + (key.bold ? 700 : 400) +
      ';font-style:' + (key.italic ? 'italic' : 'normal');
    const span = document.createElement('span');
    span.textContent = 'Hxg';
    const marker = document.createElement('span');
    marker.style.cssText = 'display:inline-block;width:1px;height:0;vertical-align:baseline';
    box.append(span, marker);
    document.body.appendChild(box);
    const s = span.getBoundingClientRect();
    const m = marker.getBoundingClientRect();
    box.remove();
    const rec = s.height > 0 ? { h: s.height / size, base: (m.bottom - s.top) / s.height } : { h: 1.15, base: 0.8 };
    metricCache.set(id, rec);
    return rec;
  }

  const COLOR_RE = /rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)(?:\s*[,/]\s*([\d.]+%?))?\s*\)/;

  function parseColor(text) {
    const m = COLOR_RE.exec(String(text || ''));
    if (!m) return { r: 0, g: 0, b: 0, a: 1 };
    let a = 1;
    if (m[4] !== undefined) a = m[4].endsWith('%') ? parseFloat(m[4]) / 100 : parseFloat(m[4]);
    return { r: +m[1], g: +m[2], b: +m[3], a: isNaN(a) ? 1 : a };
  }

  function transformText(text, transform) {
    if (transform === 'uppercase') return text.toUpperCase();
    if (transform === 'lowercase') return text.toLowerCase();
    if (transform === 'capitalize') return text.replace(/(^|\s)(\S)/g, (m, sp, ch) => sp + ch.toUpperCase());
    return text;
  }

  function decoOf(el, fo) {
    const deco = { under: false, strike: false };
    for (let e = el; e && e !== fo; e = e.parentElement) {
      const line = getComputedStyle(e).textDecorationLine || '';
      if (line.includes('underline')) deco.under = true;
      if (line.includes('line-through')) deco.strike = true;
    }
    return deco;
  }

  const ROTATE_RE = /rotate\(\s*(-?[\d.]+)(?:[\s,]+(-?[\d.]+)[\s,]+(-?[\d.]+))?\s*\)/;

  function parseRotate(text) {
    const m = ROTATE_RE.exec(String(text || ''));
    if (!m) return null;
    return { a: parseFloat(m[1]), cx: m[2] === undefined ? 0 : parseFloat(m[2]), cy: m[3] === undefined ? 0 : parseFloat(m[3]) };
  }

  // Turns a point about a frame's rotation centre; page y grows downwards, so a positive angle
  // turns clockwise on the page, as in the SVG.
  function rotatePoint(p, rot) {
    if (!rot) return p;
    const t = rot.a * Math.PI / 180;
    const c = Math.cos(t);
    const s = Math.sin(t);
    const dx = p.x - rot.cx;
    const dy = p.y - rot.cy;
    return { x: rot.cx + dx * c - dy * s, y: rot.cy + dx * s + dy * c };
  }

  /* ---------------------------------------------------------------- fonts on screen */

  // Resolves once every embedded face that the text under root uses is loaded (failures are left
  // to the browser's fallback).
  function ensureFonts(root) {
    const wanted = new Set(["normal 400 16px 'fv-sans'"]);
    for (const el of root.querySelectorAll('foreignObject *')) {
      const k = fontKey(getComputedStyle(el));
      wanted.add((k.italic ? 'italic' : 'normal') + ' ' + (k.bold ? 700 : 400) + " 16px 'fv-" + k.fam + "'");
    }
    const fonts = document.fonts;
    if (!fonts || !fonts.load) return Promise.resolve();
    return Promise.allSettled(Array.from(wanted, (d) => fonts.load(d))).then(() => undefined);
  }

  /* ---------------------------------------------------------------- flattening */

  function notDisplayed() {
    return new Error('la page n’est pas affichée, elle ne peut pas être mesurée');
  }

  // What the browser shows of an element's text: font, case, colour, decoration; null when the
  // element's text is not drawn at all.
  function styleRecord(el, fo) {
    const cs = getComputedStyle(el);
    if (cs.visibility === 'hidden' || cs.display === 'none') return null;
    const key = fontKey(cs);
    let color = parseColor(cs.color);
    let outline = false;
    const strokeW = parseFloat(cs.webkitTextStrokeWidth || cs.getPropertyValue('-webkit-text-stroke-width')) || 0;
    if (color.a === 0 && strokeW > 0) {
      color = parseColor(cs.webkitTextStrokeColor || cs.getPropertyValue('-webkit-text-stroke-color'));
      outline = true;
    }
    if (color.a === 0) return null;
    const caps = cs.fontVariantCaps === 'small-caps' || String(cs.fontVariant || '').includes('small-caps');
    // The used size: the computed size times the zoom of the shrink-to-fit pass.
    const px = parseFloat(cs.fontSize) * (el.currentCSSZoom || 1);
    return { key, met: metrics(key, px), transform: cs.textTransform, caps, color, outline, deco: decoOf(el, fo) };
  }

  // The client rectangle pieces of one word: the word whole when it sits on one line, otherwise
  // one piece per line, gathered character by character.
  function wordPieces(range, node, start, end) {
    range.setStart(node, start);
    range.setEnd(node, end);
    const rects = Array.from(range.getClientRects()).filter((r) => r.width > 0);
    if (rects.length === 0) return [];
    const text = node.data;
    if (rects.length === 1) {
      const r = rects[0];
      return [{ text: text.slice(start, end), left: r.left, top: r.top, right: r.right, bottom: r.bottom }];
    }
    const pieces = [];
    let cur = null;
    for (let i = start; i < end;) {
      const cp = text.codePointAt(i);
      const n = cp > 0xFFFF ? 2 : 1;
      range.setStart(node, i);
      range.setEnd(node, i + n);
      const r = range.getClientRects()[0];
      const ch = text.slice(i, i + n);
      i += n;
      if (!r) continue;
      if (cur && Math.abs(r.top - cur.top) < 1) {
        cur.text += ch;
        cur.right = r.right;
      } else {
        cur = { text: ch, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        pieces.push(cur);
      }
    }
    return pieces;
  }

  // Text runs of every text frame of a live page, one list per frame in document order.
  function extractText(svg) {
    const out = [];
    const range = document.createRange();
    for (const fo of svg.querySelectorAll('foreignObject')) {
      const runs = [];
      const transform = fo.getAttribute('transform');
      const rot = parseRotate(transform);
      if (rot) fo.removeAttribute('transform');
      try {
        const ctm = svg.getScreenCTM();
        if (!ctm) throw notDisplayed();
        const inv = ctm.inverse();
        const map = (x, y) => new DOMPoint(x, y).matrixTransform(inv);
        const bx = parseFloat(fo.getAttribute('x')) || 0;
        const by = parseFloat(fo.getAttribute('y')) || 0;
        const bw = parseFloat(fo.getAttribute('width')) || 0;
        const bh = parseFloat(fo.getAttribute('height')) || 0;
        const styles = new Map();
        const walker = document.createTreeWalker(fo, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const el = node.parentElement;
          if (!el || WHITE_ONLY.test(node.data)) continue;
          if (!styles.has(el)) styles.set(el, styleRecord(el, fo));
          const st = styles.get(el);
          if (!st) continue;
          WORD.lastIndex = 0;
          for (let m = WORD.exec(node.data); m; m = WORD.exec(node.data)) {
            for (const piece of wordPieces(range, node, m.index, m.index + m[0].length)) {
              const a = map(piece.left, piece.top);
              const b = map(piece.right, piece.bottom);
              const h = b.y - a.y;
              if (h <= 0.2) continue;
              const cx = (a.x + b.x) / 2;
              const cy = (a.y + b.y) / 2;
              if (cx < bx - 0.5 || cx > bx + bw + 0.5 || cy < by - 0.5 || cy > by + bh + 0.5) continue;
              let size = h / st.met.h;
              let text = transformText(piece.text, st.transform);
              if (st.caps && /[a-zà-ÿ]/.test(text)) {
                text = text.toUpperCase();
                size *= 0.8;
              }
              runs.push({
                text, x: a.x, y: a.y + h * st.met.base, w: b.x - a.x, size,
                fam: st.key.fam, style: st.key.style, color: st.color, deco: st.deco, outline: st.outline, rot,
              });
            }
          }
        }
      } finally {
        // The frame gets back exactly the transform it had.
        if (rot) fo.setAttribute('transform', transform);
      }
      out.push(runs);
    }
    return out;
  }

  function inDefinitions(el) {
    return !!(el.parentElement && el.parentElement.closest(NOT_DRAWN + ',foreignObject'));
  }

  // The page cut into shape layers between its text frames, each a detached SVG copy holding only
  // its own leaves (with every group, transform and definition around them).
  function buildLayers(svg) {
    const vb = svg.viewBox && svg.viewBox.baseVal;
    const w = vb && vb.width ? vb.width : parseFloat(svg.getAttribute('width')) || 0;
    const h = vb && vb.height ? vb.height : parseFloat(svg.getAttribute('height')) || 0;
    const copy = svg.cloneNode(true);
    copy.removeAttribute('style');
    copy.setAttribute('width', String(w));
    copy.setAttribute('height', String(h));
    for (const c of copy.children) {
      if (c.localName === 'rect' && c.getAttribute('width') === '100%') {
        c.setAttribute('width', String(w));
        c.setAttribute('height', String(h));
      }
    }
    const leaves = Array.from(copy.querySelectorAll(LEAVES))
      .filter((el) => el.localName === 'foreignObject' || !inDefinitions(el));
    const layers = [];
    let group = [];
    let frames = 0;
    leaves.forEach((el, i) => {
      el.setAttribute('data-li', String(i));
      if (el.localName === 'foreignObject') {
        if (group.length) layers.push({ type: 'shapes', ids: group });
        group = [];
        layers.push({ type: 'text', index: frames++ });
      } else {
        group.push(i);
      }
    });
    if (group.length) layers.push({ type: 'shapes', ids: group });
    for (const fo of Array.from(copy.querySelectorAll('foreignObject'))) fo.remove();
    for (const layer of layers) {
      if (layer.type !== 'shapes') continue;
      const keep = new Set(layer.ids.map(String));
      const own = copy.cloneNode(true);
      for (const el of Array.from(own.querySelectorAll('[data-li]'))) {
        if (!keep.has(el.getAttribute('data-li'))) el.remove();
      }
      dropUnusedDefinitions(own);
      layer.svg = own;
    }
    return { w, h, layers };
  }

  const REF_RE = /url\(\s*['"]?#([^'")\s]+)|^#(.+)$/g;

  // Removes the definitions (gradients, picture patterns, clip paths) that nothing left in a layer
  // refers to, directly or through another definition: they draw nothing, and a page's pictures
  // would otherwise be carried, decoded and written once per layer.
  function dropUnusedDefinitions(svg) {
    const defs = Array.from(svg.querySelectorAll('defs > [id]'));
    if (!defs.length) return;
    const byId = new Map(defs.map((d) => [d.id, d]));
    const used = new Set();
    const visit = (el) => {
      for (const attr of el.attributes) {
        REF_RE.lastIndex = 0;
        for (let m = REF_RE.exec(attr.value); m; m = REF_RE.exec(attr.value)) {
          const def = byId.get(m[1] || m[2]);
          if (def && !used.has(def)) {
            used.add(def);
            visit(def);
            for (const inner of def.querySelectorAll('*')) visit(inner);
          }
        }
      }
    };
    for (const el of svg.querySelectorAll('*')) if (!el.closest('defs')) visit(el);
    for (const def of defs) if (!used.has(def)) def.remove();
  }

  function flattenPage(svg) {
    if (!svg.isConnected || !svg.getClientRects().length || !svg.getScreenCTM()) throw notDisplayed();
    const text = extractText(svg);
    const flat = buildLayers(svg);
    flat.text = text;
    return flat;
  }

  /* ---------------------------------------------------------------- PDF */

  // Face id ("sans-B") to the loading of its file as Base64, shared by every PDF of the page.
  const fontData = new Map();

  function bytesToBinary(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return s;
  }

  // The glyph names of a font's 'post' table (some 27 KB in the Liberation faces) serve no PDF
  // reader, and jsPDF copies the table whole into every subset: the copy handed to it declares a
  // version 3 table, its 32-byte header without names. Outlines, metrics and the character map
  // stay as they are.
  function withoutGlyphNames(bytes) {
    const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (bytes.length < 12) return bytes;
    const tables = v.getUint16(4);
    for (let i = 0; i < tables; i++) {
      const rec = 12 + 16 * i;
      if (rec + 16 > bytes.length) break;
      if (String.fromCharCode(bytes[rec], bytes[rec + 1], bytes[rec + 2], bytes[rec + 3]) !== 'post') continue;
      const off = v.getUint32(rec + 8);
      if (v.getUint32(rec + 12) <= 32 || off + 32 > bytes.length) break;
      v.setUint32(off, 0x00030000);
      v.setUint32(rec + 12, 32);
      break;
    }
    return bytes;
  }

  function loadFontB64(face) {
    const hit = fontData.get(face);
    if (hit) return hit;
    const failed = () => new Error('la police ' + face + ' n’a pas pu être chargée');
    const p = fetch(FONT_BASE + face + '.ttf').then((res) => {
      if (!res.ok) throw failed();
      return res.arrayBuffer();
    }, () => { throw failed(); }).then((buf) => btoa(bytesToBinary(withoutGlyphNames(new Uint8Array(buf)))));
    fontData.set(face, p);
    return p;
  }

  // Embeds each face that some run uses, once per document, in the order of first use.
  async function addFonts(doc, flats, added) {
    const needed = [];
    for (const flat of flats) {
      for (const runs of flat.text) {
        for (const run of runs) {
          const face = run.fam + '-' + run.style;
          if (!needed.includes(face)) needed.push(face);
        }
      }
    }
    for (const face of needed) {
      if (added.has(face)) continue;
      const b64 = await loadFontB64(face);
      const [fam, style] = face.split('-');
      doc.addFileToVFS('fv-' + face + '.ttf', b64);
      doc.addFont('fv-' + face + '.ttf', 'fv-' + fam, JS_STYLE[style], undefined, 'Identity-H');
      added.add(face);
    }
  }

  function fitScale(width, natural) {
    if (!(natural > 0)) return 1;
    const s = width / natural;
    return s > 0.5 && s < 2 ? s : 1;
  }

  function setOpacity(doc, a) {
    doc.setGState(new doc.GState({ opacity: a, 'stroke-opacity': a }));
  }

  // jsPDF writes each run as its own text object but the horizontal scale (Tz) is part of the
  // graphics state and outlives it, so `state.tz` remembers the scale in force on this page: a run
  // after a stretched one sets 100 % again instead of inheriting the stretch.
  function drawTextPdf(doc, runs, state) {
    for (const run of runs) {
      const c = run.color;
      doc.setFont('fv-' + run.fam, JS_STYLE[run.style]);
      doc.setFontSize(run.size);
      doc.setTextColor(c.r, c.g, c.b);
      const scale = fitScale(run.w, doc.getTextWidth(run.text));
      const at = rotatePoint({ x: run.x, y: run.y }, run.rot);
      const opts = { baseline: 'alphabetic' };
      const tz = Math.abs(scale - 1) > 0.01 ? scale : 1;
      if (tz !== state.tz) opts.horizontalScale = tz;
      state.tz = tz;
      if (run.rot) opts.angle = -run.rot.a;
      if (run.outline) {
        // Outlined glyphs are stroked, in the stroke colour and width of the graphics state.
        opts.renderingMode = 'stroke';
        doc.setDrawColor(c.r, c.g, c.b);
        doc.setLineWidth(0.04 * run.size);
      }
      const translucent = c.a < 1 && typeof doc.GState === 'function';
      if (translucent) setOpacity(doc, c.a);
      doc.text(run.text, at.x, at.y, opts);
      if (translucent) setOpacity(doc, 1);
      if (run.deco.under || run.deco.strike) {
        doc.setDrawColor(c.r, c.g, c.b);
        doc.setLineWidth(Math.max(0.05 * run.size, 0.3));
        const line = (dy) => {
          const a = rotatePoint({ x: run.x, y: run.y + dy }, run.rot);
          const b = rotatePoint({ x: run.x + run.w, y: run.y + dy }, run.rot);
          doc.line(a.x, a.y, b.x, b.y);
        };
        if (run.deco.under) line(0.12 * run.size);
        if (run.deco.strike) line(-0.28 * run.size);
      }
    }
  }

  /* PNG pictures. jsPDF decodes a PNG picture, splits off its transparency and compresses both
   * again in JavaScript (at its slowest setting when the document is compressed): seconds for one
   * large photograph. The pictures of the pages are therefore decoded by the browser before
   * drawing, their colour and transparency compressed by the browser's own deflate with the PNG
   * "up" predictor, and handed to jsPDF ready to write when svg2pdf.js asks for them. A picture
   * that the browser cannot decode this way goes through jsPDF's own path, with its fast setting. */
  const PIXELS = 'FOLVANPIXELS';
  const PICTURE_COMPRESSION = 'FAST';
  const prepared = new Map(); // token number -> { width, height, channels, rgb, alpha }
  let preparedSeq = 0;

  function pictureKey(b64) {
    return b64.length + ':' + b64.slice(0, 64) + b64.slice(-64);
  }

  function base64Of(url) {
    const comma = url.indexOf(',');
    return comma < 0 ? '' : url.slice(comma + 1);
  }

  async function deflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // Length of what a zlib stream inflates to, or -1 when it is broken.
  async function inflatedLength(bytes) {
    try {
      const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate')).getReader();
      let n = 0;
      for (let r = await reader.read(); !r.done; r = await reader.read()) n += r.value.byteLength;
      return n;
    } catch {
      return -1;
    }
  }

  function base64ToBytes(b64) {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(b64);
    const bin = atob(b64);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }

  // The chunks of a PNG file: its header fields, whether it has a transparency chunk, and its
  // image data (the zlib stream of filtered rows, the IDAT chunks end to end); null when the
  // file is not a well-formed PNG.
  function pngChunks(bytes) {
    const sig = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
    if (bytes.length < 33 || sig.some((b, i) => bytes[i] !== b)) return null;
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const type = (at) => String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
    if (type(12) !== 'IHDR') return null;
    const png = {
      width: view.getUint32(16), height: view.getUint32(20), depth: bytes[24], colour: bytes[25],
      interlace: bytes[28], transparency: false, data: null,
    };
    const parts = [];
    let total = 0;
    for (let at = 8; at + 12 <= bytes.length;) {
      const len = view.getUint32(at);
      const name = type(at + 4);
      if (at + 12 + len > bytes.length) return null;
      if (name === 'IDAT') {
        parts.push(bytes.subarray(at + 8, at + 8 + len));
        total += len;
      } else if (name === 'tRNS') {
        png.transparency = true;
      } else if (name === 'IEND') {
        break;
      }
      at += 12 + len;
    }
    if (!total) return null;
    png.data = new Uint8Array(total);
    for (let i = 0, o = 0; i < parts.length; o += parts[i].length, i++) png.data.set(parts[i], o);
    return png;
  }

  // An opaque 8-bit colour or grey PNG without interlacing: its image data is already what a
  // PDF picture with the PNG predictors holds, and goes in as it is once it inflates to the
  // expected size. Null for any other picture.
  async function passThrough(png) {
    const channels = png.colour === 2 ? 3 : png.colour === 0 ? 1 : 0;
    if (!channels || png.depth !== 8 || png.interlace !== 0 || png.transparency) return null;
    if (await inflatedLength(png.data) !== (png.width * channels + 1) * png.height) return null;
    return { width: png.width, height: png.height, channels, rgb: png.data, alpha: null };
  }

  // The colour and transparency planes of decoded pixels (RGBA bytes), each row prefixed with
  // the PNG filter type 2 ("up": each byte less the one above it); no transparency plane for an
  // opaque picture. Works on whole pixels: the four differences of a pixel come from one 32-bit
  // subtraction that keeps each byte's borrow to itself (the filter wants them modulo 256).
  function splitPlanes(px, w, h) {
    const words = new Uint32Array(px.buffer, px.byteOffset, w * h);
    let opaque = true;
    for (let i = 0; i < words.length; i++) {
      if (words[i] < 0xff000000) { opaque = false; break; }
    }
    const rgb = new Uint8Array((w * 3 + 1) * h);
    const alpha = opaque ? null : new Uint8Array((w + 1) * h);
    const HIGH = 0x80808080;
    for (let y = 0, o = 0, oa = 0, j = 0; y < h; y++) {
      rgb[o++] = 2;
      if (alpha) alpha[oa++] = 2;
      for (let x = 0; x < w; x++, j++) {
        const a = words[j];
        let d = a;
        if (y > 0) {
          const b = words[j - w];
          d = ((a | HIGH) - (b & ~HIGH)) ^ ((a ^ ~b) & HIGH);
        }
        // Typed arrays keep the low eight bits of what they are given.
        rgb[o] = d;
        rgb[o + 1] = d >>> 8;
        rgb[o + 2] = d >>> 16;
        o += 3;
        if (alpha) alpha[oa++] = d >>> 24;
      }
    }
    return { rgb, alpha };
  }

  // One PNG picture ready for the PDF: its colour (and transparency) planes with the PNG "up"
  // filter, deflated, or its own image data when that can go in as it is; null for a picture to
  // leave to jsPDF (not a PNG, a palette PNG that jsPDF keeps indexed, one too large for a
  // canvas). The browser decodes the picture once, from its bytes. Runs in the picture workers
  // (see below) as well as in the page.
  async function decodePlanes(bytes) {
    const png = pngChunks(bytes);
    if (!png || png.colour === 3) return null;
    const w = png.width;
    const h = png.height;
    if (!canvasFits(w, h)) return null;
    const direct = await passThrough(png);
    if (direct) return direct;
    const bmp = await createImageBitmap(new Blob([bytes], { type: 'image/png' }), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    const canvas = new OffscreenCanvas(w, h);
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    ctx.drawImage(bmp, 0, 0);
    bmp.close();
    const px = ctx.getImageData(0, 0, w, h).data;
    canvas.width = 0;
    canvas.height = 0;
    const planes = splitPlanes(px, w, h);
    const [rgbZ, alphaZ] = await Promise.all([deflate(planes.rgb), planes.alpha ? deflate(planes.alpha) : null]);
    return { width: w, height: h, channels: 3, rgb: rgbZ, alpha: alphaZ };
  }

  /* Decoding, splitting and compressing a large picture takes a good part of a second, mostly in
   * the browser's deflate, which runs on the thread that asks for it. The pictures of a document
   * are therefore prepared side by side in a few workers, built from the functions above, with a
   * bound on the pixels held at once; where no worker can be started the page does the work. */
  const WORKER_PIXELS = 48 * 1024 * 1024;
  let workerPool = null;

  function workerSource() {
    const parts = [canvasFits, deflate, inflatedLength, pngChunks, passThrough, splitPlanes, decodePlanes];
    return "'use strict';\nconst CANVAS_SIDE = " + CANVAS_SIDE + ';\nconst CANVAS_AREA = ' + CANVAS_AREA + ';\n' +
      parts.map(String).join('\n') + '\n' +
      'self.onmessage = async (e) => {\n' +
      '  let rec = null;\n' +
      '  try { rec = await decodePlanes(e.data.bytes); } catch (err) { rec = null; }\n' +
      '  self.postMessage({ id: e.data.id, rec }, rec ? [rec.rgb.buffer].concat(rec.alpha ? [rec.alpha.buffer] : []) : []);\n' +
      '};\n';
  }

  function pictureWorkers() {
    if (workerPool) return workerPool;
    workerPool = [];
    try {
      if (typeof Worker !== 'function' || typeof OffscreenCanvas !== 'function') return workerPool;
      const url = URL.createObjectURL(new Blob([workerSource()], { type: 'text/javascript' }));
      const n = Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1));
      for (let i = 0; i < n; i++) workerPool.push(new Worker(url));
    } catch {
      for (const w of workerPool) w.terminate();
      workerPool = [];
    }
    return workerPool;
  }

  // One picture in a worker; undefined when the worker failed (the page then does it itself).
  // Answers carry the number of their request: two exports may share a worker.
  let workerSeq = 0;

  function inWorker(worker, bytes) {
    const id = ++workerSeq;
    return new Promise((resolve) => {
      const done = (value) => {
        worker.removeEventListener('message', onMessage);
        worker.removeEventListener('error', onError);
        resolve(value);
      };
      const onMessage = (e) => {
        if (e.data && e.data.id === id) done(e.data.rec);
      };
      const onError = (e) => {
        e.preventDefault();
        done(undefined);
      };
      worker.addEventListener('message', onMessage);
      worker.addEventListener('error', onError);
      worker.postMessage({ id, bytes }, [bytes.buffer]);
    });
  }

  function pngPixels(b64) {
    const head = atob(b64.slice(0, 32));
    if (head.length < 24) return 0;
    const at = (i) => ((head.charCodeAt(i) << 24) | (head.charCodeAt(i + 1) << 16) | (head.charCodeAt(i + 2) << 8) | head.charCodeAt(i + 3)) >>> 0;
    return at(16) * at(20);
  }

  // The prepared records of the pictures (base64 texts), in their order, null where jsPDF is
  // left to do it.
  async function decodePictures(list) {
    const out = new Array(list.length).fill(null);
    const order = list.map((b64, i) => ({ i, b64, pixels: pngPixels(b64) })).sort((a, b) => b.pixels - a.pixels);
    const pool = pictureWorkers();
    let next = 0;
    let held = 0;
    let waiting = [];
    const room = (pixels) => new Promise((resolve) => {
      const check = () => {
        if (held && held + pixels > WORKER_PIXELS) {
          waiting.push(check);
          return;
        }
        held += pixels;
        resolve();
      };
      check();
    });
    const run = async (worker) => {
      while (next < order.length) {
        const task = order[next++];
        await room(task.pixels);
        try {
          let rec = worker ? await inWorker(worker, base64ToBytes(task.b64)) : undefined;
          if (rec === undefined) rec = await decodePlanes(base64ToBytes(task.b64)).catch(() => null);
          out[task.i] = rec;
        } finally {
          held -= task.pixels;
          const wake = waiting;
          waiting = [];
          for (const check of wake) check();
        }
      }
    };
    await Promise.all(pool.length ? pool.map(run) : [run(null)]);
    return out.map((rec) => rec && {
      width: rec.width, height: rec.height, channels: rec.channels,
      rgb: bytesToBinary(rec.rgb), alpha: rec.alpha ? bytesToBinary(rec.alpha) : undefined,
    });
  }

  // Decodes the PNG pictures of the shape layers; resolves to picture key -> token number.
  async function preparePictures(flats) {
    const keys = new Map();
    const wanted = new Map();
    for (const flat of flats) {
      for (const layer of flat.layers) {
        if (layer.type !== 'shapes') continue;
        for (const img of layer.svg.querySelectorAll('image')) {
          const url = img.getAttribute('href') || img.getAttributeNS('http://www.w3.org/1999/xlink', 'href') || '';
          if (!/^data:image\/png;base64,/i.test(url)) continue;
          const b64 = base64Of(url);
          wanted.set(pictureKey(b64), b64);
        }
      }
    }
    const records = await decodePictures([...wanted.values()]);
    [...wanted.keys()].forEach((key, i) => {
      if (!records[i]) return;
      const id = ++preparedSeq;
      prepared.set(id, records[i]);
      keys.set(key, id);
    });
    return keys;
  }

  function releasePictures(keys) {
    for (const id of keys.values()) prepared.delete(id);
  }

  // jsPDF's reader for the prepared pictures: the token's last four bytes name the record.
  function processPixels(token, index, alias) {
    const id = new DataView(token.buffer, token.byteOffset, token.byteLength).getUint32(4);
    const rec = prepared.get(id);
    if (!rec) return undefined;
    return {
      alias, index, data: rec.rgb, filter: 'FlateDecode', predictor: 15,
      decodeParameters: '/Predictor 15 /Colors ' + rec.channels + ' /BitsPerComponent 8 /Columns ' + rec.width,
      width: rec.width, height: rec.height, bitsPerComponent: 8, colorSpace: rec.channels === 1 ? 'DeviceGray' : 'DeviceRGB',
      sMask: rec.alpha, sMaskBitsPerComponent: 8,
    };
  }

  // svg2pdf.js hands pictures to jsPDF as data addresses: prepared ones are swapped for their
  // token, the others get the fast compression.
  function usePictures(doc, keys) {
    const addImage = doc.addImage;
    doc.addImage = function (data, format, x, y, w, h, alias, compression, rotation) {
      if (typeof data === 'string' && /^data:image\/png;base64,/i.test(data)) {
        const id = keys.get(pictureKey(base64Of(data)));
        if (id) {
          const token = new Uint8Array(8);
          new DataView(token.buffer).setUint32(4, id);
          return addImage.call(this, token, PIXELS, x, y, w, h, 'fv-picture-' + id, compression, rotation);
        }
      }
      if (typeof data === 'object' && data && data.imageData) {
        return addImage.call(this, Object.assign({ compression: PICTURE_COMPRESSION }, data));
      }
      return addImage.call(this, data, format, x, y, w, h, alias, compression || PICTURE_COMPRESSION, rotation);
    };
  }

  function orientation(flat) {
    return flat.w > flat.h ? 'l' : 'p';
  }

  // One PDF of the live pages of a document, in page order.
  async function toPdf(pages, options) {
    const opts = options || {};
    if (!pages || !pages.length) throw new Error('aucune page à enregistrer');
    const JsPDF = global.jspdf && global.jspdf.jsPDF;
    if (!JsPDF) throw new Error('le module PDF n’est pas chargé');
    const flats = [];
    for (const page of pages) {
      await ensureFonts(page);
      flats.push(flattenPage(page));
    }
    // The reader of prepared pictures, a jsPDF plug-in: instances take the plug-ins they find.
    JsPDF.API['process' + PIXELS] = processPixels;
    const first = flats[0];
    const doc = new JsPDF({
      unit: 'pt', format: [first.w, first.h], orientation: orientation(first), compress: true, putOnlyUsedFonts: true,
    });
    if (opts.title) doc.setProperties({ title: String(opts.title), creator: 'Folvan' });
    await addFonts(doc, flats, new Set());
    const pictures = await preparePictures(flats);
    try {
      usePictures(doc, pictures);
      await drawPages(doc, flats, opts.onProgress);
      return doc.output('blob');
    } finally {
      releasePictures(pictures);
    }
  }

  async function drawPages(doc, flats, onProgress) {
    for (let i = 0; i < flats.length; i++) {
      const flat = flats[i];
      if (i > 0) doc.addPage([flat.w, flat.h], orientation(flat));
      const state = { tz: 1 };
      for (const layer of flat.layers) {
        if (layer.type === 'text') {
          drawTextPdf(doc, flat.text[layer.index] || [], state);
          continue;
        }
        // Shapes drawn after a stretched run (pictures converted from metafiles may hold text)
        // start from the normal horizontal scale.
        if (state.tz !== 1) doc.internal.write('100 Tz');
        state.tz = 1;
        await doc.svg(layer.svg, { x: 0, y: 0, width: flat.w, height: flat.h });
      }
      if (onProgress) onProgress(i + 1, flats.length);
    }
  }

  /* ---------------------------------------------------------------- PNG */

  // What the browser can hold in one canvas (Chromium: 32767 pixels a side, 2^28 pixels in all).
  const CANVAS_SIDE = 32767;
  const CANVAS_AREA = 268435456;
  const OFFERED_DPI = [300, 150, 96];

  function canvasFits(w, h) {
    return w > 0 && h > 0 && w <= CANVAS_SIDE && h <= CANVAS_SIDE && w * h <= CANVAS_AREA;
  }

  // Page number of a live page in the viewer (its sheet among the document's sheets), or 0.
  function pageNumber(svg) {
    const sheet = svg.closest && svg.closest('.sheet');
    if (!sheet || !sheet.parentElement) return 0;
    return Array.from(sheet.parentElement.children).filter((el) => el.classList.contains('sheet')).indexOf(sheet) + 1;
  }

  function tooLarge(flat, dpi, w, h, num) {
    const which = num ? 'la page ' + num : 'la page';
    let msg = which + ' est trop grande pour une image à ' + dpi + ' dpi (' + w + ' × ' + h +
      ' pixels, au-delà de ce que le navigateur peut dessiner)';
    const lower = OFFERED_DPI.find((d) => d < dpi && canvasFits(Math.round(flat.w * d / 72), Math.round(flat.h * d / 72)));
    if (lower) msg += ' ; choisissez une résolution plus basse, ' + lower + ' dpi au plus';
    else msg += ' ; choisissez une résolution plus basse ou enregistrez-la en PDF';
    return new Error(msg);
  }

  function svgToImage(svg) {
    const xml = new XMLSerializer().serializeToString(svg);
    const url = URL.createObjectURL(new Blob([xml], { type: 'image/svg+xml' }));
    return new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => { URL.revokeObjectURL(url); resolve(img); };
      img.onerror = () => { URL.revokeObjectURL(url); reject(new Error('une partie de la page n’a pas pu être dessinée')); };
      img.src = url;
    });
  }

  function drawTextCanvas(ctx, runs, k) {
    for (const run of runs) {
      const c = run.color;
      ctx.save();
      ctx.scale(k, k);
      const at = rotatePoint({ x: run.x, y: run.y }, run.rot);
      ctx.translate(at.x, at.y);
      if (run.rot) ctx.rotate(run.rot.a * Math.PI / 180);
      ctx.font = (run.style.includes('I') ? 'italic ' : '') + (run.style.includes('B') ? 'bold ' : '') +
        run.size + "px 'fv-" + run.fam + "'";
      const natural = ctx.measureText(run.text).width;
      ctx.scale(fitScale(run.w, natural), 1);
      const rgba = 'rgba(' + c.r + ',' + c.g + ',' + c.b + ',' + c.a + ')';
      if (run.outline) {
        ctx.strokeStyle = rgba;
        ctx.lineWidth = 0.04 * run.size;
        ctx.strokeText(run.text, 0, 0);
      } else {
        ctx.fillStyle = rgba;
        ctx.fillText(run.text, 0, 0);
      }
      const t = Math.max(0.05 * run.size, 0.3);
      ctx.fillStyle = rgba;
      if (run.deco.under) ctx.fillRect(0, 0.12 * run.size - t / 2, natural, t);
      if (run.deco.strike) ctx.fillRect(0, -0.28 * run.size - t / 2, natural, t);
      ctx.restore();
    }
  }

  // One live page as a PNG image at the chosen resolution, on white.
  async function toPng(svg, options) {
    const opts = options || {};
    const dpi = Number(opts.dpi) || 150;
    const k = dpi / 72;
    await ensureFonts(svg);
    const flat = flattenPage(svg);
    const w = Math.round(flat.w * k);
    const h = Math.round(flat.h * k);
    const num = opts.page || pageNumber(svg);
    if (!canvasFits(w, h)) throw tooLarge(flat, dpi, w, h, num);
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    try {
      const ctx = canvas.getContext('2d');
      if (!ctx) throw tooLarge(flat, dpi, w, h, num);
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, w, h);
      // A canvas that the browser could not allocate draws nothing: never save it as a blank image.
      if (ctx.getImageData(w - 1, h - 1, 1, 1).data[3] !== 255) throw tooLarge(flat, dpi, w, h, num);
      for (const layer of flat.layers) {
        if (layer.type === 'shapes') ctx.drawImage(await svgToImage(layer.svg), 0, 0, w, h);
        else drawTextCanvas(ctx, flat.text[layer.index] || [], k);
      }
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
      if (!blob) throw tooLarge(flat, dpi, w, h, num);
      return blob;
    } finally {
      // Give the pixel memory back at once rather than at the next collection.
      canvas.width = 0;
      canvas.height = 0;
    }
  }

  /* ---------------------------------------------------------------- plain text */

  function frameText(tf) {
    const paras = Array.from(tf.querySelectorAll('p'), (p) => p.innerText.replace(/\s+$/, ''));
    return paras.join('\n').trim();
  }

  // The text of a document's pages, frame by frame in reading order, as one UTF-8 text file.
  function toText(pages) {
    const many = pages.length > 1;
    const texts = Array.from(pages, (svg, i) => {
      const frames = [];
      for (const fo of svg.querySelectorAll('foreignObject')) {
        for (const tf of fo.querySelectorAll('.fol-tf')) {
          const t = frameText(tf);
          if (t) frames.push(t);
        }
      }
      const body = frames.join('\n\n');
      return many ? '--- ' + (i + 1) + ' ---\n' + body : body;
    });
    return new Blob([texts.join('\n\n')], { type: 'text/plain;charset=utf-8' });
  }

  const FolExport = { flattenPage, ensureFonts, toPdf, setFontBase, toPng, toText };
  global.FolExport = FolExport;
  if (typeof module === 'object' && module && module.exports) module.exports = FolExport;
})(typeof window !== 'undefined' ? window : globalThis);
