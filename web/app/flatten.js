/* The writers' common ground (part of FolExport): page flattening and the document fonts.
 *
 * A live page is an SVG element whose text frames are HTML inside foreignObject elements, laid out
 * by the browser. Neither svg2pdf.js nor a canvas can draw a foreignObject, so every export first
 * flattens the page while it is displayed: each word is measured where the browser placed it and
 * becomes a text run (points, baseline, width, font), and the SVG is cut into shape layers between
 * the text frames so that the stacking order survives. The writers (export.js) draw the layers and
 * runs; the PDF writer embeds the same TrueType files as the screen, loaded here.
 *
 * Needs, loaded before it: families.js (FolFamilies), render.js (FolRender). */
(function (global) {
  'use strict';

  const FAMILIES = global.FolFamilies.keys;
  const faceFor = global.FolRender.faceFor;
  const docFamily = global.FolRender.docFamily;

  const LEAVES = 'rect,ellipse,circle,polygon,polyline,path,image,line,foreignObject';
  // Leaves inside these are definitions, drawn only where something refers to them.
  const NOT_DRAWN = 'defs,pattern,clipPath,mask,marker,symbol';
  const WHITE_ONLY = /^\s*$/;
  const WORD = /\S+/g;

  /* ---------------------------------------------------------------- styles */

  // Family key and face code of an element's computed style; names that are not one of the
  // embedded families (a fallback from the browser's list) count as sans.
  function fontKey(cs) {
    let first = String(cs.fontFamily || '')
      .split(',')[0]
      .trim();
    first = first.replace(/^["']/, '').replace(/["']$/, '');
    let fam = 'sans';
    const w = cs.fontWeight;
    const bold = w === 'bold' || parseFloat(w) >= 600;
    const fs = String(cs.fontStyle || '');
    const italic = fs === 'italic' || fs.startsWith('oblique');
    const style = bold ? (italic ? 'BI' : 'B') : italic ? 'I' : 'R';
    if (first.startsWith('fv-') && FAMILIES.includes(first.slice(3))) fam = first.slice(3);
    else if (first.startsWith('fv-') && docFamily(first.slice(3))) {
      // A document family draws only the faces it has: the others are the bundled family's,
      // on screen as well (doc_fonts.js declares those faces from the bundled files).
      const doc = docFamily(first.slice(3));
      fam = doc.faces[style] ? doc.key : doc.base;
    }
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
    box.style.cssText =
      'position:absolute;left:-10000px;top:0;white-space:nowrap;line-height:normal;' +
      "font-family:'fv-" +
      key.fam +
      "';font-size:" +
      size +
      'px;font-weight:' +
      (key.bold ? 700 : 400) +
      ';font-style:' +
      (key.italic ? 'italic' : 'normal');
    const span = document.createElement('span');
    span.textContent = 'Hxg';
    const marker = document.createElement('span');
    marker.style.cssText = 'display:inline-block;width:1px;height:0;vertical-align:baseline';
    box.append(span, marker);
    document.body.appendChild(box);
    const s = span.getBoundingClientRect();
    const m = marker.getBoundingClientRect();
    box.remove();
    const rec =
      s.height > 0 ? { h: s.height / size, base: (m.bottom - s.top) / s.height } : { h: 1.15, base: 0.8 };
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
    return {
      a: parseFloat(m[1]),
      cx: m[2] === undefined ? 0 : parseFloat(m[2]),
      cy: m[3] === undefined ? 0 : parseFloat(m[3]),
    };
  }

  // Turns a point about a frame's rotation centre; page y grows downwards, so a positive angle
  // turns clockwise on the page, as in the SVG.
  function rotatePoint(p, rot) {
    if (!rot) return p;
    const t = (rot.a * Math.PI) / 180;
    const c = Math.cos(t);
    const s = Math.sin(t);
    const dx = p.x - rot.cx;
    const dy = p.y - rot.cy;
    return { x: rot.cx + dx * c - dy * s, y: rot.cy + dx * s + dy * c };
  }

  /* ---------------------------------------------------------------- fonts on screen */

  // Resolves once every embedded face that the text under root uses is loaded, the fallback faces
  // that its characters need included (failures are left to the browser's fallback).
  function ensureFonts(root) {
    const wanted = new Map([["normal 400 16px 'fv-sans'", new Set(' ')]]);
    for (const el of root.querySelectorAll('foreignObject *')) {
      const k = fontKey(getComputedStyle(el));
      const desc =
        (k.italic ? 'italic' : 'normal') +
        ' ' +
        (k.bold ? 700 : 400) +
        " 16px 'fv-" +
        k.fam +
        (docFamily(k.fam) ? "', 'fv-" + docFamily(k.fam).base : '') +
        "', 'fv-fallback'";
      if (!wanted.has(desc)) wanted.set(desc, new Set(' '));
      const chars = wanted.get(desc);
      for (const node of el.childNodes) if (node.nodeType === 3) for (const ch of node.data) chars.add(ch);
    }
    const fonts = document.fonts;
    if (!fonts || !fonts.load) return Promise.resolve();
    return Promise.allSettled(
      Array.from(wanted, ([d, chars]) => fonts.load(d, Array.from(chars).join(''))),
    ).then(() => undefined);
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
    const strokeW =
      parseFloat(cs.webkitTextStrokeWidth || cs.getPropertyValue('-webkit-text-stroke-width')) || 0;
    if (color.a === 0 && strokeW > 0) {
      color = parseColor(cs.webkitTextStrokeColor || cs.getPropertyValue('-webkit-text-stroke-color'));
      outline = true;
    }
    if (color.a === 0) return null;
    // WordArt letters are stretched to their box whatever it takes, and may have an outline
    // besides their fill.
    const fit = !!el.closest('.fol-tf[data-wordart]');
    let stroke = null;
    if (fit && !outline && strokeW > 0) {
      const sc = parseColor(cs.webkitTextStrokeColor || cs.getPropertyValue('-webkit-text-stroke-color'));
      if (sc.a > 0) stroke = { color: sc, width: strokeW * (el.currentCSSZoom || 1) };
    }
    const caps = cs.fontVariantCaps === 'small-caps' || String(cs.fontVariant || '').includes('small-caps');
    // The used size: the computed size times the zoom of the shrink-to-fit pass.
    const px = parseFloat(cs.fontSize) * (el.currentCSSZoom || 1);
    return {
      key,
      met: metrics(key, px),
      transform: cs.textTransform,
      caps,
      color,
      outline,
      fit,
      stroke,
      deco: decoOf(el, fo),
      link: linkOf(el, fo),
    };
  }

  // The address of the link that an element's text belongs to, for the addresses that the page
  // builder keeps (http, https, mailto); '' for text outside any link.
  const LINK_RE = /^(https?:|mailto:)/i;

  function linkOf(el, fo) {
    const a = el.closest('a');
    if (!a || !fo.contains(a)) return '';
    const href = a.getAttribute('href') || '';
    return LINK_RE.test(href) ? href : '';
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
      return [
        { text: text.slice(start, end), start, left: r.left, top: r.top, right: r.right, bottom: r.bottom },
      ];
    }
    const pieces = [];
    let cur = null;
    for (let i = start; i < end; ) {
      const cp = text.codePointAt(i);
      const n = cp > 0xffff ? 2 : 1;
      range.setStart(node, i);
      range.setEnd(node, i + n);
      const r = range.getClientRects()[0];
      const ch = text.slice(i, i + n);
      const at = i;
      i += n;
      if (!r) continue;
      if (cur && Math.abs(r.top - cur.top) < 1) {
        cur.text += ch;
        cur.left = Math.min(cur.left, r.left);
        cur.right = Math.max(cur.right, r.right);
      } else {
        cur = { text: ch, start: at, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        pieces.push(cur);
      }
    }
    return pieces;
  }

  // A piece of a word cut where the face that draws its characters changes (FolRender.faceFor:
  // the span's face, a fallback family's face of its code, or none), each part with its own left
  // and right edge, family and face code. Characters that no face has are left out and counted in
  // `missing`.
  function faceParts(range, node, piece, key, missing) {
    const parts = [];
    let cur = null;
    for (let i = 0; i < piece.text.length; ) {
      const cp = piece.text.codePointAt(i);
      const n = cp > 0xffff ? 2 : 1;
      const face = faceFor(key.fam, cp, key.style);
      if (face === null) {
        missing.count++;
        cur = null;
      } else if (cur && cur.fam === face) {
        cur.end = i + n;
      } else {
        cur = { fam: face, start: i, end: i + n };
        parts.push(cur);
      }
      i += n;
    }
    const split = (part) => {
      const [fam, code] = part.fam.split('-');
      return { fam, code };
    };
    if (parts.length === 1 && parts[0].start === 0 && parts[0].end === piece.text.length) {
      return [{ text: piece.text, ...split(parts[0]), first: true, left: piece.left, right: piece.right }];
    }
    const out = [];
    for (const part of parts) {
      range.setStart(node, piece.start + part.start);
      range.setEnd(node, piece.start + part.end);
      const rects = Array.from(range.getClientRects()).filter((r) => r.width > 0);
      if (!rects.length) continue;
      out.push({
        text: piece.text.slice(part.start, part.end),
        ...split(part),
        first: part.start === 0,
        left: Math.min(...rects.map((r) => r.left)),
        right: Math.max(...rects.map((r) => r.right)),
      });
    }
    return out;
  }

  // Text runs of every text frame of a live page, one list per frame in document order.
  function extractText(svg, missing) {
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
        const { map, bx, by, bw, bh } = frameSpace(fo, ctm);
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
              // The size and baseline come from the span's own family, whose metrics set the line.
              let size = h / st.met.h;
              const caps = st.caps && /[a-zà-ÿ]/.test(transformText(piece.text, st.transform));
              if (caps) size *= 0.8;
              for (const part of faceParts(range, node, piece, st.key, missing)) {
                // Capitals at the start of words only: a part inside a word is left as it is.
                let text =
                  st.transform === 'capitalize' && !part.first
                    ? part.text
                    : transformText(part.text, st.transform);
                if (caps) text = text.toUpperCase();
                const left = map(part.left, piece.top).x;
                const right = map(part.right, piece.top).x;
                runs.push({
                  text,
                  x: left,
                  y: a.y + h * st.met.base,
                  w: right - left,
                  size,
                  fam: part.fam,
                  style: part.code,
                  color: st.color,
                  deco: st.deco,
                  outline: st.outline,
                  fit: st.fit,
                  stroke: st.stroke,
                  rot,
                  // The run's box, for the link annotation that covers it.
                  link: st.link,
                  top: a.y,
                  h,
                });
              }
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

  /* ---------------------------------------------------------------- table cells */

  const SVG_NS = 'http://www.w3.org/2000/svg';
  const SIDES = ['Top', 'Right', 'Bottom', 'Left'];

  // A frame's box (its foreignObject's x, y, width and height) and the mapping of client points
  // into the user space whose screen matrix is `ctm`.
  function frameSpace(fo, ctm) {
    const inv = ctm.inverse();
    const at = (name) => parseFloat(fo.getAttribute(name)) || 0;
    return {
      map: (x, y) => new DOMPoint(x, y).matrixTransform(inv),
      bx: at('x'),
      by: at('y'),
      bw: at('width'),
      bh: at('height'),
    };
  }

  // The fills and lines of a live table frame's cells as SVG rectangles, where the browser placed
  // the cells, in the frame's own coordinates and cut to its box as the screen cuts them: they are
  // HTML inside the frame, which the writers do not draw. A cell's box reaches the middle of its
  // lines (the table's borders collapse), so each line is centred on the box's edge. Null for a
  // frame without cells.
  function cellShapes(fo) {
    const cells = fo.querySelectorAll('td');
    if (!cells.length) return null;
    const transform = fo.getAttribute('transform');
    if (transform) fo.removeAttribute('transform');
    const g = document.createElementNS(SVG_NS, 'g');
    try {
      const ctm = fo.getScreenCTM();
      if (!ctm) return null;
      const { map, bx, by, bw, bh } = frameSpace(fo, ctm);
      const add = (x0, y0, x1, y1, colour) => {
        const l = Math.max(x0, bx);
        const t = Math.max(y0, by);
        const w = Math.min(x1, bx + bw) - l;
        const h = Math.min(y1, by + bh) - t;
        if (w <= 0 || h <= 0) return;
        const el = document.createElementNS(SVG_NS, 'rect');
        for (const [k, v] of [
          ['x', l],
          ['y', t],
          ['width', w],
          ['height', h],
          ['fill', colour],
        ])
          el.setAttribute(k, String(v));
        g.appendChild(el);
      };
      const visible = (colour) => colour && !/^transparent$|rgba\([^)]*,\s*0\)$/.test(colour);
      for (const td of cells) {
        const r = td.getBoundingClientRect();
        const a = map(r.left, r.top);
        const b = map(r.right, r.bottom);
        const fill = getComputedStyle(td).backgroundColor;
        if (visible(fill)) add(a.x, a.y, b.x, b.y, fill);
        for (const side of SIDES) {
          const style = td.style['border' + side + 'Style'];
          const width = parseFloat(td.style['border' + side + 'Width']);
          const colour = td.style['border' + side + 'Color'];
          if (!style || style === 'none' || style === 'hidden' || !(width > 0) || !visible(colour)) continue;
          const half = width / 2;
          if (side === 'Top') add(a.x - half, a.y - half, b.x + half, a.y + half, colour);
          else if (side === 'Bottom') add(a.x - half, b.y - half, b.x + half, b.y + half, colour);
          else if (side === 'Left') add(a.x - half, a.y - half, a.x + half, b.y + half, colour);
          else add(b.x - half, a.y - half, b.x + half, b.y + half, colour);
        }
      }
    } finally {
      if (transform) fo.setAttribute('transform', transform);
    }
    if (transform) g.setAttribute('transform', transform);
    return g.childNodes.length ? g : null;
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
    // Each table's cells are drawn just below its frame, with the shapes before it.
    const live = svg.querySelectorAll('foreignObject');
    Array.from(copy.querySelectorAll('foreignObject')).forEach((fo, i) => {
      const shapes = live[i] && cellShapes(live[i]);
      if (shapes) fo.before(shapes);
    });
    const leaves = Array.from(copy.querySelectorAll(LEAVES)).filter(
      (el) => el.localName === 'foreignObject' || !inDefinitions(el),
    );
    const layers = [];
    let group = [];
    let frames = 0;
    leaves.forEach((el, i) => {
      el.setAttribute('data-li', String(i));
      if (el.localName === 'foreignObject') {
        if (group.length) layers.push({ type: 'shapes', ids: group });
        group = [];
        layers.push({ type: 'text', index: frames++ });
      } else if (el.getAttribute('role') === 'img' && (el.getAttribute('aria-label') || '').trim()) {
        // A picture with an alternative text is a layer of its own, which the PDF writer marks
        // as a figure with that text.
        if (group.length) layers.push({ type: 'shapes', ids: group });
        group = [];
        layers.push({ type: 'shapes', ids: [i], alt: el.getAttribute('aria-label') });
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
    const missing = { count: 0 };
    const text = extractText(svg, missing);
    const flat = buildLayers(svg);
    flat.text = text;
    // Characters that no embedded face can draw: the writers warn of them.
    flat.missing = missing.count;
    return flat;
  }

  // The pages of a document (live pages, in order) that hold characters which no embedded face
  // can draw, with how many: [{ page, count }], page numbers from 1. The writers leave such
  // characters out; the window says so before anyone relies on the file.
  function missingCharacters(svgs) {
    const out = [];
    Array.from(svgs).forEach((svg, i) => {
      let count = 0;
      const styles = new Map();
      const walker = document.createTreeWalker(svg, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const el = node.parentElement;
        if (!el || !el.closest('foreignObject') || WHITE_ONLY.test(node.data)) continue;
        if (!styles.has(el)) styles.set(el, fontKey(getComputedStyle(el)));
        const key = styles.get(el);
        for (const ch of node.data)
          if (!/\s/.test(ch) && faceFor(key.fam, ch.codePointAt(0), key.style) === null) count++;
      }
      if (count) out.push({ page: i + 1, count });
    });
    return out;
  }

  /* ---------------------------------------------------------------- font files */

  let FONT_BASE = 'fonts/';

  // Where the font files are (the window's "/app/fonts/").
  function setFontBase(base) {
    FONT_BASE = String(base);
  }

  // Face id ("sans-B") to the loading of its file's bytes, shared by every PDF of the page.
  const fontData = new Map();

  // The faces of the document's own families ("doc1-R"), set before its pages are built; those
  // of earlier documents, except the families in `keep`, are let go.
  function setDocumentFaces(faces, keep) {
    for (const id of Array.from(fontData.keys())) {
      if (/^doc[0-9]+-/.test(id) && !(keep || []).includes(id.split('-')[0])) fontData.delete(id);
    }
    for (const [id, bytes] of faces) fontData.set(id, Promise.resolve(bytes));
  }

  // The address of a bundled face's file ("serif-I"), for the faces that a document family lacks.
  function fontUrl(face) {
    return new URL(FONT_BASE + face + '.ttf', document.baseURI).href;
  }

  function loadFontBytes(face) {
    const hit = fontData.get(face);
    if (hit) return hit;
    const failed = () => new Error('la police ' + face + ' n’a pas pu être chargée');
    const p = fetch(FONT_BASE + face + '.ttf')
      .then(
        (res) => {
          if (!res.ok) throw failed();
          return res.arrayBuffer();
        },
        () => {
          throw failed();
        },
      )
      .then((buf) => {
        const bytes = new Uint8Array(buf);
        sessionBytes.add(bytes);
        return bytes;
      });
    fontData.set(face, p);
    return p;
  }

  // The face files that the page keeps for the whole session: the bundled ones read so far, and
  // the machine's that documents have named (doc_fonts.js). A document's own faces are not.
  const sessionBytes = new WeakSet();

  function keepForSession(bytes) {
    sessionBytes.add(bytes);
  }

  function keptForSession(bytes) {
    return sessionBytes.has(bytes);
  }

  /* ---------------------------------------------------------------- canvas limits */

  // What the browser can hold in one canvas (Chromium: 32767 pixels a side, 2^28 pixels in all):
  // the PNG writer's pages and the PDF writer's decoded pictures.
  const CANVAS_SIDE = 32767;
  const CANVAS_AREA = 268435456;

  function canvasFits(w, h) {
    return w > 0 && h > 0 && w <= CANVAS_SIDE && h <= CANVAS_SIDE && w * h <= CANVAS_AREA;
  }

  const FolExport = global.FolExport || (global.FolExport = {});
  Object.assign(FolExport, { flattenPage, ensureFonts, setFontBase, missingCharacters });
  // For the writers' other files (pdf_pictures.js, export.js); not part of the module's interface.
  FolExport._flatten = {
    rotatePoint,
    loadFontBytes,
    keepForSession,
    keptForSession,
    setDocumentFaces,
    fontUrl,
    canvasFits,
    CANVAS_SIDE,
    CANVAS_AREA,
  };
})(typeof window !== 'undefined' ? window : globalThis);
