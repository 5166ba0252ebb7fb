/* FolRender: the page builder. It turns the drawing-operation list of the conversion module into
 * one SVG document per page (coordinates in points), with every text frame as HTML inside a
 * foreignObject. The layout pass that later flows linked frames and shrinks overflowing ones on
 * the live pages is layout.js.
 *
 * renderPages is pure string work (it only touches the document to convert WMF/EMF pictures), so
 * node can load this file as well: the same object is module.exports there.
 *
 * Needs, loaded before it: bytes.js (FolBytes), families.js (FolFamilies), symbols.js (FolSymbols);
 * in the window, app/fonts/coverage.js (FolCoverage), which the build makes from the face files. */
(function (global) {
  'use strict';

  const Bytes = global.FolBytes || require('./bytes.js');
  const Families = global.FolFamilies || require('./families.js');
  const Symbols = global.FolSymbols || require('./symbols.js');

  const SVG_NS = 'http://www.w3.org/2000/svg';
  const XHTML_NS = 'http://www.w3.org/1999/xhtml';

  /* ---------------------------------------------------------------- values and units */

  const LENGTH_RE = /^(-?[0-9.]+)(in|pt|%)?$/;

  // A property value in points. Inches (or no unit) are multiplied by 72; percentages and anything
  // unreadable (twips "*", exponents, other units) give the default.
  function pt(v, def) {
    if (def === undefined) def = 0;
    if (v === undefined || v === null) return def;
    const m = LENGTH_RE.exec(String(v).trim());
    if (!m) return def;
    const n = parseFloat(m[1]);
    if (isNaN(n)) return def;
    if (m[2] === 'pt') return n;
    if (m[2] === '%') return def;
    return n * 72;
  }

  // The number at the start of a value; missing, unreadable or zero gives the default.
  function num(v, def) {
    if (def === undefined) def = 0;
    if (v === undefined || v === null) return def;
    const n = parseFloat(String(v));
    return isNaN(n) || n === 0 ? def : n;
  }

  function isPct(v) {
    return typeof v === 'string' && v.trim().endsWith('%');
  }

  // Three decimals, halves upward; every coordinate written goes through it.
  function r(n) {
    const v = Math.round(n * 1000) / 1000;
    return v === 0 ? 0 : v;
  }

  const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
  function esc(s) {
    return String(s).replace(/[&<>"]/g, (c) => ESC[c]);
  }

  /* ---------------------------------------------------------------- style values */

  // Every text of the operation list that goes into a style or a presentation attribute is first
  // checked against the grammar of what the property takes: a colour, or one of the property's
  // keywords (lengths are read as numbers by pt). Anything else is left out and the property keeps
  // its default, so that a document can neither add declarations of its own
  // ("red;background:url(/api/quit)") nor make the window fetch anything.
  const HEX_COLOUR_RE = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
  const NAMED_COLOUR_RE = /^[a-z]{3,30}$/i;
  const RGB_COLOUR_RE = /^rgba?\(\s*[0-9.]+%?(?:\s*[,/]?\s*[0-9.]+%?){2,3}\s*\)$/i;

  // A colour: "#rgb", "#rrggbb" (with or without alpha), a colour name or rgb()/rgba() with plain
  // numbers; else the default.
  function colour(v, def) {
    if (typeof v !== 'string') return def;
    const s = v.trim();
    return HEX_COLOUR_RE.test(s) || NAMED_COLOUR_RE.test(s) || RGB_COLOUR_RE.test(s) ? s : def;
  }

  // One of the keywords a property takes, in lower case; else the default.
  function keyword(v, allowed, def) {
    if (typeof v !== 'string') return def;
    const s = v.trim().toLowerCase();
    return allowed.includes(s) ? s : def;
  }

  const KEYWORDS = {
    linecap: ['butt', 'round', 'square'],
    linejoin: ['miter', 'round', 'bevel', 'arcs', 'miter-clip'],
    fillRule: ['nonzero', 'evenodd'],
    textAlign: ['left', 'right', 'center', 'justify'],
    fontWeight: [
      'normal',
      'bold',
      'bolder',
      'lighter',
      '100',
      '200',
      '300',
      '400',
      '500',
      '600',
      '700',
      '800',
      '900',
    ],
    fontStyle: ['normal', 'italic', 'oblique'],
    fontVariant: ['normal', 'small-caps'],
    textTransform: ['none', 'uppercase', 'lowercase', 'capitalize'],
    borderStyle: [
      'none',
      'hidden',
      'dotted',
      'dashed',
      'solid',
      'double',
      'groove',
      'ridge',
      'inset',
      'outset',
    ],
  };

  // The property lists of a nested list value; anything else in it is left out.
  function lists(v) {
    return Array.isArray(v) ? v.filter((x) => x && typeof x === 'object' && !Array.isArray(x)) : [];
  }

  // A text value, or '' for anything else.
  function str(v) {
    return typeof v === 'string' ? v : '';
  }

  // A fraction from a percentage value (default 100 %), or 1 for anything else.
  function pctFraction(v) {
    return isPct(v) ? num(v, 100) / 100 : 1;
  }

  /* ---------------------------------------------------------------- fonts */

  // The document families (families.js) and the CSS generic family after each in font stacks.
  const FAMILIES = Families.keys;
  const FAM_CSS = Object.fromEntries(Families.FAMILIES.map((f) => [f.key, f.generic]));
  // Font names to the family that stands in for them, first match; no match is sans.
  // The Office fonts of a script come first: they go to the family that carries that script's
  // metrics (Thai text in "TH Sarabun New" takes the room it takes there).
  const FONT_RULES = [
    [/sarabun|angsana|browallia|cordia|upc$|^th |niramit|charm|kodchasal|krub|fah kwang/i, 'thai'],
    [/dokchampa|saysettha|phetsarath|\blao\b/i, 'lao'],
    [/arab|andalus|sakkal|majalla|naskh|nastaliq|kufi|aldhabi|urdu|farsi|nazanin|yekan/i, 'arabic'],
    [/david|miriam|narkisim|frank ?ruehl|aharoni|levenim|gisha|hebrew|guttman/i, 'hebrew'],
    [/mangal|aparajita|kokila|utsaah|devanagari|nirmala|sanskrit/i, 'devanagari'],
    [/vrinda|shonar|bangla|bengali/i, 'bengali'],
    [/latha|vijaya|tamil/i, 'tamil'],
    [
      /mincho|ms p?gothic|ms ui gothic|yu gothic|meiryo|simsun|simhei|nsimsun|mingliu|pmingliu|kaiti|fangsong|yahei|jhenghei|dfkai|batang|gulim|dotum|gungsuh|malgun|\u5b8b\u4f53|\u9ed1\u4f53|\u5fae\u8f6f|\uff2d\uff33|\uad74\ub9bc|\ubc14\ud0d5|\ub9d1\uc740/i,
      'cjk',
    ],
    [/calibri|candara|corbel/i, 'carlito'],
    [/cambria/i, 'caladea'],
    [/georgia|constantia/i, 'gelasio'],
    [/garamond|goudy|perpetua|sabon|minion|calisto|centaur|jenson/i, 'garamond'],
    [/courier|consolas|lucida console|mono|typewriter|ocr/i, 'mono'],
    [/comic|segoe print|kristen|desyrel|chalk|marker|juneBug|bradley/i, 'comic'],
    [
      /times|book antiqua|bookman|palatino|century schoolbook|baskerville|bodoni|caslon|rockwell|elephant|sylfaen|cooper|algerian|serif|roman|antiqua|didot|clarendon|cheltenham|imprint|modern no/i,
      'serif',
    ],
    [
      /script|brush|vivaldi|kunstler|edwardian|mistral|freestyle|handwriting|harlow|blackadder|gabriola|chancery|lucida calligraphy|rage|palace|vladimir/i,
      'garamond',
      true,
    ],
  ];
  // Publisher's single line spacing is the font's own line: its ascent, descent and line gap (the
  // font's horizontal header) per unit of size. These are those of the Office fonts that
  // documents name most, whatever family draws them here; other fonts keep the frames' 1.17.
  const LINE_SPACING = [
    [/^arial(?! black| narrow| rounded)/i, 1.149],
    [/^times new roman/i, 1.149],
    [/^courier new/i, 1.133],
    [/^calibri/i, 1.221],
    [/^cambria(?! math)/i, 1.172],
    [/^georgia/i, 1.136],
    [/^verdana/i, 1.215],
    [/^tahoma/i, 1.207],
    [/^trebuchet/i, 1.161],
    [/^segoe ui/i, 1.33],
    [/^comic sans/i, 1.394],
    [/^fira sans/i, 1.2],
  ];
  const NORMAL_LINE = 1.17;

  function lineSpacing(name) {
    const n = String(name || '').trim();
    const hit = LINE_SPACING.find(([re]) => re.test(n));
    return hit ? hit[1] : NORMAL_LINE;
  }

  const BOLD_RE = /black|heavy|bold|demi|extra ?b|ultra/i;
  const ITALIC_RE = /italic|oblique/i;
  const fontCache = new Map();

  // The document's own fonts (doc_fonts.js): per font name of the open document, the key of its
  // family ('doc1'), drawn in the installed or embedded faces. A key stands for the same faces
  // wherever it is used again (doc_fonts.js), so the pages of the document shown before keep
  // theirs while the next one is built.
  const docFamilies = new Map(); // key -> { key, name, base, faces: { R: { ranges } ... }, ranges }
  let docByName = new Map(); // font name -> key, for the document being built

  // Sets the document families of the document about to be built (a list of records as above);
  // those of earlier documents, except `keep`, are let go.
  function setDocumentFonts(list, keep) {
    for (const key of Array.from(docFamilies.keys()))
      if (!(keep || []).includes(key)) docFamilies.delete(key);
    docByName = new Map();
    for (const fam of list || []) {
      docFamilies.set(fam.key, fam);
      docByName.set(fam.name, fam.key);
    }
  }

  function docFamily(key) {
    return docFamilies.get(key) || null;
  }

  // Which document family stands in for a font name, and whether the name itself asks for bold or
  // italic (Arial Black, Times New Roman Italic, script fonts as italic Garamond). A name whose
  // font the document brings or the machine has also gets `doc`, the key of its own family.
  function fontInfo(name) {
    if (!name) return { fam: 'sans' };
    name = String(name);
    const info = bundledInfo(name);
    const doc = docByName.get(name.trim());
    return doc ? Object.assign({ doc }, info) : info;
  }

  function bundledInfo(name) {
    const hit = fontCache.get(name);
    if (hit) return hit;
    const info = { fam: 'sans' };
    for (const [re, fam, italic] of FONT_RULES) {
      if (re.test(name)) {
        info.fam = fam;
        if (italic) info.italic = true;
        break;
      }
    }
    if (BOLD_RE.test(name)) info.bold = true;
    if (ITALIC_RE.test(name)) info.italic = true;
    fontCache.set(name, info);
    return info;
  }

  // Every family's stack ends in the fallback faces (fonts.css), which draw the characters that
  // the family itself lacks, then in the generic family.
  // A document family comes first, before the bundled one that stands in for what it lacks.
  function fontStack(fam, doc) {
    return (
      (doc ? "'fv-" + doc + "', " : '') + "'fv-" + fam + "', 'fv-fallback', " + (FAM_CSS[fam] || 'sans-serif')
    );
  }

  // Characters of each face and, for each face code, those that each face of the fallback
  // families is chosen for, as sorted flat lists of first and last code points
  // (app/fonts/coverage.js, made at build time from the files by scripts/gather-fonts).
  const Coverage = global.FolCoverage || null;

  function inRanges(flat, cp) {
    if (!flat) return false;
    let lo = 0;
    let hi = (flat.length >> 1) - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (cp < flat[2 * mid]) hi = mid - 1;
      else if (cp > flat[2 * mid + 1]) lo = mid + 1;
      else return true;
    }
    return false;
  }

  // The face ("garamond-I", "symbols-R") whose file draws a character in a span of family `fam`
  // and face code `style` (R, B, I, BI), as the font stack picks it on screen (fonts.css) and
  // the writers after it: the span's own face where it has the glyph, then the face of the same
  // code of the fallback family chosen for the character, else that family's face that stands in
  // for it (bold's regular…) where that one has it; null when no face has it. Spaces and controls
  // stay with the span's face. Without coverage data (node) every character stays there. A
  // document family ("doc1") draws what its own file has, in the face code asked for (its faces
  // are its own); the rest goes as in the bundled family that stands in for it.
  function faceFor(fam, cp, style) {
    const code = style || 'R';
    const doc = docFamilies.get(fam);
    if (doc) {
      if (cp <= 0x20 || inRanges(doc.ranges, cp)) return fam + '-' + code;
      fam = doc.base;
    }
    const own = fam + '-' + Families.faceCode(fam, code);
    if (!Coverage || cp <= 0x20) return own;
    if (inRanges(Coverage.lists[Coverage.has[own]], cp)) return own;
    for (const [face, list] of Coverage.fallback[code] || [])
      if (inRanges(Coverage.lists[list], cp)) return face;
    return null;
  }

  /* ---------------------------------------------------------------- pictures */

  // Picture URLs by fingerprint. A document's pages use the same pictures again and again, and a
  // re-render of the open document finds them all here; what a rendering did not use (the
  // pictures of the document shown before) is dropped when it ends, so that a session that opens
  // document after document holds the pictures of one only.
  const pictureCache = new Map();
  let picturesInUse = null; // keys used by the rendering under way

  function cachedPicture(key) {
    if (picturesInUse) picturesInUse.add(key);
    return pictureCache.get(key);
  }

  function keepPicture(key, url) {
    if (picturesInUse) picturesInUse.add(key);
    pictureCache.set(key, url);
  }

  function dropUnusedPictures() {
    for (const key of pictureCache.keys()) if (!picturesInUse.has(key)) pictureCache.delete(key);
  }

  // Lets go of every picture kept, for a window that no longer shows the document they came from
  // (closed, or a batch file written).
  function releasePictures() {
    pictureCache.clear();
    placements = new Map();
  }

  // The largest size, in points, at which the last rendering placed each picture (by its URL, an
  // adjusted picture's included), a stretched fill counted whole when it is cropped: the PDF
  // writer prepares each picture at no more than the resolution that its largest placement needs.
  let placements = new Map();

  function notePlacement(url, w, h) {
    if (!(w > 0 && h > 0) || !isFinite(w) || !isFinite(h)) return;
    const had = placements.get(url);
    if (had) {
      had.w = Math.max(had.w, w);
      had.h = Math.max(had.h, h);
    } else {
      placements.set(url, { w, h });
    }
  }

  function picturePlacements() {
    return placements;
  }

  function pictureKey(mime, b64) {
    return mime + ':' + b64.length + ':' + b64.slice(0, 64) + b64.slice(-64);
  }

  let metafileLogging = false;

  // WMF and EMF pictures become SVG pictures through rtf.js's converters, on a 1000 x 1000 extent
  // with the anisotropic mapping (a placeable WMF brings its own bounding box).
  function convertMetafile(mime, b64) {
    try {
      const wmf = mime.includes('wmf');
      const lib = wmf ? global.WMFJS : global.EMFJS;
      if (!lib || !lib.Renderer || typeof document === 'undefined') return null;
      if (!metafileLogging) {
        for (const l of [global.WMFJS, global.EMFJS]) if (l && l.loggingEnabled) l.loggingEnabled(false);
        metafileLogging = true;
      }
      const bytes = Bytes.base64ToBytes(b64);
      const renderer = new lib.Renderer(bytes.buffer);
      const opts = wmf
        ? { width: '1000px', height: '1000px', xExt: 1000, yExt: 1000, mapMode: 8 }
        : { width: '1000px', height: '1000px', wExt: 1000, hExt: 1000, xExt: 1000, yExt: 1000, mapMode: 8 };
      const el = renderer.render(opts);
      el.setAttribute('xmlns', SVG_NS);
      const xml = new XMLSerializer().serializeToString(el);
      return 'data:image/svg+xml;base64,' + Bytes.bytesToBase64(new TextEncoder().encode(xml));
    } catch (e) {
      console.warn('metafile conversion failed', e);
      return null;
    }
  }

  // URL of a picture (data URL, metafiles converted to SVG), or null when it cannot be shown.
  // Keyed on a short fingerprint of the base64 text, failures included.
  const MIME_RE = /^[\w.+-]+\/[\w.+-]+$/;

  function imageUrl(mime, b64) {
    if (!b64 || typeof b64 !== 'string') return null;
    mime = typeof mime === 'string' ? mime : '';
    const key = pictureKey(mime, b64);
    if (pictureCache.has(key)) return cachedPicture(key);
    let url = null;
    // The URL goes into the page as it is: only a plain media type may make it, and text that
    // could end the attribute is no picture (base64 never holds these characters).
    if (b64.includes('"') || b64.includes('<') || b64.includes('&')) url = null;
    else if (mime.includes('wmf') || mime.includes('emf')) url = convertMetafile(mime, b64);
    else url = 'data:' + (MIME_RE.test(mime) ? mime : 'image/png') + ';base64,' + b64;
    keepPicture(key, url);
    return url;
  }

  // A percentage as a fraction (zero included), or null when the value is no percentage.
  function fraction(v) {
    if (!isPct(v)) return null;
    const n = parseFloat(v);
    return isNaN(n) ? null : n / 100;
  }

  // Luma of a pixel, the weights of the office programs' greyscale.
  const LUMA = [0.299, 0.587, 0.114];

  // The natural size of a picture in points, from its header: its pixels at its own resolution
  // (96 per inch when it gives none), a metafile's frame; null when it cannot be read.
  function pictureSize(mime, b64) {
    if (!b64 || typeof b64 !== 'string') return null;
    let b;
    try {
      const head = b64.slice(0, 65536).replace(/\s+/g, '');
      b = Bytes.base64ToBytes(head.slice(0, head.length - (head.length % 4)));
    } catch (e) {
      return null;
    }
    const u16 = (i) => b[i] | (b[i + 1] << 8);
    const u32 = (i) => (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (b[i + 3] << 24)) >>> 0;
    const s32 = (i) => u32(i) | 0;
    const be16 = (i) => (b[i] << 8) | b[i + 1];
    const be32 = (i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
    const at = (px, perInch) => (px * 72) / (perInch > 0 ? perInch : 96);
    const size = (w, h) => (w > 0 && h > 0 && isFinite(w) && isFinite(h) ? { w, h } : null);
    if (b.length >= 24 && b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47) {
      let dx = 0;
      let dy = 0;
      for (let i = 8; i + 12 <= b.length; i += 12 + be32(i)) {
        const type = String.fromCharCode(b[i + 4], b[i + 5], b[i + 6], b[i + 7]);
        if (type === 'pHYs' && i + 17 <= b.length && b[i + 16] === 1) {
          dx = be32(i + 8) * 0.0254;
          dy = be32(i + 12) * 0.0254;
        }
        if (type === 'IDAT' || type === 'IEND') break;
      }
      return size(at(be32(16), dx), at(be32(20), dy));
    }
    if (b.length >= 10 && b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46)
      return size(at(u16(6)), at(u16(8)));
    if (b.length >= 26 && b[0] === 0x42 && b[1] === 0x4d) {
      const ppm = (i) => (b.length >= i + 4 && u16(14) >= 40 ? s32(i) * 0.0254 : 0);
      const core = u16(14) === 12;
      const w = core ? u16(18) : Math.abs(s32(18));
      const h = core ? u16(20) : Math.abs(s32(22));
      return size(at(w, ppm(38)), at(h, ppm(42)));
    }
    if (b.length >= 4 && b[0] === 0xff && b[1] === 0xd8) {
      let dx = 0;
      let dy = 0;
      for (let i = 2; i + 9 < b.length && b[i] === 0xff; i += 2 + be16(i + 2)) {
        const marker = b[i + 1];
        if (marker === 0xe0 && b[i + 4] === 0x4a && b[i + 5] === 0x46 && b[i + 11] > 0) {
          const unit = b[i + 11] === 1 ? 1 : 2.54;
          dx = be16(i + 12) * unit;
          dy = be16(i + 14) * unit;
        }
        if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc)
          return size(at(be16(i + 7), dx), at(be16(i + 5), dy));
      }
      return null;
    }
    mime = String(mime || '');
    if (mime.includes('wmf') && b.length >= 22 && u32(0) === 0x9ac6cdd7 && u16(14) > 0) {
      const inch = u16(14);
      const w = (u16(10) << 16) >> 16;
      const h = (u16(12) << 16) >> 16;
      const x = (u16(6) << 16) >> 16;
      const y = (u16(8) << 16) >> 16;
      return size((Math.abs(w - x) * 72) / inch, (Math.abs(h - y) * 72) / inch);
    }
    if (mime.includes('emf') && b.length >= 40 && u32(0) === 1) {
      // The frame, in hundredths of a millimetre.
      const mm = (a, z) => ((s32(z) - s32(a)) / 100 / 25.4) * 72;
      return size(mm(24, 32), mm(28, 36));
    }
    return null;
  }

  // Publisher recolours a picture with the tints of one colour ("draw:color-mode" greyscale and the
  // colour as "draw:red", "draw:green", "draw:blue"): black becomes the colour, white stays white,
  // and each pixel lies between the two by its luma, channel by channel out = T + (1 - T) * luma.
  // So a black icon recoloured white is white, and a dark blue disc recoloured light blue stays a
  // light blue. Greyscale without a colour is the tint of black: the plain greyscale picture. Its
  // brightness ("draw:luminance", 50 % leaves the picture as it is, 100 % makes it white) moves
  // every channel by twice its distance from 50 %. Its contrast ("draw:contrast", from -100 %, flat
  // grey, through 0 %, unchanged, to 100 %) scales each channel's distance from the middle grey by
  // 1 + c below 0 and 1 / (1 - c) above, before the rest. All are one colour matrix (feColorMatrix
  // rows), null when the picture's colours are left as they are; `toned` says whether recolouring
  // or brightness is part of it, `contrast` is the share.
  const CONTRAST_MAX = 255; // a steeper slope than this changes no 8-bit channel further
  function colourMatrix(props) {
    const recolour = props['draw:color-mode'] === 'greyscale';
    const lum = fraction(props['draw:luminance']);
    const bright = lum === null ? 0 : 2 * (lum - 0.5);
    const c = Math.max(-1, Math.min(1, fraction(props['draw:contrast']) || 0));
    if (!recolour && !bright && !c) return null;
    const slope = c < 0 ? 1 + c : Math.min(CONTRAST_MAX, 1 / (1 - c));
    const target = ['draw:red', 'draw:green', 'draw:blue'].map((k) => {
      const f = fraction(props[k]);
      return f === null ? 0 : Math.max(0, Math.min(1, f));
    });
    const rows = target.map((t, i) => {
      const row = recolour ? LUMA.map((l) => (1 - t) * l) : [0, 1, 2].map((j) => (i === j ? 1 : 0));
      // The contrast first: each channel v becomes slope * v + (1 - slope) / 2.
      const shift = ((1 - slope) / 2) * (row[0] + row[1] + row[2]);
      return row
        .map((v) => v * slope)
        .concat([0, (recolour ? t : 0) + bright + shift])
        .map(r)
        .join(' ');
    });
    return { values: rows.concat(['0 0 0 1 0']).join(' '), toned: recolour || !!bright, contrast: r(c) };
  }

  // The colour that is left out of a picture ("librevenge:transparent-color"): its pixels of
  // exactly that colour are not drawn. As "#rrggbb", or null.
  function transparentColour(props) {
    const v = props['librevenge:transparent-color'];
    return typeof v === 'string' && /^#[0-9a-f]{6}$/i.test(v) ? v.toLowerCase() : null;
  }

  // The filter steps that leave out the pixels of one colour, after the colour matrix (named "c"):
  // each channel of the picture's own pixels becomes 0 where it has the colour's value and 1
  // elsewhere (a 256-step table, one step per 8-bit value), their sum is the mask's opacity, and
  // the adjusted picture is kept inside the mask.
  function keySteps(key) {
    const funcs = ['R', 'G', 'B']
      .map((ch, i) => {
        const v = parseInt(key.slice(1 + 2 * i, 3 + 2 * i), 16);
        const table = Array.from({ length: 256 }, (_, k) => (k === v ? 0 : 1)).join(' ');
        return '<feFunc' + ch + ' type="discrete" tableValues="' + table + '"/>';
      })
      .join('');
    return (
      '<feComponentTransfer in="SourceGraphic">' +
      funcs +
      '</feComponentTransfer>' +
      '<feColorMatrix type="matrix" values="0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 0 0"/>' +
      '<feComposite in="c" operator="in"/>'
    );
  }

  // The adjusted picture: the picture inside a small SVG picture that applies the colour matrix,
  // so that every consumer of the picture that draws SVG with its filters sees the recoloured one.
  const ADJUST_HEAD =
    '<svg xmlns="' +
    SVG_NS +
    '" width="100" height="100" viewBox="0 0 100 100" preserveAspectRatio="none">' +
    '<filter id="a" color-interpolation-filters="sRGB"><feColorMatrix type="matrix" values="';
  const SVG_DATA = 'data:image/svg+xml;base64,';
  // The base64 text of an adjusted picture starts with that of the fixed head (whole groups of
  // three characters encode alike whatever follows).
  const ADJUST_PREFIX = SVG_DATA + btoa(ADJUST_HEAD.slice(0, ADJUST_HEAD.length - (ADJUST_HEAD.length % 3)));
  const ADJUST_RE = /values="([-0-9. ]+)"[^>]*\/>[^]*?<\/filter><image href="([^"]+)"([^>]*)\/>/;
  const IDENTITY = '1 0 0 0 0 0 1 0 0 0 0 0 1 0 0 0 0 0 1 0';

  // The image carries the transparent colour and the contrast (data-key, data-contrast, and
  // data-toned when recolouring or brightness come with them) for the PowerPoint writer, which
  // can say those two in its own terms; a picture only recoloured or brightened carries nothing.
  function adjustedPicture(url, props) {
    if (!url) return url;
    const tone = colourMatrix(props);
    const keyColour = transparentColour(props);
    if (!tone && !keyColour) return url;
    const matrix = tone ? tone.values : IDENTITY;
    const key = 'adjust:' + matrix + ':' + (keyColour || '') + ':' + pictureKey('', url);
    if (pictureCache.has(key)) return cachedPicture(key);
    let data = '';
    if (keyColour) data += ' data-key="' + keyColour + '"';
    if (tone && tone.contrast) data += ' data-contrast="' + tone.contrast + '"';
    if (data && tone && tone.toned) data += ' data-toned="1"';
    const svg =
      ADJUST_HEAD +
      matrix +
      (keyColour ? '" result="c"/>' + keySteps(keyColour) : '"/>') +
      '</filter>' +
      '<image href="' +
      url +
      '" width="100" height="100" preserveAspectRatio="none" filter="url(#a)"' +
      data +
      '/></svg>';
    let out;
    try {
      out = SVG_DATA + btoa(svg);
    } catch (e) {
      out = url;
    }
    keepPicture(key, out);
    return out;
  }

  // What an adjusted picture is made of, for the writers that cannot draw SVG filters and bake
  // the change into the picture's pixels: the picture's own URL, the matrix (20 numbers, the
  // rows of feColorMatrix), the colour left out ("#rrggbb" or null, matched on the picture's own
  // pixels, before the matrix), the contrast's share (0 for none) and whether recolouring or
  // brightness is part of the matrix; null for any other URL.
  function pictureAdjustment(url) {
    if (typeof url !== 'string' || !url.startsWith(ADJUST_PREFIX)) return null;
    let svg;
    try {
      svg = atob(url.slice(SVG_DATA.length));
    } catch (e) {
      return null;
    }
    const m = ADJUST_RE.exec(svg);
    if (!m) return null;
    const matrix = m[1].trim().split(/\s+/).map(Number);
    if (matrix.length !== 20 || matrix.some((n) => !isFinite(n))) return null;
    const key = /data-key="(#[0-9a-f]{6})"/.exec(m[3]);
    const contrast = /data-contrast="([-0-9.e]+)"/.exec(m[3]);
    return {
      href: m[2],
      matrix,
      key: key ? key[1] : null,
      contrast: contrast ? Number(contrast[1]) || 0 : 0,
      toned: m[3].includes('data-toned="1"') || (!key && !contrast),
    };
  }

  /* ---------------------------------------------------------------- shapes */

  function strokeAttrs(st) {
    const kind = st['draw:stroke'];
    if (!kind || kind === 'none') return ' stroke="none"';
    let a = ' stroke="' + esc(colour(st['svg:stroke-color'], '#000000')) + '"';
    a += ' stroke-width="' + r(Math.max(pt(st['svg:stroke-width'], 0.75), 0.25)) + '"';
    const op = st['svg:stroke-opacity'];
    if (op !== undefined && op !== null)
      a += ' stroke-opacity="' + (isPct(op) ? num(op, 100) / 100 : num(op, 100)) + '"';
    const cap = keyword(st['svg:stroke-linecap'], KEYWORDS.linecap, '');
    const join = keyword(st['svg:stroke-linejoin'], KEYWORDS.linejoin, '');
    if (cap) a += ' stroke-linecap="' + cap + '"';
    if (join) a += ' stroke-linejoin="' + join + '"';
    if (kind === 'dash') {
      const w = pt(st['svg:stroke-width'], 1) || 1;
      const dash = pt(st['draw:dots1-length'], 3 * w) || 3 * w;
      const gap = pt(st['draw:distance'], 2 * w) || 2 * w;
      a += ' stroke-dasharray="' + r(dash) + ' ' + r(gap) + '"';
    }
    return a;
  }

  function gradientDef(st, id) {
    const stops = lists(st['svg:linearGradient'] || st['svg:radialGradient']);
    let s = '';
    if (stops.length) {
      for (const stop of stops) {
        const o = stop['svg:offset'];
        const off = isPct(o) ? num(o, 0) / 100 : num(o, 0);
        s += '<stop offset="' + off + '" stop-color="' + esc(colour(stop['svg:stop-color'], '#000')) + '"';
        s += ' stop-opacity="' + pctFraction(stop['svg:stop-opacity']) + '"/>';
      }
    } else {
      const start = colour(st['draw:start-color'], '') || colour(st['draw:fill-color'], '#fff');
      s += '<stop offset="0" stop-color="' + esc(start) + '"/>';
      s += '<stop offset="1" stop-color="' + esc(colour(st['draw:end-color'], '#000')) + '"/>';
    }
    if (st['draw:style'] === 'radial' || st['svg:radialGradient']) {
      return '<radialGradient id="' + id + '">' + s + '</radialGradient>';
    }
    const a = r(90 - num(st['draw:angle'], 0));
    return (
      '<linearGradient id="' + id + '" gradientTransform="rotate(' + a + ' .5 .5)">' + s + '</linearGradient>'
    );
  }

  function fillAttrs(w, st, closed, pts) {
    const kind = st['draw:fill'];
    if (!closed || !kind || kind === 'none') return ' fill="none"';
    const opacity = isPct(st['draw:opacity'])
      ? ' fill-opacity="' + num(st['draw:opacity'], 100) / 100 + '"'
      : '';
    const fillRule = keyword(st['svg:fill-rule'], KEYWORDS.fillRule, '');
    const rule = fillRule ? ' fill-rule="' + fillRule + '"' : '';
    if (kind === 'solid')
      return ' fill="' + esc(colour(st['draw:fill-color'], '#ffffff')) + '"' + opacity + rule;
    if (kind === 'gradient') {
      const id = 'g' + ++w.ids;
      w.defs.push(gradientDef(st, id));
      return ' fill="url(#' + id + ')"' + opacity + rule;
    }
    if (kind === 'bitmap') {
      const id = picturePattern(w, st, pts);
      return id ? ' fill="url(#' + id + ')"' + opacity : ' fill="none"';
    }
    return ' fill="' + esc(colour(st['draw:fill-color'], 'none')) + '"';
  }

  // The crop of a stretched picture ("librevenge:crop-top" and the other sides: the fraction of
  // the picture that each side loses, negative for space added) as the place of the whole
  // picture in the shape's box, whose sides are 0 and 1: { x, y, w, h }; null when uncropped.
  // A crop that leaves nothing (or is no percentage) counts as none.
  function cropBox(st) {
    const side = (k) => (isPct(st['librevenge:crop-' + k]) ? num(st['librevenge:crop-' + k], 0) / 100 : 0);
    const t = side('top');
    const b = side('bottom');
    const left = side('left');
    const right = side('right');
    if (!t && !b && !left && !right) return null;
    const visW = 1 - left - right;
    const visH = 1 - t - b;
    if (!(visW > 0.001 && visH > 0.001)) return null;
    // Six decimals: the box is a fraction of the shape's, and the writers read the crop back.
    const r6 = (v) => Math.round(v * 1e6) / 1e6 || 0;
    return { x: r6(-left / visW), y: r6(-t / visH), w: r6(1 / visW), h: r6(1 / visH) };
  }

  // The box of a shape's points before the shape was turned by `angle` degrees (clockwise, about
  // the centre of the points' box), and that centre: libmspub writes a turned shape's points
  // already turned, and its picture fill must turn with it.
  function unturnedBox(pts, angle) {
    const xs = pts.map((q) => q[0]);
    const ys = pts.map((q) => q[1]);
    const cx = (Math.min(...xs) + Math.max(...xs)) / 2;
    const cy = (Math.min(...ys) + Math.max(...ys)) / 2;
    const t = (-angle * Math.PI) / 180;
    const c = Math.cos(t);
    const sn = Math.sin(t);
    const back = pts.map(([x, y]) => [cx + (x - cx) * c - (y - cy) * sn, cy + (x - cx) * sn + (y - cy) * c]);
    const bx = back.map((q) => q[0]);
    const by = back.map((q) => q[1]);
    const x = Math.min(...bx);
    const y = Math.min(...by);
    return { x, y, w: Math.max(...bx) - x, h: Math.max(...by) - y, cx, cy };
  }

  // A picture fill. libmspub writes "style:repeat" "stretch" for a picture that fills its shape;
  // a texture or pattern comes without it and is tiled ("repeat" likewise), at "draw:fill-image-
  // width" and "-height" when given, else at the picture's natural size, the tiles starting at the
  // shape's top-left corner. "librevenge:rotate" (degrees) is the turn of the shape, which the
  // picture takes too. A stretched picture that is not turned is one pattern per picture on a page,
  // shared by every shape that uses it; the others are placed on their shape's box.
  function picturePattern(w, st, pts) {
    const mime = st['librevenge:mime-type'];
    const b64 = st['draw:fill-image'];
    const url = adjustedPicture(imageUrl(mime, b64), st);
    if (!url) return null;
    const angle = r(((num(st['librevenge:rotate'], 0) % 360) + 360) % 360 || 0);
    const repeat = st['style:repeat'];
    let tile = null;
    if (repeat === undefined || repeat === 'repeat') {
      const natural =
        st['draw:fill-image-width'] === undefined || st['draw:fill-image-height'] === undefined
          ? pictureSize(mime, b64)
          : null;
      const tw = pt(st['draw:fill-image-width'], natural ? natural.w : 0);
      const th = pt(st['draw:fill-image-height'], natural ? natural.h : 0);
      if (tw > 0 && th > 0) tile = { w: r(tw), h: r(th) };
    }
    const box = pts && pts.length && (tile || angle) ? unturnedBox(pts, angle) : null;
    // A stretched picture may be cropped: the whole picture is placed beyond the tile on the sides
    // that are cut, and the tile clips it.
    const crop = tile ? null : cropBox(st);
    const placed = tile || box || (pts && pts.length ? unturnedBox(pts, 0) : null);
    if (placed) notePlacement(url, placed.w * (crop ? crop.w : 1), placed.h * (crop ? crop.h : 1));
    const r6 = (v) => Math.round(v * 1e6) / 1e6 || 0;
    const image = (tw, th) =>
      '<image href="' +
      url +
      '" ' +
      (crop
        ? 'x="' +
          r6(crop.x * tw) +
          '" y="' +
          r6(crop.y * th) +
          '" width="' +
          r6(crop.w * tw) +
          '" height="' +
          r6(crop.h * th) +
          '"'
        : 'width="' + tw + '" height="' + th + '"') +
      ' preserveAspectRatio="none"/></pattern>';
    const cropKey = crop ? 'c' + crop.x + ',' + crop.y + ',' + crop.w + ',' + crop.h : '';
    let key;
    let def;
    if (!box) {
      key = 's' + cropKey + ':' + url.length + url.slice(-48);
      def = (id) =>
        '<pattern id="' +
        id +
        '" patternUnits="objectBoundingBox" patternContentUnits="objectBoundingBox" width="1" height="1">' +
        image(1, 1);
    } else {
      const tw = tile ? tile.w : r(box.w);
      const th = tile ? tile.h : r(box.h);
      // The tiles' origin is in the transform rather than in x and y: the same for the browser,
      // and svg2pdf.js draws a pattern's content from the pattern's origin, not from x and y.
      const place =
        ' width="' +
        tw +
        '" height="' +
        th +
        '" patternTransform="' +
        (angle ? 'rotate(' + angle + ' ' + r(box.cx) + ' ' + r(box.cy) + ') ' : '') +
        'translate(' +
        r(box.x) +
        ' ' +
        r(box.y) +
        ')"';
      key = 'u' + place + cropKey + ':' + url.length + url.slice(-48);
      def = (id) => '<pattern id="' + id + '" patternUnits="userSpaceOnUse"' + place + '>' + image(tw, th);
    }
    let id = w.patterns.get(key);
    if (id) return id;
    id = 'p' + ++w.ids;
    w.patterns.set(key, id);
    w.defs.push(def(id));
    return id;
  }

  // The alternative text of a picture ("svg:desc" of a picture fill), for screen readers: the
  // shape is an image with that name. The PDF and PowerPoint writers read it back from there.
  function altAttrs(st, closed) {
    const desc = st['svg:desc'];
    if (!closed || st['draw:fill'] !== 'bitmap' || typeof desc !== 'string' || !desc.trim()) return '';
    return ' role="img" aria-label="' + esc(desc) + '"';
  }

  function withShadow(st, shape) {
    if (st['draw:shadow'] !== 'visible') return shape;
    const dx = pt(st['draw:shadow-offset-x'], 2);
    const dy = pt(st['draw:shadow-offset-y'], 2);
    const color = esc(colour(st['draw:shadow-color'], '#808080'));
    const copy = shape
      .replace(/ role="img" aria-label="[^"]*"/, '')
      .replace(/ fill="[^"]*"/, ' fill="' + color + '"')
      .replace(/ stroke="[^"]*"/, ' stroke="' + color + '"');
    return (
      '<g transform="translate(' +
      r(dx) +
      ' ' +
      r(dy) +
      ')" opacity="' +
      pctFraction(st['draw:shadow-opacity']) +
      '">' +
      copy +
      '</g>' +
      shape
    );
  }

  function pointsOf(p) {
    return lists(p['svg:points']).map((q) => [r(pt(q['svg:x'])), r(pt(q['svg:y']))]);
  }

  // The end and control points of a path's segments.
  function pathPoints(segs) {
    const out = [];
    for (const s of lists(segs)) {
      for (const [kx, ky] of [
        ['svg:x1', 'svg:y1'],
        ['svg:x2', 'svg:y2'],
        ['svg:x', 'svg:y'],
      ]) {
        if (s[kx] !== undefined && s[ky] !== undefined) out.push([r(pt(s[kx])), r(pt(s[ky]))]);
      }
    }
    return out;
  }

  function pathData(segs) {
    let d = '';
    for (const s of lists(segs)) {
      const c = (k) => r(pt(s[k]));
      switch (s['librevenge:path-action']) {
        case 'M':
        case 'L':
          d += s['librevenge:path-action'] + c('svg:x') + ' ' + c('svg:y') + ' ';
          break;
        case 'H':
          d += 'H' + c('svg:x') + ' ';
          break;
        case 'V':
          d += 'V' + c('svg:y') + ' ';
          break;
        case 'C':
          d +=
            'C' +
            [c('svg:x1'), c('svg:y1'), c('svg:x2'), c('svg:y2'), c('svg:x'), c('svg:y')].join(' ') +
            ' ';
          break;
        case 'S':
          d += 'S' + [c('svg:x2'), c('svg:y2'), c('svg:x'), c('svg:y')].join(' ') + ' ';
          break;
        case 'Q':
          d += 'Q' + [c('svg:x1'), c('svg:y1'), c('svg:x'), c('svg:y')].join(' ') + ' ';
          break;
        case 'T':
          d += 'T' + c('svg:x') + ' ' + c('svg:y') + ' ';
          break;
        case 'A': {
          const flag = (v) => (v === 'true' || v === '1' ? 1 : 0);
          d +=
            'A' +
            [
              c('svg:rx'),
              c('svg:ry'),
              num(s['librevenge:rotate'], 0),
              flag(s['librevenge:large-arc']),
              flag(s['librevenge:sweep']),
              c('svg:x'),
              c('svg:y'),
            ].join(' ') +
            ' ';
          break;
        }
        case 'Z':
          d += 'Z ';
          break;
        default:
          break;
      }
    }
    return d.trim();
  }

  // An obstacle of the page; a turned one (angle in degrees) keeps the text off the bounding box
  // of its turned outline, which a box on its side makes taller than wide.
  function addObstacle(w, x, y, width, height, kind, angle) {
    if (!w.page) return;
    const o = turnedBox(x, y, width, height, angle || 0);
    w.page.obstacles.push({ x: o.x, y: o.y, w: o.w, h: o.h, z: w.body.length, kind });
  }

  function turnedBox(x, y, width, height, angle) {
    if (!angle || !isFinite(angle)) return { x, y, w: width, h: height };
    const a = (angle * Math.PI) / 180;
    const c = Math.abs(Math.cos(a));
    const s = Math.abs(Math.sin(a));
    const bw = width * c + height * s;
    const bh = width * s + height * c;
    return { x: x + (width - bw) / 2, y: y + (height - bh) / 2, w: bw, h: bh };
  }

  // Draws one shape or picture operation into the page body.
  function drawShape(w, name, p) {
    const st = w.style;
    let open;
    let closed = true;
    let pts = null; // the points that bound the shape, for a picture fill placed on it
    switch (name) {
      case 'drawRectangle': {
        const x = r(pt(p['svg:x']));
        const y = r(pt(p['svg:y']));
        const x1 = r(x + pt(p['svg:width']));
        const y1 = r(y + pt(p['svg:height']));
        pts = [
          [x, y],
          [x1, y],
          [x1, y1],
          [x, y1],
        ];
        open =
          '<rect x="' +
          r(pt(p['svg:x'])) +
          '" y="' +
          r(pt(p['svg:y'])) +
          '" width="' +
          r(pt(p['svg:width'])) +
          '" height="' +
          r(pt(p['svg:height'])) +
          '" rx="' +
          r(pt(p['svg:rx'])) +
          '" ry="' +
          r(pt(p['svg:ry'])) +
          '"';
        break;
      }
      case 'drawEllipse': {
        const cx = r(pt(p['svg:cx']));
        const cy = r(pt(p['svg:cy']));
        open =
          '<ellipse cx="' +
          cx +
          '" cy="' +
          cy +
          '" rx="' +
          r(pt(p['svg:rx'])) +
          '" ry="' +
          r(pt(p['svg:ry'])) +
          '"';
        const erx = pt(p['svg:rx']);
        const ery = pt(p['svg:ry']);
        pts = [
          [cx - erx, cy - ery],
          [cx + erx, cy - ery],
          [cx + erx, cy + ery],
          [cx - erx, cy + ery],
        ];
        const a = num(p['librevenge:rotate'], 0);
        if (a) open += ' transform="rotate(' + -a + ' ' + cx + ' ' + cy + ')"';
        break;
      }
      case 'drawPolygon':
      case 'drawPolyline': {
        pts = pointsOf(p);
        if (!pts.length) return;
        const poly = name === 'drawPolygon' && pts.length > 2;
        closed = poly;
        open =
          '<' +
          (poly ? 'polygon' : 'polyline') +
          ' points="' +
          pts.map((q) => q[0] + ',' + q[1]).join(' ') +
          '"';
        if (poly && st['draw:fill'] === 'bitmap') {
          const xs = pts.map((q) => q[0]);
          const ys = pts.map((q) => q[1]);
          const x0 = Math.min(...xs);
          const y0 = Math.min(...ys);
          addObstacle(w, x0, y0, Math.max(...xs) - x0, Math.max(...ys) - y0, 'image');
        }
        break;
      }
      case 'drawPath': {
        const d = pathData(p['svg:d']);
        if (!d) return;
        closed = /Z\s*$/.test(d) || (st['draw:fill'] !== undefined && st['draw:fill'] !== 'none');
        open = '<path d="' + d + '"';
        pts = pathPoints(p['svg:d']);
        break;
      }
      case 'drawGraphicObject': {
        drawPicture(w, p);
        return;
      }
      default:
        return;
    }
    const shape = open + altAttrs(st, closed) + fillAttrs(w, st, closed, pts) + strokeAttrs(st) + '/>';
    w.body.push(withShadow(st, shape));
  }

  function drawPicture(w, p) {
    const url = adjustedPicture(imageUrl(p['librevenge:mime-type'], p['office:binary-data']), p);
    if (!url) return;
    const x = pt(p['svg:x']);
    const y = pt(p['svg:y']);
    const width = pt(p['svg:width']);
    const height = pt(p['svg:height']);
    const a = num(p['librevenge:rotate'], 0);
    addObstacle(w, x, y, width, height, 'image', a);
    notePlacement(url, width, height);
    let s =
      '<image x="' +
      r(x) +
      '" y="' +
      r(y) +
      '" width="' +
      r(width) +
      '" height="' +
      r(height) +
      '" preserveAspectRatio="none" href="' +
      url +
      '"';
    if (a) s += ' transform="rotate(' + -a + ' ' + r(x + width / 2) + ' ' + r(y + height / 2) + ')"';
    w.body.push(s + '/>');
  }

  /* ---------------------------------------------------------------- text frames */

  // Frames clip their text with overflow:clip rather than hidden: a hidden box whose text overflows
  // is a scroll container, and Chromium's layout of many of them grows with the square of their
  // number (a page of 20,000 small frames took minutes to lay out again).
  const OUTER_STYLE_TAIL = ';display:flex;flex-direction:column;justify-content:';
  const OUTER_STYLE_END =
    ';overflow:clip;font-family:' +
    fontStack('sans') +
    ';font-size:10px;line-height:1.17;white-space:pre-wrap;overflow-wrap:break-word;tab-size:36px;font-kerning:normal';
  const JUSTIFY = { top: 'flex-start', middle: 'center', bottom: 'flex-end' };

  // A frame size; the few negative sizes that damaged records give become empty frames.
  function size(v) {
    return Math.max(0, pt(v));
  }

  /* ---------------------------------------------------------------- WordArt and vertical text */

  // Vertical text is laid out across a box turned a quarter about its centre: clockwise for
  // "tb-rl" (top to bottom, the letters' tops to the right), counter-clockwise for "bt-lr". The
  // width and height change places, and the paddings turn with the box.
  const TURNS = { 'tb-rl': -90, 'bt-lr': 90 };

  function turnFrame(f, mode) {
    const turn = TURNS[mode];
    if (!turn) return f;
    const cx = f.x + f.w / 2;
    const cy = f.y + f.h / 2;
    [f.w, f.h] = [f.h, f.w];
    f.x = r(cx - f.w / 2);
    f.y = r(cy - f.h / 2);
    const [t, rt, b, l] = f.margins;
    f.margins = turn < 0 ? [rt, b, l, t] : [l, t, rt, b];
    f.angle += turn;
    f.mode = mode;
    return f;
  }

  // A WordArt frame (librevenge:wordart, the name of its warp) sets each line of its text at its
  // share of the box's height, on one line; the layout pass (layout.js) stretches each across the
  // box's width. The warp itself is not followed: every shape is drawn as "textPlain" is. The
  // letters keep the colour of their span and get the shape's outline.
  const WORDART_RE = /^text[A-Za-z0-9]{2,30}$/;

  function wordArtOf(p) {
    const name = str(p['librevenge:wordart']);
    if (!WORDART_RE.test(name)) return null;
    const width = pt(p['librevenge:wordart-stroke-width'], 0);
    const color = colour(p['librevenge:wordart-stroke-color'], '');
    return { name, stroke: width > 0 && color ? { width: r(width), color } : null, paras: [] };
  }

  function wordArtStyle(f) {
    let s = 'white-space:nowrap;line-height:1;';
    if (f.wordart.stroke)
      s += '-webkit-text-stroke:' + f.wordart.stroke.width + 'px ' + esc(f.wordart.stroke.color) + ';';
    return s;
  }

  // Each line's size, once the frame's lines are known.
  function sizeWordArt(f) {
    const paras = f.wordart.paras;
    const inner = f.h - f.margins[0] - f.margins[2];
    const size = paras.length ? r(Math.max(0, inner) / paras.length) : 0;
    for (const i of paras) f.html[i] = f.html[i].replace('margin:0', 'margin:0;font-size:' + size + 'px');
  }

  function frameAttrs(f) {
    let a = '';
    if (f.wordart) a += ' data-wordart="' + f.wordart.name + '"';
    if (f.mode) a += ' data-writing-mode="' + f.mode + '"';
    return a;
  }

  function newFrame(p) {
    const f = textFrame(p);
    f.wordart = wordArtOf(p);
    return turnFrame(f, p['style:writing-mode']);
  }

  function textFrame(p) {
    const pad = (k) => r(pt(p[k], 3.6));
    const count = parseInt(p['fo:column-count'], 10);
    return {
      x: pt(p['svg:x']),
      y: pt(p['svg:y']),
      w: size(p['svg:width']),
      h: size(p['svg:height']),
      angle: num(p['librevenge:rotate'], 0),
      margins: [
        pad('fo:padding-top'),
        pad('fo:padding-right'),
        pad('fo:padding-bottom'),
        pad('fo:padding-left'),
      ],
      valign: p['draw:textarea-vertical-align'] || 'top',
      cols: count > 0 ? count : 1,
      gap: pt(p['fo:column-gap'], 9),
      html: [],
      para: false,
      inline: [],
    };
  }

  function paragraphStyle(p) {
    const d = [];
    const align = p['fo:text-align'];
    const textAlign = keyword(
      align === 'end' ? 'right' : align === 'start' ? 'left' : align,
      KEYWORDS.textAlign,
      '',
    );
    if (textAlign) d.push('text-align:' + textAlign);
    for (const side of ['top', 'bottom', 'left', 'right']) {
      const v = p['fo:margin-' + side];
      if (v !== undefined && v !== null) d.push('margin-' + side + ':' + r(pt(v)) + 'px');
    }
    if (p['fo:text-indent'] !== undefined && p['fo:text-indent'] !== null)
      d.push('text-indent:' + r(pt(p['fo:text-indent'])) + 'px');
    const lh = p['fo:line-height'];
    if (lh !== undefined && lh !== null && !isPct(lh)) d.push('line-height:' + r(pt(lh)) + 'px');
    const bg = colour(p['fo:background-color'], '');
    if (bg) d.push('background:' + esc(bg));
    return d.join(';');
  }

  /* ---------------------------------------------------------------- lists and tab stops */

  // A list paragraph starts with its label, a bullet or a number, as text of its own in a span
  // "fol-bullet" (so that every writer finds it as ordinary text): an inline block as wide as the
  // hanging indent, so that the paragraph's text begins at its left margin as in Publisher.
  const NUM_FORMATS = ['1', 'a', 'A', 'i', 'I'];
  const ROMAN = [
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
  ];

  function numberText(n, format) {
    if (format === 'a' || format === 'A') {
      let t = '';
      for (let k = n; k > 0; k = Math.floor((k - 1) / 26)) t = String.fromCharCode(97 + ((k - 1) % 26)) + t;
      return format === 'A' ? t.toUpperCase() : t;
    }
    if ((format === 'i' || format === 'I') && n < 4000) {
      let t = '';
      let k = n;
      for (const [v, l] of ROMAN) for (; k >= v; k -= v) t += l;
      return format === 'I' ? t.toUpperCase() : t;
    }
    return String(n);
  }

  // Bullets that Publisher takes from the Symbol font (0xB7 is its round bullet) come as the
  // font's own codes: those from 0x80 to 0xFF, and their private-use copies, are shown as the
  // Unicode characters they stand for.
  function bulletGlyph(ch) {
    const code = ch.codePointAt(0);
    if ((code >= 0x80 && code <= 0xff) || (code >= 0xf020 && code <= 0xf0ff))
      return Symbols.mapSymbols(ch, 'Symbol');
    return ch;
  }

  // The label of a paragraph of a frame, or null for a paragraph that is not in a list.
  // Consecutive numbered paragraphs of one format count on from 1 (or from text:start-value);
  // any other paragraph ends the count.
  function listLabel(f, p) {
    const bullet = Array.from(str(p['text:bullet-char']))[0] || '';
    const format = str(p['style:num-format']);
    if (bullet) {
      f.count = null;
      return { text: bulletGlyph(bullet), bullet: true };
    }
    if (!NUM_FORMATS.includes(format)) {
      f.count = null;
      return null;
    }
    const start = parseInt(p['text:start-value'], 10);
    let n = f.count && f.count.format === format ? f.count.n + 1 : 1;
    if (start >= 0 && start < 1e6) n = start;
    f.count = { format, n };
    const prefix = str(p['style:num-prefix']).slice(0, 4);
    const suffix = str(p['style:num-suffix']).slice(0, 4);
    return { text: prefix + numberText(n, format) + suffix, format, n, prefix, suffix };
  }

  function labelHtml(label, p) {
    const hang = -pt(p['fo:text-indent'], 0);
    const room = hang > 0.5 ? 'min-width:' + r(hang) + 'px' : 'padding-right:0.5em';
    return (
      '<span class="fol-bullet" style="display:inline-block;text-indent:0;' +
      room +
      '">' +
      esc(label.text) +
      '</span>'
    );
  }

  // What the paragraph element carries for the writers: its label, for real PowerPoint bullets.
  function labelAttrs(label) {
    if (!label) return '';
    if (label.bullet) return ' data-bullet="' + esc(label.text) + '"';
    return (
      ' data-num="' +
      label.n +
      '" data-num-format="' +
      label.format +
      '" data-num-fix="' +
      esc(label.prefix + '|' + label.suffix) +
      '"'
    );
  }

  // Tab stops, in points from the left edge of the text area, as the paragraph's data-tabs; the
  // layout pass (layout.js) sizes each tab of the paragraph to reach the next stop.
  function tabStops(p) {
    const list = Array.isArray(p['style:tab-stops']) ? p['style:tab-stops'] : [];
    const out = [];
    for (const stop of list) {
      if (!stop || typeof stop !== 'object') continue;
      const at = pt(stop['style:position'], -1);
      if (at >= 0 && at < 14400) out.push(r(at));
    }
    return out.sort((a, b) => a - b);
  }

  // The label waiting at a paragraph's start goes in front of its first text, inside the span
  // that holds it, so that it takes that text's font, size and colour.
  function addLabel(w) {
    const f = w.frame;
    if (f && f.label) {
      const html = f.label;
      f.label = '';
      addContent(w, html);
    }
  }

  // libmspub writes the horizontal scale a hundredfold (100.1 % arrives as 10010 %); no real scale
  // goes beyond 1000 %, so such values are brought back. Scales within 1 % of normal are left off,
  // since the inline block that scaling needs would keep the span from wrapping.
  function textScale(v) {
    let s = num(v, 100);
    if (s > 1000) s /= 100;
    return Math.abs(s - 100) < 1 ? 100 : s;
  }

  // The line of an underline that is not a plain single one: double, wavy, dotted or dashed.
  function underlineStyle(type, style) {
    if (type === 'double') return 'double';
    if (style === 'wave') return 'wavy';
    if (style === 'dotted') return 'dotted';
    if (/dash/.test(style || '')) return 'dashed';
    return '';
  }

  // A raised or lowered span ("style:text-position": "super 58%", "33% 67%", "-50% 67%"): its
  // raise and its size, both as fractions of the surrounding size. "super" and "sub" without a
  // number are the usual third of the size; a missing size keeps the size. Null when the text
  // stays on the line.
  function textPosition(v) {
    if (v === undefined || v === null) return null;
    const parts = String(v).trim().toLowerCase().split(/\s+/);
    let raise;
    if (parts[0] === 'super') raise = 0.33;
    else if (parts[0] === 'sub') raise = -0.33;
    else if (/^-?[0-9.]+%$/.test(parts[0])) raise = parseFloat(parts[0]) / 100;
    else return null;
    if (!raise || !isFinite(raise)) return null;
    let size = 1;
    if (parts[1] && /^[0-9.]+%$/.test(parts[1])) size = parseFloat(parts[1]) / 100;
    if (!(size > 0) || size > 10) size = 1;
    return { raise: Math.max(-10, Math.min(10, raise)), size };
  }

  function spanStyle(p) {
    const d = [];
    const name = p['style:font-name'];
    const info = fontInfo(name);
    if (name) d.push('font-family:' + esc(fontStack(info.fam, info.doc)));
    // A raised or lowered span is set smaller, and raised by a fraction of the size around it: of
    // its own stated size, or of the size that it inherits, when it states none (em on
    // vertical-align is the span's own, reduced size).
    const shift = textPosition(p['style:text-position']);
    const given = p['fo:font-size'] !== undefined && p['fo:font-size'] !== null;
    const base = given ? pt(p['fo:font-size'], 10) : 0;
    if (given) d.push('font-size:' + r(base * (shift ? shift.size : 1)) + 'px');
    else if (shift && shift.size !== 1) d.push('font-size:' + r(shift.size * 100) + '%');
    const color = colour(p['fo:color'], '');
    if (color) d.push('color:' + esc(color));
    const weight = keyword(p['fo:font-weight'], KEYWORDS.fontWeight, '');
    if (info.bold) d.push('font-weight:bold');
    else if (weight) d.push('font-weight:' + weight);
    const fstyle = keyword(p['fo:font-style'], KEYWORDS.fontStyle, '');
    if (info.italic) d.push('font-style:italic');
    else if (fstyle) d.push('font-style:' + fstyle);
    const variant = keyword(p['fo:font-variant'], KEYWORDS.fontVariant, '');
    if (variant) d.push('font-variant:' + variant);
    const transform = keyword(p['fo:text-transform'], KEYWORDS.textTransform, '');
    if (transform) d.push('text-transform:' + transform);
    if (p['fo:letter-spacing'] !== undefined && p['fo:letter-spacing'] !== null)
      d.push('letter-spacing:' + r(pt(p['fo:letter-spacing'])) + 'px');
    if (p['fo:text-shadow'] && p['fo:text-shadow'] !== 'none')
      d.push('text-shadow:1px 1px 0 rgba(0,0,0,.35)');
    if (p['style:text-outline'] === 'true') {
      d.push('color:transparent;-webkit-text-stroke:0.4px ' + esc(color || '#000000'));
    }
    const deco = [];
    const u = p['style:text-underline-type'];
    const s = p['style:text-line-through-type'];
    if (u && u !== 'none') deco.push('underline');
    if (s && s !== 'none') deco.push('line-through');
    if (deco.length) d.push('text-decoration:' + deco.join(' '));
    if (deco[0] === 'underline') {
      const ls = underlineStyle(u, p['style:text-underline-style']);
      if (ls) d.push('text-decoration-style:' + ls);
    }
    if (shift) {
      if (given) d.push('vertical-align:' + r(base * shift.raise) + 'px');
      else d.push('vertical-align:' + r(shift.raise / shift.size) + 'em');
    }
    if (isPct(p['fo:text-scale'])) {
      const sc = textScale(p['fo:text-scale']);
      if (sc !== 100) d.push('display:inline-block;transform:scaleX(' + sc / 100 + ');transform-origin:left');
    }
    return d.join(';');
  }

  // A link keeps its address only when it leads outside to a web page or a message (http, https,
  // mailto); the window hands such addresses to the host, which opens those it accepts. Anything
  // else (code, other schemes, addresses relative to the window's own) becomes "#".
  const LINK_RE = /^(?:https?:\/\/|mailto:)[^\s\u0000-\u001f]+$/i;

  function linkHref(v) {
    const s = typeof v === 'string' ? v.trim() : '';
    return LINK_RE.test(s) ? s : '#';
  }

  // Control characters other than tab and line feed cannot stand in an SVG document.
  const CONTROL_RE = /[\u0000-\u0008\u000B\u000C\u000E-\u001F]/g;

  function prepareText(t, font) {
    t = String(t)
      .replace(/[\r\n]+$/, '')
      .replace(/\r/g, '\n')
      .replace(CONTROL_RE, '');
    return esc(Symbols.mapSymbols(t, font));
  }

  function addContent(w, piece) {
    const f = w.frame;
    if (!f) return;
    if (f.table && !f.cell) return;
    if (!f.para) openPara(f, '<p style="margin:0">');
    f.html.push(piece);
  }

  // Spans and links are written as they come, but each frame keeps them properly nested: a span
  // opened while another is still open (libmspub's oldest formats never close theirs) ends the
  // first, so that its style does not bleed into the next run, and a paragraph end closes what is
  // still open inside it.
  function openInline(w, tag, piece) {
    const f = w.frame;
    if (!f || (f.table && !f.cell)) return;
    if (tag === 'span' && f.inline.length && f.inline[f.inline.length - 1] === 'span') {
      f.html.push('</span>');
      f.inline.pop();
    }
    addContent(w, piece);
    f.inline.push(tag);
  }

  function closeInline(w, tag) {
    const f = w.frame;
    if (!f || !f.inline.includes(tag)) return;
    for (let t = f.inline.pop(); ; t = f.inline.pop()) {
      f.html.push('</' + t + '>');
      if (t === tag) break;
    }
  }

  // A paragraph's own font size is that of its smallest span. Every line box holds a strut of the
  // paragraph's size and line height, so a paragraph left at the frame's 10 px would set lines of
  // 8 px text as far apart as lines of 10 px text.
  // A paragraph's line spacing ("sp" values) is a multiple of single spacing, which is that of
  // the font of its first span.
  function openPara(f, tag) {
    f.html.push(tag);
    f.para = true;
    f.paraAt = f.html.length - 1;
    f.paraSize = Infinity;
    f.paraFont = null;
    f.paraSpacing = 1;
  }

  function noteSize(f, p) {
    if (f.paraFont === null) f.paraFont = str(p['style:font-name']);
    const v = p['fo:font-size'];
    if (v === undefined || v === null) return;
    const size = pt(v, 0);
    if (size > 0) f.paraSize = Math.min(f.paraSize, size);
  }

  function closePara(f) {
    f.label = '';
    f.tabs = false;
    while (f.inline.length) f.html.push('</' + f.inline.pop() + '>');
    if (f.para) {
      let head = 'margin:0';
      if (Number.isFinite(f.paraSize)) head += ';font-size:' + r(f.paraSize) + 'px';
      const single = lineSpacing(f.paraFont);
      const k = f.paraSpacing;
      if (k > 0 && (k !== 1 || single !== NORMAL_LINE)) head += ';line-height:' + r(k * single);
      f.html[f.paraAt] = f.html[f.paraAt].replace('margin:0', head);
      f.html.push('</p>');
      f.para = false;
    }
  }

  function outerBox(f, content, chainAttrs) {
    const m = f.margins;
    let fo =
      '<foreignObject x="' + r(f.x) + '" y="' + r(f.y) + '" width="' + r(f.w) + '" height="' + r(f.h) + '"';
    if (f.angle)
      fo += ' transform="rotate(' + r(-f.angle) + ' ' + r(f.x + f.w / 2) + ' ' + r(f.y + f.h / 2) + ')"';
    const style =
      'box-sizing:border-box;width:' +
      r(f.w) +
      'px;height:' +
      r(f.h) +
      'px;padding:' +
      m.map((v) => v + 'px').join(' ') +
      OUTER_STYLE_TAIL +
      (JUSTIFY[f.valign] || 'flex-start') +
      OUTER_STYLE_END;
    const cstyle =
      (f.cols > 1
        ? 'column-count:' + f.cols + ';column-gap:' + r(f.gap) + 'px;column-fill:auto;height:100%;'
        : '') + (f.wordart ? wordArtStyle(f) : '');
    return {
      head:
        fo +
        '><div xmlns="' +
        XHTML_NS +
        '" style="' +
        style +
        '"><div class="fol-tf"' +
        chainAttrs +
        frameAttrs(f) +
        ' style="' +
        cstyle +
        '">',
      tail: content + '</div></div></foreignObject>',
    };
  }

  const UNESC = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"' };
  function plainText(html) {
    return html.replace(/<[^>]*>/g, '').replace(/&(amp|lt|gt|quot);/g, (e) => UNESC[e]);
  }

  function hasVisibleText(html) {
    return /\S/.test(plainText(html));
  }

  function endFrame(w) {
    const f = w.frame;
    if (!f) return;
    w.frame = null;
    closePara(f);
    if (f.wordart) sizeWordArt(f);
    const content = f.html.join('');
    let chain = '';
    // Frames repeat a linked story in full, so identical content marks a chain. Short texts
    // (labels, single letters set as separate frames) are never linked stories: the length
    // counts the text, not the markup around it, which alone would exceed any limit.
    if (w.page && plainText(content).length > 40) {
      let c = w.page.chains.get(content);
      if (!c) {
        c = { id: 'c' + ++w.ids, n: 0 };
        w.page.chains.set(content, c);
      }
      chain = ' data-chain="' + c.id + '" data-chain-i="' + c.n + '"';
      c.n++;
    }
    const box = outerBox(f, content, chain);
    if (w.page) {
      const z = w.body.length;
      // WordArt is drawn over what lies under it, as a shape is: nothing wraps its text.
      if (!f.angle && !f.wordart)
        w.page.wraps.push({
          x: f.x,
          y: f.y,
          w: f.w,
          h: f.h,
          m: f.margins,
          z,
          head: box.head,
          tail: box.tail,
        });
      if (hasVisibleText(content)) addObstacle(w, f.x, f.y, f.w, f.h, 'text', f.angle);
    }
    w.body.push(box.head + box.tail);
  }

  /* ---------------------------------------------------------------- tables */

  const CELL_PAD = r(0.04 * 72);

  function startTable(w, p) {
    const cols = lists(p['librevenge:table-columns']).map((c) => r(pt(c['style:column-width'])));
    const f = {
      table: true,
      x: pt(p['svg:x']),
      y: pt(p['svg:y']),
      w: size(p['svg:width']),
      h: size(p['svg:height']),
      angle: 0,
      margins: [0, 0, 0, 0],
      valign: 'top',
      cols: 1,
      html: [],
      para: false,
      inline: [],
      cell: false,
      row: false,
    };
    const tw = cols.length ? r(cols.reduce((a, b) => a + b, 0)) : r(f.w);
    f.tw = tw;
    f.cells = [];
    f.rows = 0;
    f.col = 0;
    let h = '<table style="table-layout:fixed;border-collapse:collapse;width:' + tw + 'px">';
    if (cols.length)
      h += '<colgroup>' + cols.map((c) => '<col style="width:' + c + 'px"/>').join('') + '</colgroup>';
    f.html.push(h + '<tbody>');
    w.frame = f;
  }

  function closeCell(f) {
    if (f.cell) {
      closePara(f);
      f.html.push('</td>');
      f.cell = false;
    }
  }

  function closeRow(f) {
    closeCell(f);
    if (f.row) {
      f.html.push('</tr>');
      f.row = false;
    }
  }

  // A border value such as "0.0139in solid #000000": its width in points, a line style and a
  // colour, in any order; '' when any part is something else.
  function borderValue(v) {
    const parts = (String(v).match(/[^\s(]+(?:\([^)]*\))?/g) || []).map((t) => {
      if (LENGTH_RE.test(t) && !t.endsWith('%')) return r(pt(t)) + 'px';
      return keyword(t, KEYWORDS.borderStyle, '') || colour(t, '');
    });
    return parts.every(Boolean) ? parts.join(' ') : '';
  }

  // The width a cell's line takes in the table, a line being drawn at least one pixel wide.
  function lineWidth(border) {
    const m = /(^|\s)([\d.]+)px/.exec(border || '');
    return m && parseFloat(m[2]) > 0 ? Math.max(1, parseFloat(m[2])) : 0;
  }

  // A cell's lines: the border declarations (side '' for all four) and each side's width.
  function cellLines(p) {
    const borders = {};
    for (const side of ['', '-top', '-right', '-bottom', '-left']) {
      const border = p['fo:border' + side] ? borderValue(p['fo:border' + side]) : '';
      if (border) borders[side] = border;
    }
    const widths = {};
    for (const s of ['top', 'right', 'bottom', 'left'])
      widths[s] = lineWidth(borders['-' + s] || borders['']);
    return { borders, widths };
  }

  // room: per side, what the table's lines take out of the cell's margin.
  function cellStyle(p, borders, room) {
    const d = [];
    const va = p['style:vertical-align'];
    d.push('vertical-align:' + (va === 'middle' || va === 'bottom' ? va : 'top'));
    const pads = ['top', 'right', 'bottom', 'left'].map(
      (s) => r(Math.max(0, pt(p['fo:padding-' + s], CELL_PAD) - (room[s] || 0))) + 'px',
    );
    d.push('padding:' + pads.join(' '));
    for (const side of Object.keys(borders)) d.push('border' + side + ':' + esc(borders[side]));
    const bg = colour(p['fo:background-color'], '');
    if (bg) d.push('background:' + esc(bg));
    d.push('overflow:clip');
    return d.join(';');
  }

  // Writes the cells of a table at its end, once every line is known. The browser centres the
  // lines on the grid (collapsed borders), the widest of two cells' lines on the edge they share,
  // and each of the two gives half its width: that half comes out of the cell's margin, as the
  // publisher draws the lines over the grid, so that the text stays where it is without them
  // and rows do not grow. The table's outer lines are centred on the frame's edges in the same
  // way (the browser takes left and right from the first row's end cells).
  function finishCells(f) {
    const grid = new Map();
    const put = (k, w) => grid.set(k, Math.max(grid.get(k) || 0, w));
    const keys = (c) => {
      const k = { top: [], right: [], bottom: [], left: [] };
      for (let i = 0; i < c.cs; i++) {
        k.top.push('h' + c.row + ',' + (c.col + i));
        k.bottom.push('h' + (c.row + c.rs) + ',' + (c.col + i));
      }
      for (let j = 0; j < c.rs; j++) {
        k.left.push('v' + c.col + ',' + (c.row + j));
        k.right.push('v' + (c.col + c.cs) + ',' + (c.row + j));
      }
      return k;
    };
    for (const c of f.cells) {
      c.keys = keys(c);
      for (const s of Object.keys(c.keys)) for (const k of c.keys[s]) put(k, c.lines.widths[s]);
    }
    const e = { top: 0, right: 0, bottom: 0, left: 0 };
    const first = f.cells.filter((c) => c.row === 0);
    for (const c of f.cells) {
      const room = {};
      for (const s of Object.keys(c.keys))
        room[s] = Math.max(0, ...c.keys[s].map((k) => grid.get(k) || 0)) / 2;
      if (c.row === 0) e.top = Math.max(e.top, room.top);
      if (c.row + c.rs === f.rows) e.bottom = Math.max(e.bottom, room.bottom);
      if (c === first[0]) e.left = room.left;
      if (c === first.at(-1)) e.right = room.right;
      f.html[c.at] =
        '<td' +
        (c.cs > 1 ? ' colspan="' + c.cs + '"' : '') +
        (c.rs > 1 ? ' rowspan="' + c.rs + '"' : '') +
        ' style="' +
        cellStyle(c.p, c.lines.borders, room) +
        '">';
    }
    if (e.top || e.right || e.bottom || e.left) {
      const margin = [e.top, e.right, e.bottom, e.left].map((v) => -r(v) + 'px').join(' ');
      f.html[0] = f.html[0].replace(
        'border-collapse:collapse;width:' + f.tw + 'px',
        'border-collapse:collapse;width:' + r(f.tw + e.left + e.right) + 'px;margin:' + margin,
      );
    }
  }

  function tableOp(w, name, p) {
    const f = w.frame;
    if (!f || !f.table) return;
    if (name === 'openTableRow') {
      closeRow(f);
      const rh = pt(p['librevenge:row-height']);
      f.html.push(rh > 0 ? '<tr style="height:' + r(rh) + 'px">' : '<tr>');
      f.row = true;
      f.rows++;
      f.col = 0;
    } else if (name === 'closeTableRow') {
      closeRow(f);
    } else if (name === 'openTableCell') {
      if (!f.row) return;
      closeCell(f);
      const cs = Math.max(1, parseInt(p['table:number-columns-spanned'], 10) || 1);
      const rs = Math.max(1, parseInt(p['table:number-rows-spanned'], 10) || 1);
      const at = parseInt(p['librevenge:column'], 10);
      const col = at >= 0 ? at : f.col;
      f.col = col + cs;
      // Its <td> is written at the table's end (finishCells).
      f.cells.push({ at: f.html.length, p, cs, rs, row: f.rows - 1, col, lines: cellLines(p) });
      f.html.push('');
      f.cell = true;
    } else if (name === 'closeTableCell') {
      closeCell(f);
    } else if (name === 'endTableObject') {
      closeRow(f);
      f.html.push('</tbody></table>');
      finishCells(f);
      w.frame = null;
      const content = f.html.join('');
      const box = outerBox(f, content, '');
      if (w.page && hasVisibleText(content))
        w.page.obstacles.push({ x: f.x, y: f.y, w: f.w, h: f.h, z: w.body.length, kind: 'text' });
      w.body.push(box.head + box.tail);
    }
  }

  /* ---------------------------------------------------------------- text wrap */

  const GAP = 4;

  // The obstacles of a page in a grid of cells over their extent, so that a frame looks only at
  // the obstacles near it and the wrap pass stays near-linear on pages of thousands of frames.
  // An obstacle over more than a quarter of the cells (or with a size that is no number) is kept
  // apart, and every frame looks at it. near(box) answers the indices of the obstacles that may
  // touch the box, in their order on the page.
  const GRID_MAX = 128;

  function obstacleGrid(obstacles) {
    const finite = (o) => [o.x, o.y, o.w, o.h].every(Number.isFinite);
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    for (const o of obstacles) {
      if (!finite(o)) continue;
      minX = Math.min(minX, o.x - GAP, o.x + o.w + GAP);
      minY = Math.min(minY, o.y - GAP, o.y + o.h + GAP);
      maxX = Math.max(maxX, o.x - GAP, o.x + o.w + GAP);
      maxY = Math.max(maxY, o.y - GAP, o.y + o.h + GAP);
    }
    const side = Math.max(1, Math.min(GRID_MAX, Math.ceil(Math.sqrt(obstacles.length))));
    const cellW = (maxX - minX) / side || 1;
    const cellH = (maxY - minY) / side || 1;
    const cell = (v, min, size) => Math.max(0, Math.min(side - 1, Math.floor((v - min) / size)));
    const cells = Array.from({ length: side * side }, () => []);
    const wide = [];
    obstacles.forEach((o, i) => {
      if (!finite(o)) {
        wide.push(i);
        return;
      }
      const cx0 = cell(o.x - GAP, minX, cellW);
      const cx1 = cell(o.x + o.w + GAP, minX, cellW);
      const cy0 = cell(o.y - GAP, minY, cellH);
      const cy1 = cell(o.y + o.h + GAP, minY, cellH);
      if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) * 4 > side * side) {
        wide.push(i);
        return;
      }
      for (let cy = cy0; cy <= cy1; cy++) for (let cx = cx0; cx <= cx1; cx++) cells[cy * side + cx].push(i);
    });
    const seen = new Int32Array(obstacles.length).fill(-1);
    let query = 0;
    return {
      near(x0, y0, x1, y1) {
        if (![x0, y0, x1, y1].every(Number.isFinite)) return obstacles.map((_, i) => i);
        query++;
        const out = wide.slice();
        for (let cy = cell(y0, minY, cellH); cy <= cell(y1, minY, cellH); cy++) {
          for (let cx = cell(x0, minX, cellW); cx <= cell(x1, minX, cellW); cx++) {
            for (const i of cells[cy * side + cx]) {
              if (seen[i] === query) continue;
              seen[i] = query;
              out.push(i);
            }
          }
        }
        return out.sort((a, b) => a - b);
      },
    };
  }

  // Every unrotated frame wraps, square, around the pictures and text frames drawn above it, by
  // means of floats placed at the start of its content element. Answers how many obstacles were
  // tested against a frame in all (what the grid saves).
  function applyWrap(page, body) {
    const grid = obstacleGrid(page.obstacles);
    let tests = 0;
    for (const fr of page.wraps) {
      const [mt, mr, mb, ml] = fr.m;
      const left = fr.x + ml;
      const top = fr.y + mt;
      const cw = fr.w - ml - mr;
      const ch = fr.h - mt - mb;
      const obs = [];
      for (const i of grid.near(left, top, left + cw, top + ch)) {
        const o = page.obstacles[i];
        if (o.z <= fr.z) continue;
        tests++;
        // Only the part of an obstacle on the page pushes text away: a picture that runs off the
        // page keeps nothing beside it off the page from the frame's text.
        const ox0 = Math.max(o.x, 0);
        const ox1 = Math.min(o.x + o.w, page.width);
        const oy0 = Math.max(o.y, 0);
        const oy1 = Math.min(o.y + o.h, page.height);
        // The gap keeps text off the sides and the bottom of an obstacle that reaches into the
        // text area. An obstacle that only comes near it (within the gap) leaves the lines as they
        // are, and so does the gap above an obstacle: a line box that ends just above a picture
        // (its descent and leading are already room) stays whole rather than being squeezed.
        if (Math.min(ox1, left + cw) - Math.max(ox0, left) < 2) continue;
        if (Math.min(oy1, top + ch) - Math.max(oy0, top) < 2) continue;
        const x0 = Math.max(ox0 - GAP, left) - left;
        const x1 = Math.min(ox1 + GAP, left + cw) - left;
        const y0 = Math.max(oy0, top) - top;
        const y1 = Math.min(oy1 + GAP, top + ch) - top;
        if (x1 - x0 < 2 || y1 - y0 < 2) continue;
        if ((x1 - x0) * (y1 - y0) > 0.6 * cw * ch) continue;
        obs.push({ x0, x1, y0, y1 });
      }
      if (!obs.length) continue;
      obs.sort((a, b) => a.y0 - b.y0);
      const cursor = { left: 0, right: 0 };
      let lastTop = 0;
      let floats = '';
      for (const o of obs) {
        const full = o.x1 - o.x0 > 0.7 * cw;
        const side = full || o.x0 < cw - o.x1 ? 'left' : 'right';
        const fw = full ? cw : side === 'left' ? o.x1 : cw - o.x0;
        const start = Math.max(cursor[side], lastTop);
        const t = Math.max(o.y0, start);
        lastTop = t;
        if (t - start > 0.5) {
          floats +=
            '<div class="fol-wrap" style="float:' +
            side +
            ';clear:' +
            side +
            ';width:0;height:' +
            r(t - start) +
            'px"></div>';
        }
        floats +=
          '<div class="fol-wrap" style="float:' +
          side +
          ';clear:' +
          side +
          ';width:' +
          r(fw) +
          'px;height:' +
          r(o.y1 - t) +
          'px"></div>';
        cursor[side] = o.y1;
        if (full) cursor.right = Math.max(cursor.right, o.y1);
      }
      body[fr.z] = fr.head + floats + fr.tail;
    }
    return tests;
  }

  /* ---------------------------------------------------------------- the walk */

  function pageSvg(page, defs, body) {
    const w = r(page.width);
    const h = r(page.height);
    return (
      '<svg xmlns="' +
      SVG_NS +
      '" xmlns:xlink="http://www.w3.org/1999/xlink" width="' +
      w +
      'pt" height="' +
      h +
      'pt" viewBox="0 0 ' +
      w +
      ' ' +
      h +
      '"><defs>' +
      defs.join('') +
      '</defs><rect width="100%" height="100%" fill="#ffffff"/>\n' +
      body.join('\n') +
      '</svg>'
    );
  }

  // Operation list in, page records ({width, height, svg}) out. Never throws on odd input.
  // The pages of a drawing-operation list; the picture cache keeps the pictures they use.
  function renderPages(ops) {
    if (!Array.isArray(ops)) return [];
    const steps = pageSteps(ops);
    const pages = [];
    for (let p = steps.next(); p; p = steps.next()) pages.push(p);
    return pages;
  }

  // The same pages one at a time, for a reader who is shown page 1 before the others are built:
  // next() builds the next page ({ width, height, svg }), or answers null after the last. The
  // pages are renderPages' own; the pictures they use are kept as renderPages keeps them once the
  // last page is built, and placements() answers their placements (what picturePlacements
  // answers after renderPages). Between calls another rendering may run: each keeps its own.
  function pageSteps(ops) {
    const inUse = new Set();
    const mine = new Map();
    placements = mine;
    const steps = buildPages(Array.isArray(ops) ? ops : []);
    let done = false;
    const next = function () {
      if (done) return null;
      const outer = picturesInUse;
      const outerPlacements = placements;
      picturesInUse = inUse;
      placements = mine;
      try {
        const step = steps.next();
        if (!step.done) return step.value;
        done = true;
        dropUnusedPictures();
        return null;
      } catch (e) {
        done = true;
        dropUnusedPictures();
        throw e;
      } finally {
        picturesInUse = outer;
        placements = done ? mine : outerPlacements;
      }
    };
    return {
      next,
      placements: function () {
        return mine;
      },
    };
  }

  // How many pages renderPages builds of the list: one for each startPage that an endPage closes.
  function pageCount(ops) {
    if (!Array.isArray(ops)) return 0;
    let open = false;
    let n = 0;
    for (const op of ops) {
      if (!Array.isArray(op)) continue;
      if (op[0] === 'startPage') open = true;
      else if (op[0] === 'endPage' && open) {
        n++;
        open = false;
      }
    }
    return n;
  }

  function* buildPages(ops) {
    const w = {
      page: null,
      style: {},
      defs: [],
      body: [],
      patterns: new Map(),
      ids: 0,
      frame: null,
      font: '',
    };
    for (const op of ops) {
      if (!Array.isArray(op)) continue;
      const name = op[0];
      const arg = op.length > 1 ? op[1] : {};
      const p = arg && typeof arg === 'object' && !Array.isArray(arg) ? arg : {};
      switch (name) {
        case 'startPage':
          w.page = {
            width: pt(p['svg:width'], 612),
            height: pt(p['svg:height'], 792),
            chains: new Map(),
            wraps: [],
            obstacles: [],
          };
          w.defs = [];
          w.body = [];
          w.style = {};
          w.patterns = new Map();
          break;
        case 'endPage':
          if (w.page) {
            applyWrap(w.page, w.body);
            const page = { width: w.page.width, height: w.page.height, svg: pageSvg(w.page, w.defs, w.body) };
            yield page;
          }
          w.page = null;
          break;
        case 'setStyle':
          w.style = p;
          break;
        case 'startLayer':
        case 'openGroup':
          w.body.push('<g>');
          break;
        case 'endLayer':
        case 'closeGroup':
          w.body.push('</g>');
          break;
        case 'drawRectangle':
        case 'drawEllipse':
        case 'drawPolygon':
        case 'drawPolyline':
        case 'drawPath':
        case 'drawGraphicObject':
          drawShape(w, name, p);
          break;
        case 'startTextObject':
          w.frame = newFrame(p);
          break;
        case 'endTextObject':
          if (w.frame && !w.frame.table) endFrame(w);
          break;
        case 'startTableObject':
          startTable(w, p);
          break;
        case 'openTableRow':
        case 'closeTableRow':
        case 'openTableCell':
        case 'closeTableCell':
        case 'endTableObject':
          tableOp(w, name, p);
          break;
        case 'openParagraph':
          if (w.frame && (!w.frame.table || w.frame.cell)) {
            closePara(w.frame);
            const ps = paragraphStyle(p);
            const label = listLabel(w.frame, p);
            const tabs = tabStops(p);
            // An empty paragraph is still a line, as tall as its mark's font and spacing make
            // it: min-height of one line height, which an empty line box would not give.
            openPara(
              w.frame,
              '<p style="margin:0;min-height:1lh;' +
                ps +
                '"' +
                labelAttrs(label) +
                (tabs.length ? ' data-tabs="' + tabs.join(' ') + '"' : '') +
                '>',
            );
            const lh = p['fo:line-height'];
            w.frame.paraSpacing = lh === undefined || lh === null ? 1 : isPct(lh) ? num(lh, 100) / 100 : 0;
            if (w.frame.wordart) {
              w.frame.wordart.paras.push(w.frame.paraAt);
              w.frame.paraSpacing = 0;
            }
            w.frame.label = label ? labelHtml(label, p) : '';
            w.frame.tabs = tabs.length > 0;
          }
          break;
        case 'closeParagraph':
          if (w.frame) closePara(w.frame);
          break;
        case 'openSpan':
          w.font = str(p['style:font-name']);
          // The document's own font name stays on the span for the PowerPoint writer, which
          // names it in the presentation.
          openInline(
            w,
            'span',
            '<span style="' +
              spanStyle(w.frame && w.frame.wordart ? Object.assign({}, p, { 'fo:font-size': null }) : p) +
              '"' +
              (w.font ? ' data-font="' + esc(w.font.replace(CONTROL_RE, '')) + '"' : '') +
              '>',
          );
          if (w.frame && w.frame.para && !w.frame.wordart) noteSize(w.frame, p);
          break;
        case 'closeSpan':
          closeInline(w, 'span');
          break;
        case 'openLink':
          openInline(w, 'a', '<a style="color:inherit" href="' + esc(linkHref(p['xlink:href'])) + '">');
          break;
        case 'closeLink':
          closeInline(w, 'a');
          break;
        case 'text': {
          const t = prepareText(typeof arg === 'string' ? arg : '', w.font);
          if (t) {
            addLabel(w);
            addContent(w, t);
          }
          break;
        }
        case 'space':
          addLabel(w);
          addContent(w, ' ');
          break;
        case 'tab':
          addLabel(w);
          addContent(w, w.frame && w.frame.tabs ? '<span class="fol-tab">\t</span>' : '\t');
          break;
        case 'lineBreak':
          addContent(w, '<br/>');
          break;
        default:
          break;
      }
    }
  }

  /* ---------------------------------------------------------------- exports */

  // The live layout pass (layout.js) adds layout, frameLimit and cutPoint to this object.
  const FolRender = {
    renderPages,
    pageSteps,
    pageCount,
    releasePictures,
    picturePlacements,
    pt,
    fontInfo,
    colour,
    linkHref,
    num,
    isPct,
    r,
    esc,
    imageUrl,
    pictureAdjustment,
    pictureSize,
    pictureCache,
    applyWrap,
    fontStack,
    faceFor,
    setDocumentFonts,
    docFamily,
    mapSymbols: Symbols.mapSymbols,
    FAMILIES,
    FAM_CSS,
  };
  global.FolRender = FolRender;
  if (typeof module === 'object' && module && module.exports) module.exports = FolRender;
})(typeof globalThis !== 'undefined' ? globalThis : this);
