/* FolPptx: the editable PowerPoint writer. It turns the live, laid-out pages of one document into an
 * Office Open XML presentation, one slide per page: shapes stay shapes (with their fills, lines and
 * shadows), pictures stay pictures (each stored once), every text frame becomes a real text box with
 * its own paragraphs and runs, and tables become real tables.
 *
 * The text boxes are read from the browser's own layout of the frames (client rectangles), so the
 * writer must run on pages that are in the document and displayed. The string helpers at the top are
 * pure and node can load this file for them: the same object is module.exports there.
 *
 * Needs, loaded before it: bytes.js (FolBytes), families.js (FolFamilies), symbols.js (FolSymbols);
 * JSZip for build; in the window, render.js (FolRender, the pictures' natural size) and
 * pdf_pictures.js (FolExport, which bakes recoloured pictures into PNG pictures). */
(function (global) {
  'use strict';

  const Bytes = global.FolBytes || require('./bytes.js');
  const Families = global.FolFamilies || require('./families.js');
  const Symbols = global.FolSymbols || require('./symbols.js');

  /* ---------------------------------------------------------------- units, text, colours */

  const EMU = 12700; // per point
  const LANG = 'fr-FR';
  const SLIDE_MIN = 914400; // 1 inch
  const SLIDE_MAX = 51206400; // 56 inches
  const XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
  const NS_A = 'http://schemas.openxmlformats.org/drawingml/2006/main';
  const NS_R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
  const NS_P = 'http://schemas.openxmlformats.org/presentationml/2006/main';
  const NS = ' xmlns:a="' + NS_A + '" xmlns:r="' + NS_R + '" xmlns:p="' + NS_P + '"';
  const REL = NS_R + '/';
  const CT = 'application/vnd.openxmlformats-officedocument.';
  const PPTX_TYPE = CT + 'presentationml.presentation';
  const XLINK = 'http://www.w3.org/1999/xlink';

  // Points to EMU, the nearest integer; a missing or non-numeric value counts as 0.
  function e(v) {
    const n = typeof v === 'number' ? v : parseFloat(v);
    if (!isFinite(n)) return 0;
    const r = Math.round(n * EMU);
    return r === 0 ? 0 : r;
  }

  // The ranges that PowerPoint accepts for line widths, paragraph margins and indents (EMU).
  const LINE_MAX = 20116800;
  const MARGIN_MAX = 51206400;

  function clamp(v, lo, hi) {
    return Math.max(lo, Math.min(hi, v));
  }

  function num(v, def) {
    const n = typeof v === 'number' ? v : parseFloat(v);
    return isFinite(n) ? n : def === undefined ? 0 : def;
  }

  function int(v) {
    const r = Math.round(v);
    return r === 0 ? 0 : r;
  }

  const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
  // Characters that XML 1.0 does not allow at all; tab and carriage return stay. Half of a
  // surrogate pair alone (text cut in the middle of a character) cannot be written as UTF-8 either.
  const FORBIDDEN_RE =
    /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
  function esc(s) {
    return String(s)
      .replace(/[&<>"]/g, (c) => ESC[c])
      .replace(FORBIDDEN_RE, '');
  }

  const NAMED = {
    black: '000000',
    white: 'FFFFFF',
    red: 'FF0000',
    green: '008000',
    blue: '0000FF',
    yellow: 'FFFF00',
    gray: '808080',
    grey: '808080',
    transparent: null,
  };

  function byte(n) {
    const v = Math.max(0, Math.min(255, n));
    return (v < 16 ? '0' : '') + v.toString(16);
  }

  // An SVG or CSS colour text as six upper-case hexadecimal digits, or null for no colour.
  function hex(c) {
    if (c === undefined || c === null) return null;
    const s = String(c).trim().toLowerCase();
    if (Object.prototype.hasOwnProperty.call(NAMED, s)) return NAMED[s];
    let m = /^#([0-9a-f]{3})$/.exec(s);
    if (m)
      return m[1]
        .split('')
        .map((d) => d + d)
        .join('')
        .toUpperCase();
    m = /^#([0-9a-f]{6})[0-9a-f]*$/.exec(s);
    if (m) return m[1].toUpperCase();
    m = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*[,)]/.exec(s);
    if (m) return (byte(+m[1]) + byte(+m[2]) + byte(+m[3])).toUpperCase();
    return null;
  }

  function alpha(opacity) {
    return opacity < 0.999 ? '<a:alpha val="' + int(Math.max(0, opacity) * 100000) + '"/>' : '';
  }

  function srgb(val, opacity) {
    const a = alpha(opacity);
    return a ? '<a:srgbClr val="' + val + '">' + a + '</a:srgbClr>' : '<a:srgbClr val="' + val + '"/>';
  }

  function solid(color, opacity) {
    const val = hex(color);
    if (!val) return '<a:noFill/>';
    return '<a:solidFill>' + srgb(val, opacity === undefined ? 1 : num(opacity, 1)) + '</a:solidFill>';
  }

  /* ---------------------------------------------------------------- placement and geometry */

  // The angle of the first rotate( of an element's transform, in [0, 360).
  function rotation(el) {
    const t = (el && el.getAttribute && el.getAttribute('transform')) || '';
    const m = /rotate\(\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?)/i.exec(t);
    if (!m) return 0;
    const a = ((parseFloat(m[1]) % 360) + 360) % 360;
    return a === 0 ? 0 : a;
  }

  function xfrm(x, y, w, h, rot) {
    const r = rot ? int(rot * 60000) % 21600000 : 0;
    return (
      '<a:xfrm' +
      (r ? ' rot="' + r + '"' : '') +
      '><a:off x="' +
      e(x) +
      '" y="' +
      e(y) +
      '"/><a:ext cx="' +
      Math.max(1, e(w)) +
      '" cy="' +
      Math.max(1, e(h)) +
      '"/></a:xfrm>'
    );
  }

  function prst(name, adj) {
    const av =
      adj === undefined ? '<a:avLst/>' : '<a:avLst><a:gd name="adj" fmla="val ' + adj + '"/></a:avLst>';
    return '<a:prstGeom prst="' + name + '">' + av + '</a:prstGeom>';
  }

  // The slide size of a page of w by h points, in EMU, within what PowerPoint accepts.
  function slideSize(w, h) {
    const clamp = (v) => Math.max(SLIDE_MIN, Math.min(SLIDE_MAX, e(v)));
    return { cx: clamp(w), cy: clamp(h) };
  }

  const NUMBER = '-?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?';
  const PATH_TOKEN_RE = new RegExp('[MLHVCSQTAZmlhvcsqtaz]|' + NUMBER, 'g');
  const ARITY = { M: 2, L: 2, H: 1, V: 1, C: 6, S: 4, Q: 4, T: 2, A: 7 };

  // Cubic curves for an SVG arc from (x1, y1) to (x2, y2), by the endpoint-to-centre conversion.
  function arcToCubics(x1, y1, rx, ry, angle, large, sweep, x2, y2) {
    if (x1 === x2 && y1 === y2) return [];
    rx = Math.abs(rx);
    ry = Math.abs(ry);
    if (!rx || !ry) return [['C', x1, y1, x2, y2, x2, y2]];
    const phi = (angle * Math.PI) / 180;
    const cos = Math.cos(phi);
    const sin = Math.sin(phi);
    const dx = (x1 - x2) / 2;
    const dy = (y1 - y2) / 2;
    const xp = cos * dx + sin * dy;
    const yp = -sin * dx + cos * dy;
    const lambda = (xp * xp) / (rx * rx) + (yp * yp) / (ry * ry);
    if (lambda > 1) {
      rx *= Math.sqrt(lambda);
      ry *= Math.sqrt(lambda);
    }
    const over = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
    const den = rx * rx * yp * yp + ry * ry * xp * xp;
    let coef = den ? Math.sqrt(Math.max(0, over / den)) : 0;
    if (!!large === !!sweep) coef = -coef;
    const cxp = (coef * rx * yp) / ry;
    const cyp = (-coef * ry * xp) / rx;
    const cx = cos * cxp - sin * cyp + (x1 + x2) / 2;
    const cy = sin * cxp + cos * cyp + (y1 + y2) / 2;
    const ang = (ux, uy, vx, vy) => Math.atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    const t1 = ang(1, 0, (xp - cxp) / rx, (yp - cyp) / ry);
    let dt = ang((xp - cxp) / rx, (yp - cyp) / ry, (-xp - cxp) / rx, (-yp - cyp) / ry);
    if (!sweep && dt > 0) dt -= 2 * Math.PI;
    else if (sweep && dt < 0) dt += 2 * Math.PI;
    const n = Math.max(1, Math.ceil(Math.abs(dt) / (Math.PI / 2) - 1e-7));
    const part = dt / n;
    const k = (4 / 3) * Math.tan(part / 4);
    const point = (t) => [
      cx + rx * cos * Math.cos(t) - ry * sin * Math.sin(t),
      cy + rx * sin * Math.cos(t) + ry * cos * Math.sin(t),
    ];
    const deriv = (t) => [
      -rx * cos * Math.sin(t) - ry * sin * Math.cos(t),
      -rx * sin * Math.sin(t) + ry * cos * Math.cos(t),
    ];
    const out = [];
    let a = t1;
    let p0 = [x1, y1];
    for (let i = 0; i < n; i++) {
      const b = a + part;
      const d0 = deriv(a);
      const d1 = deriv(b);
      const p1 = i === n - 1 ? [x2, y2] : point(b);
      out.push([
        'C',
        p0[0] + k * d0[0],
        p0[1] + k * d0[1],
        p1[0] - k * d1[0],
        p1[1] - k * d1[1],
        p1[0],
        p1[1],
      ]);
      p0 = p1;
      a = b;
    }
    return out;
  }

  // Path text (absolute commands, as the page builder writes them) to segments:
  // ['M', x, y], ['L', x, y], ['C', x1, y1, x2, y2, x, y], ['Q', x1, y1, x, y] and ['Z'].
  function parsePath(d) {
    const segs = [];
    const tokens = String(d || '').match(PATH_TOKEN_RE) || [];
    let cmd = null;
    let args = [];
    let cur = [0, 0];
    let start = [0, 0];
    let lastCubic = null; // second control point of the previous segment, when it was a cubic curve
    let lastQuad = null; // control point of the previous segment, when it was a quadratic curve
    for (const tok of tokens) {
      if (/^[a-z]$/i.test(tok)) {
        cmd = tok.toUpperCase();
        args = [];
        if (cmd === 'Z') {
          segs.push(['Z']);
          cur = start.slice();
          cmd = null;
          lastCubic = lastQuad = null;
        }
        continue;
      }
      if (!cmd) continue;
      args.push(parseFloat(tok));
      if (args.length < ARITY[cmd]) continue;
      const a = args;
      args = [];
      let cubic = null;
      let quad = null;
      switch (cmd) {
        case 'M':
          segs.push(['M', a[0], a[1]]);
          cur = [a[0], a[1]];
          start = cur.slice();
          cmd = 'L';
          break;
        case 'L':
          segs.push(['L', a[0], a[1]]);
          cur = [a[0], a[1]];
          break;
        case 'H':
          segs.push(['L', a[0], cur[1]]);
          cur = [a[0], cur[1]];
          break;
        case 'V':
          segs.push(['L', cur[0], a[0]]);
          cur = [cur[0], a[0]];
          break;
        case 'C':
          segs.push(['C', a[0], a[1], a[2], a[3], a[4], a[5]]);
          cubic = [a[2], a[3]];
          cur = [a[4], a[5]];
          break;
        case 'S': {
          const c1 = lastCubic ? [2 * cur[0] - lastCubic[0], 2 * cur[1] - lastCubic[1]] : cur.slice();
          segs.push(['C', c1[0], c1[1], a[0], a[1], a[2], a[3]]);
          cubic = [a[0], a[1]];
          cur = [a[2], a[3]];
          break;
        }
        case 'Q':
          segs.push(['Q', a[0], a[1], a[2], a[3]]);
          quad = [a[0], a[1]];
          cur = [a[2], a[3]];
          break;
        case 'T': {
          const c = lastQuad ? [2 * cur[0] - lastQuad[0], 2 * cur[1] - lastQuad[1]] : cur.slice();
          segs.push(['Q', c[0], c[1], a[0], a[1]]);
          quad = c;
          cur = [a[0], a[1]];
          break;
        }
        case 'A':
          for (const s of arcToCubics(cur[0], cur[1], a[0], a[1], a[2], a[3], a[4], a[5], a[6])) segs.push(s);
          cur = [a[5], a[6]];
          break;
        default:
          break;
      }
      lastCubic = cubic;
      lastQuad = quad;
    }
    return segs;
  }

  // Custom geometry of segments, placed at their bounding box (control points included);
  // null when there is no point. The path's own size is at least 2 EMU on each side: Impress
  // drops an unfilled path whose box and path are both 1 EMU high, which is every straight
  // horizontal or vertical rule.
  function custGeom(segs, open) {
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (const s of segs) {
      for (let i = 1; i + 1 < s.length; i += 2) {
        x0 = Math.min(x0, s[i]);
        x1 = Math.max(x1, s[i]);
        y0 = Math.min(y0, s[i + 1]);
        y1 = Math.max(y1, s[i + 1]);
      }
    }
    if (x0 === Infinity) return null;
    const pt = (x, y) => '<a:pt x="' + e(x - x0) + '" y="' + e(y - y0) + '"/>';
    let path = '';
    for (const s of segs) {
      switch (s[0]) {
        case 'M':
          path += '<a:moveTo>' + pt(s[1], s[2]) + '</a:moveTo>';
          break;
        case 'L':
          path += '<a:lnTo>' + pt(s[1], s[2]) + '</a:lnTo>';
          break;
        case 'C':
          path += '<a:cubicBezTo>' + pt(s[1], s[2]) + pt(s[3], s[4]) + pt(s[5], s[6]) + '</a:cubicBezTo>';
          break;
        case 'Q':
          path += '<a:quadBezTo>' + pt(s[1], s[2]) + pt(s[3], s[4]) + '</a:quadBezTo>';
          break;
        case 'Z':
          path += '<a:close/>';
          break;
        default:
          break;
      }
    }
    const xml =
      '<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l="l" t="t" r="r" b="b"/><a:pathLst>' +
      '<a:path w="' +
      Math.max(2, e(x1 - x0)) +
      '" h="' +
      Math.max(2, e(y1 - y0)) +
      '"' +
      (open ? ' fill="none"' : '') +
      '>' +
      path +
      '</a:path></a:pathLst></a:custGeom>';
    return { x: x0, y: y0, w: x1 - x0, h: y1 - y0, xml };
  }

  // The bounding box of a polygon that is an axis-aligned rectangle, else null.
  function axisRect(points) {
    let p = points.slice();
    const near = (a, b) => Math.abs(a - b) <= 0.01;
    if (p.length === 5 && near(p[4][0], p[0][0]) && near(p[4][1], p[0][1])) p = p.slice(0, 4);
    if (p.length !== 4) return null;
    const hund = (v) => Math.round(v * 100);
    if (new Set(p.map((q) => hund(q[0]))).size > 2 || new Set(p.map((q) => hund(q[1]))).size > 2) return null;
    for (let i = 0; i < 4; i++) {
      const a = p[i];
      const b = p[(i + 1) % 4];
      if (!near(a[0], b[0]) && !near(a[1], b[1])) return null;
    }
    const xs = p.map((q) => q[0]);
    const ys = p.map((q) => q[1]);
    const x = Math.min(...xs);
    const y = Math.min(...ys);
    return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
  }

  function pointsOf(el) {
    const out = [];
    for (const pair of (el.getAttribute('points') || '').trim().split(/\s+/)) {
      const xy = pair.split(',');
      if (xy.length !== 2) continue;
      const x = parseFloat(xy[0]);
      const y = parseFloat(xy[1]);
      if (isFinite(x) && isFinite(y)) out.push([x, y]);
    }
    return out;
  }

  /* ---------------------------------------------------------------- pictures */

  const RASTER_MAX = 2400;
  const SVG_MIN = 1000;

  // Any picture the browser can load, as PNG bytes at its natural size (at most 2400 px on its
  // larger side); null when it cannot be loaded. An SVG picture's size is only nominal (the page
  // builder wraps recoloured pictures in one of 100 by 100), so it is drawn at least 1000 px on its
  // larger side.
  async function rasterise(href) {
    try {
      const img = new Image();
      img.src = href;
      await img.decode();
      let w = img.naturalWidth || 1000;
      let h = img.naturalHeight || 1000;
      let big = Math.max(w, h);
      if (big < SVG_MIN && /^data:image\/svg/i.test(href)) {
        w = Math.max(1, Math.round((w * SVG_MIN) / big));
        h = Math.max(1, Math.round((h * SVG_MIN) / big));
        big = SVG_MIN;
      }
      if (big > RASTER_MAX) {
        w = Math.max(1, Math.round((w * RASTER_MAX) / big));
        h = Math.max(1, Math.round((h * RASTER_MAX) / big));
      }
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      canvas.getContext('2d').drawImage(img, 0, 0, w, h);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
      if (!blob) return null;
      return new Uint8Array(await blob.arrayBuffer());
    } catch (err) {
      return null;
    }
  }

  const DATA_RE = /^data:([^;,]*)((?:;[^;,]*)*?)(;base64)?,([\s\S]*)$/i;

  // A picture whose only changes are a transparent colour and a contrast keeps its own pixels, and
  // PowerPoint applies both itself (a:clrChange from the colour to the same colour fully
  // transparent, a:lum contrast in thousandths of a percent), where the user can change them
  // again: { href, xml } with the picture's own URL and the effects of its a:blip. null for any
  // other picture, recoloured or brightened ones included (those are baked).
  function blipEffects(href) {
    const Render = global.FolRender;
    const adj = Render && Render.pictureAdjustment ? Render.pictureAdjustment(href) : null;
    if (!adj || adj.toned) return null;
    let xml = '';
    if (adj.key) {
      const rgb = adj.key.slice(1).toUpperCase();
      xml +=
        '<a:clrChange><a:clrFrom><a:srgbClr val="' +
        rgb +
        '"/></a:clrFrom><a:clrTo><a:srgbClr val="' +
        rgb +
        '"><a:alpha val="0"/></a:srgbClr></a:clrTo></a:clrChange>';
    }
    const contrast = int(Math.max(-1, Math.min(1, adj.contrast)) * 100000);
    if (contrast) xml += '<a:lum contrast="' + contrast + '"/>';
    return { href: adj.href, xml };
  }

  // The a:blip of a picture on a slide, with its effects.
  function blipXml(st, href, name) {
    const effects = blipEffects(href);
    const head = '<a:blip r:embed="' + relFor(st, name) + '"';
    return effects && effects.xml ? head + '>' + effects.xml + '</a:blip>' : head + '/>';
  }

  // The pictures of one document, each stored once whatever the number of its uses, with their
  // natural sizes in points (when their header gives it).
  function Media() {
    const store = { byHref: new Map(), files: [], sizes: new Map(), add };
    async function add(href) {
      if (!href) return null;
      // A picture that PowerPoint changes itself is stored as it is, once with its other uses.
      const effects = blipEffects(href);
      if (effects) href = effects.href;
      if (store.byHref.has(href)) return store.byHref.get(href);
      const pending = load(href);
      store.byHref.set(href, pending);
      const name = await pending;
      store.byHref.set(href, name);
      return name;
    }
    async function load(href) {
      // A recoloured picture is an SVG picture with a filter: PowerPoint takes its pixels baked.
      const Pictures = global.FolExport && global.FolExport._pictures;
      if (Pictures) href = await Pictures.bakedUrl(href);
      const m = DATA_RE.exec(href);
      if (!m) return null;
      const type = m[1].toLowerCase();
      let bytes = null;
      let ext = 'png';
      if (m[3] && /png|jpeg|jpg|gif/.test(type)) {
        ext = type.includes('png') ? 'png' : type.includes('gif') ? 'gif' : 'jpeg';
        // Any white space in the address is no part of the picture.
        try {
          bytes = Bytes.base64ToBytes(m[4].replace(/\s+/g, ''));
        } catch (err) {
          bytes = null;
        }
      } else {
        bytes = await rasterise(href);
      }
      if (!bytes || !bytes.length) {
        console.warn('pptx: image skipped');
        return null;
      }
      const name = 'image' + (store.files.length + 1) + '.' + ext;
      store.files.push({ name, bytes, ext });
      const Render = global.FolRender;
      const size =
        Render && Render.pictureSize('image/' + ext, Bytes.bytesToBase64(bytes.subarray(0, 49152)));
      if (size) store.sizes.set(name, size);
      return name;
    }
    return store;
  }

  /* ---------------------------------------------------------------- shapes */

  // Per slide: relationship ids of its pictures and links ("rId1" is the layout) and the shape id
  // counter.
  function slideState(page, media) {
    return { page, media, rels: [], relOf: new Map(), id: 1, shadow: null, shapes: [], K: 1, screen: false };
  }

  function nextId(st) {
    st.id += 1;
    return st.id;
  }

  // The relationship id of a picture or a link on a slide, given at its first use there.
  function slideRel(st, key, entry) {
    let id = st.relOf.get(key);
    if (!id) {
      id = 'rId' + (st.rels.length + 2);
      st.relOf.set(key, id);
      st.rels.push(Object.assign({ id }, entry));
    }
    return id;
  }

  function relFor(st, name) {
    return slideRel(st, 'image:' + name, { name });
  }

  function linkRel(st, href) {
    return slideRel(st, 'link:' + href, { href });
  }

  function attr(el, name) {
    const v = el.getAttribute(name);
    return v === null ? undefined : v;
  }

  function numAttr(el, name) {
    return num(el.getAttribute(name), 0);
  }

  function hrefOf(el) {
    return el.getAttribute('href') || el.getAttribute('xlink:href') || el.getAttributeNS(XLINK, 'href') || '';
  }

  // The element that a fill such as url(#p3) refers to, within the page; null for a plain colour.
  function refTarget(st, fill) {
    const m = /^url\(\s*["']?#([^"')\s]+)["']?\s*\)$/.exec(String(fill).trim());
    if (!m) return undefined;
    return st.page.querySelector('[id="' + m[1].replace(/["\\]/g, '\\$&') + '"]');
  }

  function firstImage(pattern) {
    for (const el of pattern.getElementsByTagName('*')) if (el.localName === 'image') return el;
    return null;
  }

  // The crop of a picture stretched over its shape: the page builder places the whole picture
  // in the shape's box (0 to 1 on each side) at x, y, width, height, reaching beyond it on the
  // sides that are cut; in a pattern in user space (a turned picture, patternPlace) the box is
  // `unit`'s width and height instead. As PowerPoint's source rectangle: the part of the picture
  // cut off each side, in thousandths of a percent; '' when nothing is cut.
  function srcRect(img, unit) {
    const uw = unit ? unit.w : 1;
    const uh = unit ? unit.h : 1;
    const w = img ? num(img.getAttribute('width'), uw) / uw : 1;
    const h = img ? num(img.getAttribute('height'), uh) / uh : 1;
    if (!(w > 0 && h > 0)) return '';
    const x = numAttr(img, 'x') / uw;
    const y = numAttr(img, 'y') / uh;
    const l = int((-x / w) * 100000);
    const t = int((-y / h) * 100000);
    const r = int(((x + w - 1) / w) * 100000);
    const b = int(((y + h - 1) / h) * 100000);
    if (!l && !t && !r && !b) return '';
    return '<a:srcRect l="' + l + '" t="' + t + '" r="' + r + '" b="' + b + '"/>';
  }

  function stopsXml(grad) {
    let s = '';
    for (const stop of grad.children) {
      if (stop.localName !== 'stop') continue;
      const o = String(stop.getAttribute('offset') || '0').trim();
      let off = num(o, 0);
      if (o.endsWith('%')) off /= 100;
      off = Math.max(0, Math.min(1, off));
      const color = hex(stop.getAttribute('stop-color')) || '000000';
      s +=
        '<a:gs pos="' +
        int(off * 100000) +
        '">' +
        srgb(color, num(stop.getAttribute('stop-opacity'), 1)) +
        '</a:gs>';
    }
    return s;
  }

  async function fillXml(el, st) {
    const fill = attr(el, 'fill');
    if (fill === undefined || fill.trim() === 'none') return '<a:noFill/>';
    const target = refTarget(st, fill);
    if (target === undefined) return solid(fill, num(el.getAttribute('fill-opacity'), 1));
    if (!target) return '<a:noFill/>';
    const tag = target.localName;
    if (tag === 'pattern') {
      const img = firstImage(target);
      const name = img ? await st.media.add(hrefOf(img)) : null;
      if (!name) return '<a:noFill/>';
      // Tiles at their size, from the shape's corner; PowerPoint's tiles cannot turn, so a turned
      // picture fill is stretched over the shape.
      const place = patternPlace(target);
      const natural = st.media.sizes.get(name);
      const tile =
        place && !place.angle && natural
          ? '<a:tile tx="0" ty="0" sx="' +
            int((place.w / natural.w) * 100000) +
            '" sy="' +
            int((place.h / natural.h) * 100000) +
            '" flip="none" algn="tl"/>'
          : '<a:stretch><a:fillRect/></a:stretch>';
      return (
        '<a:blipFill dpi="0" rotWithShape="1">' +
        blipXml(st, hrefOf(img), name) +
        (tile.startsWith('<a:tile') ? '<a:srcRect/>' : srcRect(img, place) || '<a:srcRect/>') +
        tile +
        '</a:blipFill>'
      );
    }
    if (tag === 'linearGradient' || tag === 'radialGradient') {
      const stops = stopsXml(target);
      if (!stops) return '<a:noFill/>';
      if (tag === 'radialGradient') {
        return (
          '<a:gradFill rotWithShape="1"><a:gsLst>' +
          stops +
          '</a:gsLst><a:path path="circle">' +
          '<a:fillToRect l="50000" t="50000" r="50000" b="50000"/></a:path></a:gradFill>'
        );
      }
      const angle = rotation({ getAttribute: () => target.getAttribute('gradientTransform') });
      return (
        '<a:gradFill rotWithShape="1"><a:gsLst>' +
        stops +
        '</a:gsLst><a:lin ang="' +
        (int(angle * 60000) % 21600000) +
        '" scaled="0"/></a:gradFill>'
      );
    }
    return '<a:noFill/>';
  }

  function lineXml(el) {
    const stroke = attr(el, 'stroke');
    if (stroke === undefined || stroke.trim() === 'none') return '<a:ln><a:noFill/></a:ln>';
    const w = el.hasAttribute('stroke-width') ? numAttr(el, 'stroke-width') : 1;
    return (
      '<a:ln w="' +
      clamp(e(w), 0, LINE_MAX) +
      '">' +
      solid(stroke, num(el.getAttribute('stroke-opacity'), 1)) +
      (el.hasAttribute('stroke-dasharray') ? '<a:prstDash val="dash"/>' : '') +
      '</a:ln>'
    );
  }

  // The pending shadow is taken by the next shape written, and only by it.
  function takeShadow(st) {
    const s = st.shadow;
    st.shadow = null;
    if (!s) return '';
    const dist = Math.hypot(s.dx, s.dy);
    let dir = (Math.atan2(s.dy, s.dx) * 180) / Math.PI;
    if (dir < 0) dir += 360;
    return (
      '<a:effectLst><a:outerShdw blurRad="0" dist="' +
      e(dist) +
      '" dir="' +
      (int(dir * 60000) % 21600000) +
      '" algn="tl" rotWithShape="0">' +
      srgb(hex(s.color) || '808080', s.opacity) +
      '</a:outerShdw></a:effectLst>'
    );
  }

  function sp(st, word, place, geom, fill, line) {
    const id = nextId(st);
    return (
      '<p:sp><p:nvSpPr><p:cNvPr id="' +
      id +
      '" name="' +
      word +
      ' ' +
      id +
      '"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>' +
      '<p:spPr>' +
      place +
      geom +
      fill +
      line +
      takeShadow(st) +
      '</p:spPr></p:sp>'
    );
  }

  function pic(st, blip, place, crop) {
    const id = nextId(st);
    return (
      '<p:pic><p:nvPicPr><p:cNvPr id="' +
      id +
      '" name="Image ' +
      id +
      '"/><p:cNvPicPr><a:picLocks noChangeAspect="1"/>' +
      '</p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill>' +
      blip +
      (crop || '') +
      '<a:stretch><a:fillRect/></a:stretch>' +
      '</p:blipFill><p:spPr>' +
      place +
      prst('rect') +
      '</p:spPr></p:pic>'
    );
  }

  async function picture(st, href, x, y, w, h, rot) {
    const name = await st.media.add(href);
    if (!name) return '';
    return pic(st, blipXml(st, href, name), xfrm(x, y, w, h, rot));
  }

  // A polygon whose fill is a pattern holding a picture: that picture's element and the pattern,
  // or null.
  function patternPicture(st, el) {
    const fill = attr(el, 'fill');
    if (fill === undefined) return null;
    const target = refTarget(st, fill);
    if (!target || target.localName !== 'pattern') return null;
    const img = firstImage(target);
    return img ? { img, pattern: target } : null;
  }

  // Where a picture pattern in user space puts its picture, as the page builder writes it: tiles
  // of width x height from the origin given by patternTransform ("translate(x y)"), turned by
  // its "rotate(a cx cy)" when there is one; null for a picture stretched over the shape's box.
  function patternPlace(pattern) {
    if (pattern.getAttribute('patternUnits') !== 'userSpaceOnUse') return null;
    const t = pattern.getAttribute('patternTransform') || '';
    const n = '\\s*([-+\\d.e]+)';
    const rot = new RegExp('rotate\\(' + n + n + n + '\\s*\\)').exec(t);
    const move = new RegExp('translate\\(' + n + n + '\\s*\\)').exec(t);
    const place = {
      x: move ? num(move[1], 0) : 0,
      y: move ? num(move[2], 0) : 0,
      w: numAttr(pattern, 'width'),
      h: numAttr(pattern, 'height'),
      angle: rot ? num(rot[1], 0) : 0,
      cx: rot ? num(rot[2], 0) : 0,
      cy: rot ? num(rot[3], 0) : 0,
    };
    return place.w > 0 && place.h > 0 ? place : null;
  }

  // A turned picture fill whose one tile covers the shape's points: the picture as a picture
  // turned about its own centre, as xfrm turns it ({ x, y, w, h, angle }); null otherwise.
  function turnedPicture(place, points) {
    if (!place || !place.angle) return null;
    const t = (place.angle * Math.PI) / 180;
    const turn = ([x, y], s) => [
      place.cx + (x - place.cx) * Math.cos(s * t) - (y - place.cy) * Math.sin(s * t),
      place.cy + (x - place.cx) * Math.sin(s * t) + (y - place.cy) * Math.cos(s * t),
    ];
    const inside = points.every((p) => {
      const [x, y] = turn(p, -1);
      return (
        x > place.x - 0.5 && x < place.x + place.w + 0.5 && y > place.y - 0.5 && y < place.y + place.h + 0.5
      );
    });
    if (!inside) return null;
    const [cx, cy] = turn([place.x + place.w / 2, place.y + place.h / 2], 1);
    const angle = ((place.angle % 360) + 360) % 360;
    return { x: cx - place.w / 2, y: cy - place.h / 2, w: place.w, h: place.h, angle };
  }

  async function polyShape(st, el, closed) {
    const points = pointsOf(el);
    if (points.length < 2) return '';
    const box = closed ? axisRect(points) : null;
    if (box) {
      const stroke = attr(el, 'stroke');
      const fill = patternPicture(st, el);
      const place = fill && patternPlace(fill.pattern);
      // A picture that fills the rectangle is a picture; a turned one turns with it.
      const at = place ? turnedPicture(place, points) : box;
      const href = fill ? hrefOf(fill.img) : '';
      if (href && at && (stroke === undefined || stroke.trim() === 'none')) {
        const name = await st.media.add(href);
        if (name)
          return pic(
            st,
            blipXml(st, href, name),
            xfrm(at.x, at.y, at.w, at.h, at.angle || 0),
            srcRect(fill.img, place),
          );
      }
      return sp(
        st,
        'Rectangle',
        xfrm(box.x, box.y, box.w, box.h, 0),
        prst('rect'),
        await fillXml(el, st),
        lineXml(el),
      );
    }
    const segs = points.map((p, i) => [i ? 'L' : 'M', p[0], p[1]]);
    if (closed) segs.push(['Z']);
    const g = custGeom(segs, !closed);
    return sp(
      st,
      closed ? 'Forme' : 'Ligne',
      xfrm(g.x, g.y, g.w, g.h, 0),
      g.xml,
      closed ? await fillXml(el, st) : '<a:noFill/>',
      lineXml(el),
    );
  }

  // One element of the page as slide XML ('' for nothing).
  async function shape(el, st) {
    const tag = el.localName;
    switch (tag) {
      case 'rect': {
        if ((el.getAttribute('width') || '').trim() === '100%') return '';
        const w = numAttr(el, 'width');
        const h = numAttr(el, 'height');
        const rx = numAttr(el, 'rx');
        const geom =
          rx > 0 ? prst('roundRect', int(Math.min(50000, (rx / Math.min(w, h)) * 100000))) : prst('rect');
        return sp(
          st,
          'Rectangle',
          xfrm(numAttr(el, 'x'), numAttr(el, 'y'), w, h, rotation(el)),
          geom,
          await fillXml(el, st),
          lineXml(el),
        );
      }
      case 'ellipse': {
        const rx = numAttr(el, 'rx');
        const ry = numAttr(el, 'ry');
        return sp(
          st,
          'Ellipse',
          xfrm(numAttr(el, 'cx') - rx, numAttr(el, 'cy') - ry, 2 * rx, 2 * ry, rotation(el)),
          prst('ellipse'),
          await fillXml(el, st),
          lineXml(el),
        );
      }
      case 'polygon':
        return polyShape(st, el, true);
      case 'polyline':
        return polyShape(st, el, false);
      case 'path': {
        const d = el.getAttribute('d') || '';
        const segs = parsePath(d);
        const fill = attr(el, 'fill');
        const open = !segs.some((s) => s[0] === 'Z') && (fill === undefined || fill.trim() === 'none');
        const g = custGeom(segs, open);
        if (!g) return '';
        return sp(
          st,
          'Forme',
          xfrm(g.x, g.y, g.w, g.h, 0),
          g.xml,
          open ? '<a:noFill/>' : await fillXml(el, st),
          lineXml(el),
        );
      }
      case 'image':
        return picture(
          st,
          hrefOf(el),
          numAttr(el, 'x'),
          numAttr(el, 'y'),
          numAttr(el, 'width'),
          numAttr(el, 'height'),
          rotation(el),
        );
      case 'foreignObject':
        return frameXml(el, st);
      default:
        return '';
    }
  }

  // The renderer's shadow: a shifted, semi-transparent copy drawn just before its shape.
  function shadowOf(g) {
    const m = /translate\(\s*([-+]?[\d.eE+-]+)[\s,]+([-+]?[\d.eE+-]+)/.exec(
      g.getAttribute('transform') || '',
    );
    if (!m) return null;
    let opacity = parseFloat(g.getAttribute('opacity'));
    if (!isFinite(opacity) || opacity === 0) opacity = 1;
    const first = g.firstElementChild;
    let color = null;
    if (first) {
      const f = first.getAttribute('fill');
      color = f && f.trim() !== 'none' ? f : first.getAttribute('stroke');
    }
    return { dx: num(m[1], 0), dy: num(m[2], 0), opacity, color };
  }

  // A picture's alternative text (the page's aria-label on it) as the description of the shape
  // or picture that it became.
  function withDescription(xml, el) {
    const label = el.getAttribute('aria-label');
    if (!label || !label.trim()) return xml;
    return xml.replace(/(<p:cNvPr id="\d+" name="[^"]*")/, '$1 descr="' + esc(label) + '"');
  }

  async function walk(node, st) {
    for (const el of Array.from(node.children)) {
      const tag = el.localName;
      if (tag === 'defs') continue;
      if (tag === 'g') {
        if (/translate\(/.test(el.getAttribute('transform') || '') && el.hasAttribute('opacity')) {
          const s = shadowOf(el);
          if (s) {
            st.shadow = s;
            continue;
          }
        }
        await walk(el, st);
        continue;
      }
      const xml = await shape(el, st);
      if (xml) st.shapes.push(withDescription(xml, el));
      st.shadow = null;
    }
  }

  function viewBoxOf(svg) {
    const v = (svg.getAttribute('viewBox') || '')
      .trim()
      .split(/[\s,]+/)
      .map(Number);
    if (v.length === 4 && v.every(isFinite) && v[2] > 0 && v[3] > 0) return v;
    return [0, 0, 612, 792];
  }

  const EMPTY_GROUP =
    '<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>' +
    '<a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>';

  async function buildSlide(page, media) {
    const vb = viewBoxOf(page);
    const st = slideState(page, media);
    const screenW = page.getBoundingClientRect ? page.getBoundingClientRect().width : 0;
    st.screen = screenW > 0;
    st.K = st.screen ? vb[2] / screenW : 1;
    await walk(page, st);
    const xml =
      XML_HEAD +
      '<p:sld' +
      NS +
      '><p:cSld><p:spTree>' +
      EMPTY_GROUP +
      st.shapes.join('') +
      '</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>';
    const relXml = rels(
      [{ id: 'rId1', type: 'slideLayout', target: '../slideLayouts/slideLayout1.xml' }].concat(
        st.rels.map((r) =>
          r.href
            ? { id: r.id, type: 'hyperlink', target: r.href, external: true }
            : { id: r.id, type: 'image', target: '../media/' + r.name },
        ),
      ),
    );
    return { xml, relXml, w: vb[2], h: vb[3] };
  }

  /* ---------------------------------------------------------------- text boxes */

  // The Office font that each document family is metric-compatible with (families.js).
  const OFFICE_FONT = Object.fromEntries(Families.FAMILIES.map((f) => [f.key, f.office]));
  const DEF = {
    size: 10,
    font: 'fv-sans',
    name: '',
    color: '#000000',
    weight: '',
    style: '',
    deco: '',
    transform: '',
    variant: '',
    valign: '',
    spacing: 0,
  };

  function officeFont(family) {
    const m = /fv-(?!doc[0-9])(\w+)/.exec(family || '');
    if (!m) return null;
    return OFFICE_FONT[m[1]] || 'Arial';
  }

  // The font name that a run is written in: the document's own, as it is, wherever it can name a
  // real font. PowerPoint shows that font where the user has it and picks its own substitute
  // where not, as for any presentation, so an edited slide looks like the document on a machine
  // that has the document's fonts. The Office font of the family that draws the run stands in
  // where the document names none, where the name is one of our own families ("fv-…"), where it
  // is a symbol font (its characters were turned into the Unicode ones they show, which the
  // symbol font does not hold), or where it cannot be a font name (longer than the 31 characters
  // that Windows takes, or holding control characters).
  function documentFont(name) {
    const n = String(name || '').trim();
    if (!n || n.length > 31 || /[\u0000-\u001f\u007f]/.test(n) || /^fv-/i.test(n)) return null;
    return Symbols.tableOf(n) ? null : n;
  }

  // The scripts that PowerPoint sets in a run's East Asian (ea) or complex (cs) font, or in its
  // Latin font with a language of their own: the first that a run's text holds gives the run its
  // language, and, for ea and cs, the Office font of the family that draws it, the run's own
  // family where that is the script's (a "TH Sarabun New" span) or the script family. Urdu and
  // Persian are told from Arabic by their own letters. Other text keeps the document language.
  // The fourth field, or else the language, is the script that a run is cut by (scriptParts).
  const SCRIPTS = [
    [/[\u0E00-\u0E7F]/, 'cs', 'th-TH', 'thai'],
    [/[\u0E80-\u0EFF]/, 'cs', 'lo-LA', 'lao'],
    [/[\u0679\u0688\u0691\u06BA\u06BE\u06C1\u06D2]/, 'cs', 'ur-PK', 'arabic'],
    [/[\u067E\u0686\u0698\u06AF\u06A9\u06CC]/, 'cs', 'fa-IR', 'arabic'],
    [/[\u0600-\u06FF\u0750-\u077F\u08A0-\u08FF]/, 'cs', 'ar-SA', 'arabic'],
    [/[\u0590-\u05FF]/, 'cs', 'he-IL', 'hebrew'],
    [/[\u0900-\u097F]/, 'cs', 'hi-IN', 'devanagari'],
    [/[\u0980-\u09FF]/, 'cs', 'bn-IN', 'bengali'],
    [/[\u0B80-\u0BFF]/, 'cs', 'ta-IN', 'tamil'],
    [/[\u3040-\u30FF\u31F0-\u31FF]/, 'ea', 'ja-JP', 'cjk'],
    [/[\u1100-\u11FF\u3130-\u318F\uAC00-\uD7AF]/, 'ea', 'ko-KR', 'cjk'],
    [/[\u3000-\u303F\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF\uFF00-\uFFEF]/, 'ea', 'zh-CN', 'cjk'],
    [/[\u0530-\u058F]/, null, 'hy-AM'],
    [/[\u10A0-\u10FF]/, null, 'ka-GE'],
    [/[\u0370-\u03FF\u1F00-\u1FFF]/, null, 'el-GR'],
    [/[\u0400-\u04FF]/, null, 'ru-RU'],
  ];
  // The East Asian font that PowerPoint offers for each language: one face serves all three here.
  const EA_FONT = { 'ja-JP': 'MS Gothic', 'ko-KR': 'Malgun Gothic', 'zh-CN': 'SimSun' };

  function scriptOf(text) {
    const hit = SCRIPTS.find(([re]) => re.test(text || ''));
    return hit ? { slot: hit[1], lang: hit[2], fam: hit[3] } : null;
  }

  // The script of one character: that of its SCRIPTS entry, 'latin' for the other letters, or
  // null for what belongs to no script (spaces, digits, punctuation, marks).
  function charScript(ch) {
    const hit = SCRIPTS.find(([re]) => re.test(ch));
    if (hit) return hit[3] || hit[2];
    return /\p{L}/u.test(ch) ? 'latin' : null;
  }

  // A run's text cut where its script changes, so that each part carries its own language (a
  // Latin word beside a Thai one stays in the document language, and spell-checks as such).
  // What belongs to no script stays with the part before it, or the first part; parts of one
  // language are one (Urdu's own letters among the common Arabic ones, kana among kanji).
  function scriptParts(text) {
    text = String(text);
    if (/^[\u0000-\u024f]*$/.test(text)) return [text];
    const parts = [];
    let part = null;
    for (const ch of text) {
      const script = charScript(ch);
      if (part && script && part.script && script !== part.script) part = null;
      if (!part) {
        part = { text: '', script: null };
        parts.push(part);
      }
      if (script && !part.script) part.script = script;
      part.text += ch;
    }
    const out = [];
    for (const p of parts) {
      const s = scriptOf(p.text);
      const lang = s ? s.lang : LANG;
      const prev = out[out.length - 1];
      if (prev && prev.lang === lang) prev.text += p.text;
      else out.push({ text: p.text, lang });
    }
    return out.map((p) => p.text);
  }

  // The style of an element: a copy of its parent's, with the element's own inline style applied.
  function styleOf(el, base) {
    const s = Object.assign({}, base);
    const cs = el.style;
    if (!cs) return s;
    let size = parseFloat(cs.fontSize);
    // A raised or lowered span without a size of its own is set at a share of its parent's.
    if (/%$/.test(cs.fontSize || '')) size = (s.size * size) / 100;
    if (isFinite(size)) s.size = size;
    if (cs.fontFamily) {
      s.font = cs.fontFamily;
      s.name = (el.getAttribute && el.getAttribute('data-font')) || '';
    }
    // Links are written "color:inherit": only a colour that names one replaces the parent's.
    if (cs.color && cs.color.trim() !== 'transparent' && hex(cs.color)) s.color = cs.color;
    if (cs.fontWeight) s.weight = cs.fontWeight;
    if (cs.fontStyle) s.style = cs.fontStyle;
    const deco = cs.textDecoration || cs.textDecorationLine;
    if (deco)
      s.deco =
        deco +
        (cs.textDecorationStyle && !deco.includes(cs.textDecorationStyle)
          ? ' ' + cs.textDecorationStyle
          : '');
    if (cs.textTransform) s.transform = cs.textTransform;
    if (cs.fontVariant) s.variant = cs.fontVariant;
    if (cs.letterSpacing) s.spacing = num(cs.letterSpacing, 0);
    if (cs.verticalAlign) s.valign = cs.verticalAlign;
    // Links stay links, for the addresses that a presentation can open.
    if (el.localName === 'a' && /^(https?:|mailto:)/i.test(el.getAttribute('href') || ''))
      s.link = el.getAttribute('href');
    return s;
  }

  // The page builder draws double, wavy, dotted and dashed underlines as such.
  function underline(deco) {
    const m = /\b(double|wavy|dotted|dashed)\b/i.exec(deco);
    return m ? { double: 'dbl', wavy: 'wavy', dotted: 'dotted', dashed: 'dash' }[m[1].toLowerCase()] : 'sng';
  }

  // The raise of a span as PowerPoint's baseline, in thousandths of a percent of the run's size:
  // the page builder raises a span by a length ("vertical-align:10px" on a 13.4 px span, or in em
  // of the span's own size).
  function baseline(s) {
    const v = String(s.valign || '').trim();
    const n = parseFloat(v);
    if (!isFinite(n) || !n) return 0;
    const frac = /em$/.test(v) ? n : /px$/.test(v) && s.size > 0 ? n / s.size : 0;
    return clamp(int(frac * 100000), -400000, 400000);
  }

  function rPr(s, zoom, tag, linkId, text) {
    const sz = Math.max(100, Math.min(400000, int(s.size * zoom * 100)));
    const script = scriptOf(text);
    let a = ' lang="' + (script ? script.lang : LANG) + '" sz="' + sz + '"';
    const w = String(s.weight).toLowerCase();
    if (w.includes('bold') || /^(600|700|800|900)$/.test(w.trim())) a += ' b="1"';
    if (/italic|oblique/i.test(s.style)) a += ' i="1"';
    if (/underline/i.test(s.deco)) a += ' u="' + underline(s.deco) + '"';
    if (/line-through/i.test(s.deco)) a += ' strike="sngStrike"';
    if (String(s.transform).trim() === 'uppercase') a += ' cap="all"';
    else if (/small-caps/i.test(s.variant)) a += ' cap="small"';
    if (s.spacing) a += ' spc="' + clamp(int(s.spacing * zoom * 100), -400000, 400000) + '"';
    const shift = baseline(s);
    if (shift) a += ' baseline="' + shift + '"';
    a += ' dirty="0"';
    // The run's font in every slot; a script's own slot keeps it where the run's family is that
    // script's (a "TH Sarabun New" span), else takes the font of the family that draws the script.
    const face = esc(documentFont(s.name) || officeFont(s.font) || 'Arial');
    let fonts = '<a:latin typeface="' + face + '"/><a:cs typeface="' + face + '"/>';
    if (script && script.slot) {
      const own = /fv-(?!doc[0-9])(\w+)/.exec(s.font || '');
      const mine = own && own[1] === script.fam;
      if (script.slot === 'cs')
        fonts =
          '<a:latin typeface="' +
          face +
          '"/><a:cs typeface="' +
          (mine ? face : esc(OFFICE_FONT[script.fam])) +
          '"/>';
      else
        fonts =
          '<a:latin typeface="' +
          face +
          '"/><a:ea typeface="' +
          (mine ? face : esc(EA_FONT[script.lang])) +
          '"/><a:cs typeface="' +
          face +
          '"/>';
    }
    const t = tag || 'a:rPr';
    return (
      '<' +
      t +
      a +
      '>' +
      solid(s.color) +
      fonts +
      (linkId ? '<a:hlinkClick r:id="' + linkId + '"/>' : '') +
      '</' +
      t +
      '>'
    );
  }

  const EMPTY_PARA = '<a:p><a:endParaRPr lang="' + LANG + '" sz="1000" dirty="0"/></a:p>';

  // The client rectangle of a paragraph's first non-white-space character, or null.
  function firstTextRect(p) {
    const doc = p.ownerDocument;
    const walker = doc.createTreeWalker(p, 4 /* NodeFilter.SHOW_TEXT */);
    const range = doc.createRange();
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (insideWrap(node, p)) continue;
      const i = node.data.search(/\S/);
      if (i < 0) continue;
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const rects = range.getClientRects();
      if (rects.length) return rects[0];
      const r = range.getBoundingClientRect();
      if (r.width || r.height) return r;
    }
    return null;
  }

  function insideWrap(node, stop) {
    for (let el = node.parentElement; el && el !== stop; el = el.parentElement) {
      if (el.classList && el.classList.contains('fol-wrap')) return true;
    }
    return false;
  }

  function charRect(range, node, i) {
    range.setStart(node, i);
    range.setEnd(node, i + 1);
    const rects = range.getClientRects();
    return rects.length ? rects[0] : null;
  }

  // Left and right margins that the obstacles beside a line take, from a character's rectangle
  // and the height of its line (points). The browser shortens every line box that a float
  // overlaps at all, so the line's whole box counts, centred on the character, not only its middle:
  // with generous line spacing a line beside a picture can have its middle above it.
  function bandAt(ctx, rect, lineH) {
    const mid = ((rect.top + rect.bottom) / 2 - ctx.top) * ctx.K;
    const half = Math.max(lineH || 0, rect.height * ctx.K) / 2;
    let L = 0;
    let R = 0;
    // Lines below a full-width obstacle are a band of their own, so that a paragraph that the
    // obstacle parts is cut there and its lines below start under it, not behind it.
    let below = 0;
    for (const o of ctx.obstacles) {
      if (o.full && o.y1 <= mid) below++;
      if (o.full || Math.min(o.y1, mid + half) - Math.max(o.y0, mid - half) <= 0.5) continue;
      if (o.x0 <= 0.5) L = Math.max(L, o.x1);
      else R = Math.max(R, ctx.cw - o.x0);
    }
    return { L, R, key: Math.round(L) + '|' + Math.round(R) + '|' + below };
  }

  // PowerPoint's single line spacing, per unit of the font's size.
  const SINGLE_LINE = 1.2;

  function spacingXml(v) {
    return '<a:spcPts val="' + clamp(int(v * 100), 0, 158400) + '"/>';
  }

  // The numbering schemes of PowerPoint for a number format and its prefix and suffix.
  const AUTONUM = { 1: 'arabic', a: 'alphaLc', A: 'alphaUc', i: 'romanLc', I: 'romanUc' };

  function autoNumScheme(format, fix) {
    const [prefix, suffix] = String(fix || '|.').split('|');
    const base = AUTONUM[format] || 'arabic';
    if (suffix === ')') return base + (prefix === '(' ? 'ParenBoth' : 'ParenR');
    if (suffix === '' && base === 'arabic') return 'arabicPlain';
    return base + 'Period';
  }

  // A list paragraph's bullet or number (the page builder's label, data-bullet or data-num on the
  // paragraph) as PowerPoint's own: a:buChar in the label's font, or a:buAutoNum, which counts on
  // by itself over consecutive paragraphs of the box and is told where to start otherwise.
  // `list` remembers the box's previous numbered paragraph.
  function bulletXml(p, labelStyle, list) {
    const d = p.dataset || {};
    if (d.bullet) {
      const face = esc(officeFont(labelStyle && labelStyle.font) || 'Arial');
      return '<a:buFont typeface="' + face + '"/><a:buChar char="' + esc(Array.from(d.bullet)[0]) + '"/>';
    }
    const n = parseInt(d.num, 10);
    if (!(n >= 0) || !AUTONUM[d.numFormat]) return '<a:buNone/>';
    const scheme = autoNumScheme(d.numFormat, d.numFix);
    const prev = list ? list.prev : null;
    const counted = prev ? prev.scheme === scheme && prev.n === n - 1 : n === 1;
    if (list) list.prev = { scheme, n };
    return '<a:buAutoNum type="' + scheme + '"' + (counted ? '' : ' startAt="' + Math.max(1, n) + '"') + '/>';
  }

  // The paragraph's tab stops (data-tabs, points from the text area's left edge) as a:tabLst.
  function tabsXml(p, zoom) {
    const text = ((p.dataset && p.dataset.tabs) || '').trim();
    const stops = text
      ? text
          .split(/\s+/)
          .map(Number)
          .filter((v) => v >= 0 && isFinite(v))
      : [];
    if (!stops.length) return '';
    return (
      '<a:tabLst>' +
      stops.map((v) => '<a:tab pos="' + clamp(e(v * zoom), 0, MARGIN_MAX) + '" algn="l"/>').join('') +
      '</a:tabLst>'
    );
  }

  // One HTML paragraph as one or more PowerPoint paragraphs: lines that run beside an obstacle are
  // cut into a paragraph of their own, with the obstacle's margin.
  function paragraph(p, zoom, ctx, linkRelOf, list, written) {
    const pstyle = styleOf(p, DEF);
    const segs = [];
    let seg = null;
    let last = pstyle;
    let largest = 0;
    const range = ctx ? p.ownerDocument.createRange() : null;

    const open = (band) => {
      seg = { band, items: [], top: null, bottom: null };
      segs.push(seg);
    };
    const addText = (text, style, rect, lineH) => {
      if (!text) return;
      if (/\S/.test(text)) largest = Math.max(largest, style.size * zoom);
      last = style;
      const band = ctx && rect ? bandAt(ctx, rect, lineH) : null;
      if (!seg) open(band);
      else if (band && seg.band && band.key !== seg.band.key) open(band);
      else if (band && !seg.band) seg.band = band;
      if (rect) {
        const top = (rect.top - ctx.top) * ctx.K;
        if (seg.top === null) seg.top = top;
        seg.bottom = (rect.bottom - ctx.top) * ctx.K;
      }
      const prev = seg.items[seg.items.length - 1];
      if (prev && prev.text !== undefined && prev.style === style) prev.text += text;
      else seg.items.push({ style, text });
    };
    const addBreak = (style) => {
      last = style;
      if (!seg) open(null);
      seg.items.push({ style, br: true });
    };
    const textNode = (node, style) => {
      let lineH;
      const lines = node.data.split('\n');
      let offset = 0;
      lines.forEach((line, i) => {
        if (i > 0) addBreak(style);
        if (!ctx) addText(line, style, null);
        else {
          if (lineH === undefined) lineH = num(getComputedStyle(node.parentElement).lineHeight, 0) * zoom;
          const re = /\S+\s*|\s+/g;
          let m;
          while ((m = re.exec(line))) {
            const lead = m[0].search(/\S/);
            const rect = lead < 0 ? null : charRect(range, node, offset + m.index + lead);
            addText(m[0], style, rect, lineH);
          }
        }
        offset += line.length + 1;
      });
    };
    let labelStyle = null;
    const visit = (el, style) => {
      for (const child of Array.from(el.childNodes)) {
        if (child.nodeType === 3) textNode(child, style);
        else if (child.nodeType === 1) {
          if (child.classList.contains('fol-wrap')) continue;
          // The list label becomes the paragraph's bullet, not text.
          if (child.classList.contains('fol-bullet')) {
            labelStyle = styleOf(child, style);
            continue;
          }
          if (child.localName === 'br') addBreak(style);
          else visit(child, styleOf(child, style));
        }
      }
    };
    visit(p, pstyle);
    if (!segs.length) open(null);

    const cs = p.style;
    const algn = { center: 'ctr', right: 'r', justify: 'just', left: 'l' }[cs.textAlign] || 'l';
    const marL = num(cs.marginLeft, 0) * zoom;
    const marR = num(cs.marginRight, 0) * zoom;
    const indent = num(cs.textIndent, 0) * zoom;
    const mt = num(cs.marginTop, 0) * zoom;
    const mb = num(cs.marginBottom, 0) * zoom;
    let lnSpc = '';
    const lh = (cs.lineHeight || '').trim();
    if (/^[\d.]+px$/.test(lh)) {
      let v = parseFloat(lh) * zoom;
      const K = ctx ? ctx.K : paragraphK(p);
      if (K) {
        const h = p.getBoundingClientRect().height * K;
        if (h < 1.5 * Math.max(v, largest)) v = Math.max(v, Math.min(h, largest));
      }
      lnSpc = '<a:lnSpc>' + spacingXml(v) + '</a:lnSpc>';
    } else if (/^[\d.]+$/.test(lh)) {
      // The page sets lines a factor of their size apart; PowerPoint's single spacing (and
      // LibreOffice's reading of it) is 1.2 times the size, so the factor is written as a share
      // of that. An empty paragraph is as tall as on the page.
      const K = ctx ? ctx.K : paragraphK(p);
      if (!largest && K)
        lnSpc = '<a:lnSpc>' + spacingXml(p.getBoundingClientRect().height * K) + '</a:lnSpc>';
      else
        lnSpc =
          '<a:lnSpc><a:spcPct val="' +
          clamp(int((parseFloat(lh) / SINGLE_LINE) * 100000), 0, 13200000) +
          '"/></a:lnSpc>';
    }
    const end = rPr(last, zoom, 'a:endParaRPr');
    // Only where the label is drawn: not on an empty paragraph, nor on the part of a paragraph
    // that the layout pass moved on into the next frame of a chain.
    const bullet = labelStyle ? bulletXml(p, labelStyle, list) : '<a:buNone/>';
    const tabs = tabsXml(p, zoom);

    return segs.map((s, i) => {
      const band = s.band || { L: 0, R: 0 };
      let a = '';
      const left = clamp(e(marL + band.L), 0, MARGIN_MAX);
      const right = clamp(e(marR + band.R), 0, MARGIN_MAX);
      const ind = clamp(e(indent), -MARGIN_MAX, MARGIN_MAX);
      // A margin is written when it is set, and also as 0 after a paragraph of the box that set
      // it: LibreOffice carries a margin over to the next paragraph that names none.
      if (left || written.left) a += ' marL="' + left + '"';
      if (right || written.right) a += ' marR="' + right + '"';
      written.left = left;
      written.right = right;
      if (i === 0 && ind) a += ' indent="' + ind + '"';
      a += ' algn="' + algn + '"';
      let before = i === 0 ? mt : 0;
      if (i > 0 && ctx) {
        const prev = segs[i - 1];
        if (
          s.top !== null &&
          prev.bottom !== null &&
          ctx.obstacles.some((o) => o.full && o.y1 > prev.bottom && o.y0 < s.top)
        )
          before = Math.max(0, s.top - prev.bottom);
      }
      const after = i === segs.length - 1 ? mb : 0;
      const ppr =
        '<a:pPr' +
        a +
        '>' +
        lnSpc +
        '<a:spcBef>' +
        spacingXml(before) +
        '</a:spcBef><a:spcAft>' +
        spacingXml(after) +
        '</a:spcAft>' +
        (i === 0 ? bullet : '<a:buNone/>') +
        tabs +
        '</a:pPr>';
      const runs = s.items
        .map((it) =>
          it.br
            ? '<a:br>' + rPr(it.style, zoom) + '</a:br>'
            : scriptParts(it.text)
                .map(
                  (part) =>
                    '<a:r>' +
                    rPr(
                      it.style,
                      zoom,
                      'a:rPr',
                      it.style.link && linkRelOf ? linkRelOf(it.style.link) : null,
                      part,
                    ) +
                    '<a:t>' +
                    esc(part) +
                    '</a:t></a:r>',
                )
                .join(''),
        )
        .join('');
      return '<a:p>' + ppr + runs + end + '</a:p>';
    });
  }

  // Points per screen pixel of the page that holds an element; 0 when the page is not displayed.
  function paragraphK(el) {
    const svg = el.closest && el.closest('svg');
    if (!svg) return 0;
    const w = svg.getBoundingClientRect().width;
    return w > 0 ? viewBoxOf(svg)[2] / w : 0;
  }

  // Four paddings (top, right, bottom, left) from a CSS shorthand.
  function padding4(text) {
    const v = String(text || '')
      .trim()
      .split(/\s+/)
      .filter((t) => t)
      .map((t) => num(t, 0));
    if (!v.length) return [0, 0, 0, 0];
    if (v.length === 1) return [v[0], v[0], v[0], v[0]];
    if (v.length === 2) return [v[0], v[1], v[0], v[1]];
    if (v.length === 3) return [v[0], v[1], v[2], v[1]];
    return v.slice(0, 4);
  }

  function frameParts(fo) {
    const outer = fo.firstElementChild;
    const content = outer && (outer.classList.contains('fol-tf') ? outer : outer.querySelector('.fol-tf'));
    return content ? { outer, content } : null;
  }

  function frameXml(fo, st) {
    const parts = frameParts(fo);
    if (!parts) return '';
    const table = Array.from(parts.content.children).find((c) => c.localName === 'table');
    return table ? tableXml(fo, parts, table, st) : textBox(fo, st);
  }

  /* ---------------------------------------------------------------- WordArt and vertical text */

  // The text warps that PowerPoint knows (ST_TextShapeType); the page builder names a WordArt
  // frame's warp in data-wordart.
  const WARPS = new Set(
    (
      'textPlain textStop textTriangle textTriangleInverted textChevron textChevronInverted ' +
      'textRingInside textRingOutside textArchUp textArchDown textCircle textButton textArchUpPour ' +
      'textArchDownPour textCirclePour textButtonPour textCurveUp textCurveDown textCanUp textCanDown ' +
      'textWave1 textWave2 textDoubleWave1 textWave4 textInflate textDeflate textInflateBottom ' +
      'textDeflateBottom textInflateTop textDeflateTop textDeflateInflate textDeflateInflateDeflate ' +
      'textFadeRight textFadeLeft textFadeUp textFadeDown textSlantUp textSlantDown textCascadeUp ' +
      'textCascadeDown'
    ).split(' '),
  );

  // The warp of a WordArt frame and the outline of its letters, as PowerPoint writes them; the
  // warp stretches the text over the box as the page does.
  function wordArtOf(content) {
    const name = content.getAttribute('data-wordart');
    if (!WARPS.has(name)) return null;
    const width = num(content.style.webkitTextStrokeWidth, 0);
    const color = content.style.webkitTextStrokeColor;
    return {
      warp: '<a:prstTxWarp prst="' + name + '"><a:avLst/></a:prstTxWarp>',
      line: width > 0 && hex(color) ? '<a:ln w="' + e(width) + '">' + solid(color) + '</a:ln>' : '',
    };
  }

  // The page builder lays vertical text out across a box turned a quarter (clockwise for
  // "tb-rl", counter-clockwise for "bt-lr"); PowerPoint turns the text inside the box instead.
  // The box, its turn and its paddings (top, right, bottom, left) as the document gives them.
  const VERT = { 'tb-rl': { turn: 90, vert: 'vert' }, 'bt-lr': { turn: 270, vert: 'vert270' } };

  function unturned(fo, content, rot, pad) {
    const v = VERT[content.getAttribute('data-writing-mode')];
    const x = numAttr(fo, 'x');
    const y = numAttr(fo, 'y');
    const w = numAttr(fo, 'width');
    const h = numAttr(fo, 'height');
    if (!v) return { x, y, w, h, rot, pad, vert: '' };
    const [t, r, b, l] = pad;
    return {
      x: x + (w - h) / 2,
      y: y + (h - w) / 2,
      w: h,
      h: w,
      rot: (rot - v.turn + 360) % 360,
      pad: v.turn === 90 ? [l, t, r, b] : [r, b, l, t],
      vert: ' vert="' + v.vert + '"',
    };
  }

  function textBox(fo, st) {
    const parts = frameParts(fo);
    if (!parts) return '';
    const { outer, content } = parts;
    const rot = rotation(fo);
    const zoom = num(content.style.zoom, 1) || 1;
    const pad = padding4(outer.style.padding);
    const anchor = { center: 'ctr', 'flex-end': 'b' }[outer.style.justifyContent] || 't';
    const cols = parseInt(content.style.columnCount, 10) || 1;
    const gap = num(content.style.columnGap, 0);
    const measure = !rot && st.screen;
    const K = st.K;
    let ctx = null;
    let visibleBottom = Infinity;
    let orect = null;
    if (measure) {
      orect = outer.getBoundingClientRect();
      const crect = content.getBoundingClientRect();
      visibleBottom = orect.bottom - pad[2] / K;
      if (cols === 1) {
        const obstacles = [];
        for (const w of content.children) {
          if (!w.classList.contains('fol-wrap')) continue;
          const r = w.getBoundingClientRect();
          if (r.width < 0.5 || r.height < 0.5) continue;
          obstacles.push({
            x0: (r.left - crect.left) * K,
            x1: (r.right - crect.left) * K,
            y0: (r.top - crect.top) * K,
            y1: (r.bottom - crect.top) * K,
            full: r.width >= 0.7 * crect.width,
          });
        }
        if (obstacles.length) ctx = { obstacles, cw: crect.width * K, top: crect.top, K };
      }
    }
    const paras = Array.from(content.children).filter((c) => c.localName === 'p');
    const out = [];
    const list = { prev: null };
    const written = { left: 0, right: 0 }; // the margins of the box's last paragraph
    let firstTop = null;
    for (const p of paras) {
      let first = null;
      if (measure) {
        first = firstTextRect(p);
        if (anchor === 't') {
          const pr = p.getBoundingClientRect();
          const lineH = first ? Math.min(pr.height, first.height) : pr.height;
          if (pr.top + lineH / 2 > visibleBottom) break;
        }
        // Paragraphs before the first character (empty ones) are written as paragraphs of
        // their own: the room they take is not part of the inset.
        if (firstTop === null && first)
          firstTop = first.top - (p.getBoundingClientRect().top - paras[0].getBoundingClientRect().top);
      }
      if (!p.dataset.num) list.prev = null;
      for (const x of paragraph(p, zoom, ctx, (href) => linkRel(st, href), list, written)) out.push(x);
    }
    let tIns = pad[0];
    if (measure && anchor === 't' && firstTop !== null) {
      const mt = paras.length ? num(paras[0].style.marginTop, 0) * zoom : 0;
      const dist = (firstTop - orect.top) * K - mt;
      if (dist > pad[0] + 2) tIns = dist;
    }
    const art = wordArtOf(content);
    const box = unturned(fo, content, rot, pad);
    const ins = box.vert ? box.pad : [tIns, pad[1], pad[2], pad[3]];
    const body =
      '<a:bodyPr wrap="' +
      (art ? 'none' : 'square') +
      '" lIns="' +
      e(ins[3]) +
      '" tIns="' +
      e(ins[0]) +
      '" rIns="' +
      e(ins[1]) +
      '" bIns="' +
      e(ins[2]) +
      '" anchor="' +
      anchor +
      '" rtlCol="0"' +
      box.vert +
      (cols > 1 ? ' numCol="' + Math.min(16, cols) + '" spcCol="' + Math.max(0, e(gap * zoom)) + '"' : '') +
      '>' +
      (art ? art.warp : '') +
      '<a:noAutofit/></a:bodyPr>';
    if (art && art.line)
      for (let i = 0; i < out.length; i++) out[i] = out[i].replace(/<a:rPr[^>]*>/g, (m) => m + art.line);
    const id = nextId(st);
    return (
      '<p:sp><p:nvSpPr><p:cNvPr id="' +
      id +
      '" name="Texte ' +
      id +
      '"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>' +
      '<p:spPr>' +
      xfrm(box.x, box.y, box.w, box.h, box.rot) +
      prst('rect') +
      '<a:noFill/></p:spPr><p:txBody>' +
      body +
      '<a:lstStyle/>' +
      (out.length ? out.join('') : EMPTY_PARA) +
      '</p:txBody></p:sp>'
    );
  }

  /* ---------------------------------------------------------------- tables */

  // A cell border as a line: its width, colour and dash, or no line.
  function borderXml(tag, cs, side) {
    const style = cs['border' + side + 'Style'];
    const width = num(cs['border' + side + 'Width'], 0);
    const color = hex(cs['border' + side + 'Color']);
    if (!style || style === 'none' || style === 'hidden' || width <= 0 || !color)
      return '<' + tag + ' w="0"><a:noFill/></' + tag + '>';
    const dash = /dash|dot/.test(style) ? '<a:prstDash val="dash"/>' : '';
    return (
      '<' +
      tag +
      ' w="' +
      Math.max(1, e(width)) +
      '"><a:solidFill>' +
      srgb(color, 1) +
      '</a:solidFill>' +
      dash +
      '</' +
      tag +
      '>'
    );
  }

  // The grid of an HTML table: each cell at its row and column, and which slots its spans cover.
  function tableGrid(table) {
    const rows = Array.from(table.rows || []);
    const taken = [];
    const cells = [];
    let ncols = 0;
    rows.forEach((tr, r) => {
      taken[r] = taken[r] || [];
      let c = 0;
      for (const td of Array.from(tr.cells)) {
        while (taken[r][c]) c++;
        const cs = Math.max(1, td.colSpan || 1);
        const rs = Math.max(1, Math.min(td.rowSpan || 1, rows.length - r));
        const cell = { td, r, c, cs, rs };
        cells.push(cell);
        for (let i = r; i < r + rs; i++) {
          taken[i] = taken[i] || [];
          for (let j = c; j < c + cs; j++) taken[i][j] = cell;
        }
        c += cs;
        ncols = Math.max(ncols, c);
      }
    });
    return { rows, taken, cells, ncols };
  }

  function tableXml(fo, parts, table, st) {
    const { content } = parts;
    const zoom = num(content.style.zoom, 1) || 1;
    const grid = tableGrid(table);
    if (!grid.rows.length || !grid.ncols) return textBox(fo, st);
    const K = st.K;
    const measure = st.screen && !rotation(fo);
    // Column widths from the column elements, else measured on the first cell that spans that
    // column alone, else an equal share of what the frame's width leaves.
    const colEls = Array.from(table.querySelectorAll('col'));
    const widths = [];
    for (let j = 0; j < grid.ncols; j++) {
      let w = colEls[j] ? num(colEls[j].style.width, 0) * zoom : 0;
      if (!w && measure) {
        const cell = grid.cells.find((c) => c.c === j && c.cs === 1);
        if (cell) w = cell.td.getBoundingClientRect().width * K;
      }
      widths.push(w);
    }
    const known = widths.filter((w) => w > 0);
    const rest = numAttr(fo, 'width') - known.reduce((a, b) => a + b, 0);
    const missing = widths.length - known.length;
    for (let j = 0; j < widths.length; j++)
      if (!(widths[j] > 0)) widths[j] = Math.max(1, missing ? rest / missing : 1);
    const heights = grid.rows.map((tr) => {
      const h = measure ? tr.getBoundingClientRect().height * K : num(tr.style.height, 0) * zoom;
      return h > 0 ? h : 1;
    });
    const tw = widths.reduce((a, b) => a + b, 0);
    const th = heights.reduce((a, b) => a + b, 0);
    let rowsXml = '';
    grid.rows.forEach((tr, r) => {
      let row = '';
      for (let j = 0; j < grid.ncols; j++) {
        const cell = grid.taken[r] && grid.taken[r][j];
        if (!cell) {
          row += '<a:tc><a:txBody><a:bodyPr/><a:lstStyle/>' + EMPTY_PARA + '</a:txBody><a:tcPr/></a:tc>';
          continue;
        }
        if (cell.r === r && cell.c === j) {
          row += cellXml(cell, zoom, st);
          continue;
        }
        let a = '';
        if (cell.c === j && cell.cs > 1) a += ' gridSpan="' + cell.cs + '"';
        if (cell.r < r) a += ' vMerge="1"';
        if (cell.c < j) a += ' hMerge="1"';
        row +=
          '<a:tc' + a + '><a:txBody><a:bodyPr/><a:lstStyle/>' + EMPTY_PARA + '</a:txBody><a:tcPr/></a:tc>';
      }
      rowsXml += '<a:tr h="' + Math.max(1, e(heights[r])) + '">' + row + '</a:tr>';
    });
    const id = nextId(st);
    return (
      '<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="' +
      id +
      '" name="Tableau ' +
      id +
      '"/><p:cNvGraphicFramePr>' +
      '<a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr>' +
      '<p:xfrm><a:off x="' +
      e(numAttr(fo, 'x')) +
      '" y="' +
      e(numAttr(fo, 'y')) +
      '"/><a:ext cx="' +
      Math.max(1, e(tw)) +
      '" cy="' +
      Math.max(1, e(th)) +
      '"/></p:xfrm><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table">' +
      '<a:tbl><a:tblPr/><a:tblGrid>' +
      widths.map((w) => '<a:gridCol w="' + Math.max(1, e(w)) + '"/>').join('') +
      '</a:tblGrid>' +
      rowsXml +
      '</a:tbl></a:graphicData></a:graphic></p:graphicFrame>'
    );
  }

  function cellXml(cell, zoom, st) {
    const td = cell.td;
    const cs = td.style;
    const paras = [];
    const written = { left: 0, right: 0 };
    for (const p of Array.from(td.children)) {
      if (p.localName === 'p')
        for (const x of paragraph(p, zoom, null, (href) => linkRel(st, href), undefined, written))
          paras.push(x);
    }
    let a = '';
    if (cell.cs > 1) a += ' gridSpan="' + cell.cs + '"';
    if (cell.rs > 1) a += ' rowSpan="' + cell.rs + '"';
    const anchor = { middle: 'ctr', bottom: 'b' }[cs.verticalAlign] || 't';
    const pad = (side) => e(num(cs['padding' + side], 0) * zoom);
    const fill = hex(cs.backgroundColor);
    return (
      '<a:tc' +
      a +
      '><a:txBody><a:bodyPr/><a:lstStyle/>' +
      (paras.length ? paras.join('') : EMPTY_PARA) +
      '</a:txBody>' +
      '<a:tcPr marL="' +
      pad('Left') +
      '" marR="' +
      pad('Right') +
      '" marT="' +
      pad('Top') +
      '" marB="' +
      pad('Bottom') +
      '" anchor="' +
      anchor +
      '">' +
      borderXml('a:lnL', cs, 'Left') +
      borderXml('a:lnR', cs, 'Right') +
      borderXml('a:lnT', cs, 'Top') +
      borderXml('a:lnB', cs, 'Bottom') +
      (fill ? '<a:solidFill>' + srgb(fill, 1) + '</a:solidFill>' : '<a:noFill/>') +
      '</a:tcPr></a:tc>'
    );
  }

  /* ---------------------------------------------------------------- the package */

  function rels(list) {
    return (
      XML_HEAD +
      '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
      list
        .map(
          (r) =>
            '<Relationship Id="' +
            r.id +
            '" Type="' +
            (r.full || REL + r.type) +
            '" Target="' +
            esc(r.target) +
            '"' +
            (r.external ? ' TargetMode="External"' : '') +
            '/>',
        )
        .join('') +
      '</Relationships>'
    );
  }

  function lvls() {
    let s = '';
    for (let i = 1; i <= 9; i++) {
      s +=
        '<a:lvl' +
        i +
        'pPr marL="0" indent="0" algn="l" defTabSz="457200"><a:buNone/><a:defRPr sz="1000" kern="1200">' +
        '<a:solidFill><a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="+mn-lt"/><a:ea typeface="+mn-ea"/>' +
        '<a:cs typeface="+mn-cs"/></a:defRPr></a:lvl' +
        i +
        'pPr>';
    }
    return s;
  }
  const LVLS = lvls();

  const SCHEME = [
    ['dk1', '000000'],
    ['lt1', 'FFFFFF'],
    ['dk2', '44546A'],
    ['lt2', 'E7E6E6'],
    ['accent1', '4472C4'],
    ['accent2', 'ED7D31'],
    ['accent3', 'A5A5A5'],
    ['accent4', 'FFC000'],
    ['accent5', '5B9BD5'],
    ['accent6', '70AD47'],
    ['hlink', '0563C1'],
    ['folHlink', '954F72'],
  ];

  function themeXml() {
    const ph = '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>';
    const font = '<a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/>';
    return (
      XML_HEAD +
      '<a:theme xmlns:a="' +
      NS_A +
      '" xmlns:r="' +
      NS_R +
      '" name="Folvan"><a:themeElements>' +
      '<a:clrScheme name="Office">' +
      SCHEME.map(([k, v]) => '<a:' + k + '><a:srgbClr val="' + v + '"/></a:' + k + '>').join('') +
      '</a:clrScheme><a:fontScheme name="Office"><a:majorFont>' +
      font +
      '</a:majorFont><a:minorFont>' +
      font +
      '</a:minorFont></a:fontScheme><a:fmtScheme name="Office"><a:fillStyleLst>' +
      ph +
      ph +
      ph +
      '</a:fillStyleLst>' +
      '<a:lnStyleLst>' +
      [6350, 12700, 19050].map((w) => '<a:ln w="' + w + '">' + ph + '</a:ln>').join('') +
      '</a:lnStyleLst>' +
      '<a:effectStyleLst>' +
      '<a:effectStyle><a:effectLst/></a:effectStyle>'.repeat(3) +
      '</a:effectStyleLst>' +
      '<a:bgFillStyleLst>' +
      ph +
      ph +
      ph +
      '</a:bgFillStyleLst></a:fmtScheme></a:themeElements>' +
      '<a:objectDefaults/><a:extraClrSchemeLst/></a:theme>'
    );
  }

  const CLR_MAP =
    'bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" ' +
    'accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"';

  function masterXml() {
    return (
      XML_HEAD +
      '<p:sldMaster' +
      NS +
      '><p:cSld><p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef></p:bg>' +
      '<p:spTree>' +
      EMPTY_GROUP +
      '</p:spTree></p:cSld><p:clrMap ' +
      CLR_MAP +
      '/><p:sldLayoutIdLst>' +
      '<p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst><p:txStyles><p:titleStyle>' +
      LVLS +
      '</p:titleStyle><p:bodyStyle>' +
      LVLS +
      '</p:bodyStyle><p:otherStyle>' +
      LVLS +
      '</p:otherStyle></p:txStyles></p:sldMaster>'
    );
  }

  function layoutXml() {
    return (
      XML_HEAD +
      '<p:sldLayout' +
      NS +
      ' type="blank" preserve="1"><p:cSld name="Vide"><p:spTree>' +
      EMPTY_GROUP +
      '</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>'
    );
  }

  function presentationXml(n, size) {
    let ids = '';
    for (let i = 1; i <= n; i++) ids += '<p:sldId id="' + (255 + i) + '" r:id="rId' + (i + 2) + '"/>';
    return (
      XML_HEAD +
      '<p:presentation' +
      NS +
      ' saveSubsetFonts="1"><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/>' +
      '</p:sldMasterIdLst>' +
      (n ? '<p:sldIdLst>' + ids + '</p:sldIdLst>' : '') +
      '<p:sldSz cx="' +
      size.cx +
      '" cy="' +
      size.cy +
      '"/><p:notesSz cx="6858000" cy="9144000"/><p:defaultTextStyle>' +
      LVLS +
      '</p:defaultTextStyle></p:presentation>'
    );
  }

  function w3cNow() {
    return new Date().toISOString().replace(/\.\d+Z$/, 'Z');
  }

  function coreXml(title) {
    const now = w3cNow();
    return (
      XML_HEAD +
      '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" ' +
      'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" ' +
      'xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">' +
      '<dc:title>' +
      esc(title) +
      '</dc:title><dc:creator>Folvan</dc:creator>' +
      '<dcterms:created xsi:type="dcterms:W3CDTF">' +
      now +
      '</dcterms:created>' +
      '<dcterms:modified xsi:type="dcterms:W3CDTF">' +
      now +
      '</dcterms:modified></cp:coreProperties>'
    );
  }

  function appXml(n) {
    return (
      XML_HEAD +
      '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" ' +
      'xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"><Application>Folvan</Application>' +
      '<Slides>' +
      n +
      '</Slides></Properties>'
    );
  }

  function contentTypesXml(n, exts) {
    const o = (part, type) => '<Override PartName="' + part + '" ContentType="' + type + '"/>';
    let s =
      XML_HEAD +
      '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
      '<Default Extension="xml" ContentType="application/xml"/>';
    for (const x of exts) s += '<Default Extension="' + x + '" ContentType="image/' + x + '"/>';
    s +=
      o('/docProps/core.xml', 'application/vnd.openxmlformats-package.core-properties+xml') +
      o('/docProps/app.xml', CT + 'extended-properties+xml') +
      o('/ppt/presentation.xml', CT + 'presentationml.presentation.main+xml') +
      o('/ppt/presProps.xml', CT + 'presentationml.presProps+xml') +
      o('/ppt/viewProps.xml', CT + 'presentationml.viewProps+xml') +
      o('/ppt/tableStyles.xml', CT + 'presentationml.tableStyles+xml') +
      o('/ppt/theme/theme1.xml', CT + 'theme+xml') +
      o('/ppt/slideMasters/slideMaster1.xml', CT + 'presentationml.slideMaster+xml') +
      o('/ppt/slideLayouts/slideLayout1.xml', CT + 'presentationml.slideLayout+xml');
    for (let i = 1; i <= n; i++) s += o('/ppt/slides/slide' + i + '.xml', CT + 'presentationml.slide+xml');
    return s + '</Types>';
  }

  // The parts of the package other than the slides and the pictures, by name.
  function packageParts(title, n, size, exts) {
    const presRels = [
      { id: 'rId1', type: 'slideMaster', target: 'slideMasters/slideMaster1.xml' },
      { id: 'rId2', type: 'theme', target: 'theme/theme1.xml' },
    ];
    for (let i = 1; i <= n; i++)
      presRels.push({ id: 'rId' + (i + 2), type: 'slide', target: 'slides/slide' + i + '.xml' });
    presRels.push({ id: 'rId' + (n + 3), type: 'presProps', target: 'presProps.xml' });
    presRels.push({ id: 'rId' + (n + 4), type: 'viewProps', target: 'viewProps.xml' });
    presRels.push({ id: 'rId' + (n + 5), type: 'tableStyles', target: 'tableStyles.xml' });
    return [
      ['[Content_Types].xml', contentTypesXml(n, exts)],
      [
        '_rels/.rels',
        rels([
          { id: 'rId1', type: 'officeDocument', target: 'ppt/presentation.xml' },
          {
            id: 'rId2',
            full: 'http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties',
            target: 'docProps/core.xml',
          },
          { id: 'rId3', type: 'extended-properties', target: 'docProps/app.xml' },
        ]),
      ],
      ['docProps/core.xml', coreXml(title)],
      ['docProps/app.xml', appXml(n)],
      ['ppt/presentation.xml', presentationXml(n, size)],
      ['ppt/_rels/presentation.xml.rels', rels(presRels)],
      ['ppt/presProps.xml', XML_HEAD + '<p:presentationPr' + NS + '/>'],
      [
        'ppt/viewProps.xml',
        XML_HEAD +
          '<p:viewPr' +
          NS +
          '><p:normalViewPr><p:restoredLeft sz="15620"/><p:restoredTop sz="94660"/>' +
          '</p:normalViewPr><p:gridSpacing cx="72008" cy="72008"/></p:viewPr>',
      ],
      [
        'ppt/tableStyles.xml',
        XML_HEAD + '<a:tblStyleLst xmlns:a="' + NS_A + '" def="{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"/>',
      ],
      ['ppt/theme/theme1.xml', themeXml()],
      ['ppt/slideMasters/slideMaster1.xml', masterXml()],
      [
        'ppt/slideMasters/_rels/slideMaster1.xml.rels',
        rels([
          { id: 'rId1', type: 'slideLayout', target: '../slideLayouts/slideLayout1.xml' },
          { id: 'rId2', type: 'theme', target: '../theme/theme1.xml' },
        ]),
      ],
      ['ppt/slideLayouts/slideLayout1.xml', layoutXml()],
      [
        'ppt/slideLayouts/_rels/slideLayout1.xml.rels',
        rels([{ id: 'rId1', type: 'slideMaster', target: '../slideMasters/slideMaster1.xml' }]),
      ],
    ];
  }

  // The live pages of one document as a .pptx Blob, one slide per page. options: title,
  // onProgress(n, total) after each slide.
  async function build(pages, options) {
    const JSZip = global.JSZip;
    if (!JSZip) throw new Error('le module ZIP n’est pas chargé');
    const title = (options && options.title) || 'Document';
    const media = Media();
    const slides = [];
    const list = Array.from(pages || []);
    for (const page of list) {
      slides.push(await buildSlide(page, media));
      if (options && options.onProgress) options.onProgress(slides.length, list.length);
    }
    const first = slides[0] || { w: 612, h: 792 };
    const size = slideSize(first.w, first.h);
    const exts = [];
    for (const f of media.files) if (!exts.includes(f.ext)) exts.push(f.ext);
    const zip = new JSZip();
    for (const [name, xml] of packageParts(title, slides.length, size, exts)) zip.file(name, xml);
    slides.forEach((s, i) => {
      zip.file('ppt/slides/slide' + (i + 1) + '.xml', s.xml);
      zip.file('ppt/slides/_rels/slide' + (i + 1) + '.xml.rels', s.relXml);
    });
    // Pictures are compressed formats already: the fastest deflate level packs them as small as
    // the default one does, in two thirds of the time.
    for (const f of media.files)
      zip.file('ppt/media/' + f.name, f.bytes, { compressionOptions: { level: 1 } });
    return zip.generateAsync({ type: 'blob', mimeType: PPTX_TYPE, compression: 'DEFLATE' });
  }

  /* ---------------------------------------------------------------- exports */

  const FolPptx = {
    build,
    _parsePath: parsePath,
    // The inner steps, for the tests.
    _internals: {
      e,
      esc,
      hex,
      solid,
      xfrm,
      prst,
      rotation,
      slideSize,
      parsePath,
      arcToCubics,
      custGeom,
      axisRect,
      officeFont,
      documentFont,
      scriptParts,
      styleOf,
      rPr,
      padding4,
      Media,
      blipEffects,
      buildSlide,
      textBox,
      paragraph,
      firstTextRect,
      packageParts,
      OFFICE_FONT,
      DEF,
      EMU,
    },
  };
  global.FolPptx = FolPptx;
  if (typeof module === 'object' && module && module.exports) module.exports = FolPptx;
})(typeof globalThis !== 'undefined' ? globalThis : this);
