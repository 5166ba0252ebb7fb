/* FolPdfText: the PDF writer's text, shaped and subset. Each run of the flattened pages (one word,
 * or the part of it that one face draws) is shaped by HarfBuzz in its face, so that marks are
 * stacked and placed, Arabic letters joined, Indic conjuncts formed and right-to-left text laid
 * out as the screen shows it; the runs are then written as glyph identifiers. Each face that a
 * document uses is embedded once, cut down by HarfBuzz's subsetter to the glyphs that the whole
 * document shows.
 *
 * jsPDF maps characters to glyphs one by one and cannot write glyph identifiers, so this file
 * extends it from outside, through its font table and its events:
 * - every face is registered with `addFont` under an encoding name of our own, with a marker that
 *   an "addFont" handler (put before jsPDF's TrueType support, whose handlers run in reverse
 *   order of registration) reads to keep jsPDF from looking for a font file of its own;
 * - a "putFont" handler on the document writes our objects for it when jsPDF writes its fonts:
 *   a Type0 font (Identity-H) over a CIDFontType2 font with CIDToGIDMap Identity, its /W widths,
 *   its descriptor and subset file (FontFile2, "ABCDEF+" before its name) and a ToUnicode map;
 * - jsPDF lists in the pages' resources only the fonts that its own `text` has used, so one
 *   empty string is shown in each face (`doc.text([''])`, which writes "() Tj");
 * - the text itself goes into the page through `doc.internal.write`: text objects whose TJ
 *   arrays hold the glyph identifiers (four hexadecimal digits each) and the shifts that put each
 *   glyph where HarfBuzz placed it, marks raised with Ts. A run with a cluster whose glyphs do not
 *   map one to one to its characters (conjuncts, reordered vowels, a glyph that another run maps
 *   to other characters) is marked content with /ActualText, its text in reading order; the
 *   others are read through the ToUnicode map (a ligature's glyph maps to all its characters).
 *
 * HarfBuzz (npm harfbuzzjs) is loaded when the first PDF is written, from app/vendor/harfbuzzjs/:
 * its module index.mjs (shaping, with harfbuzz.wasm) and harfbuzz-subset.wasm, a module without
 * imports that is instantiated here directly.
 *
 * Needs, loaded before it: bytes.js (FolBytes). Node loads this file as well (the parts that need
 * no browser): module.exports there. */
(function (global) {
  'use strict';

  const Bytes = global.FolBytes || require('./bytes.js');

  const SCRIPT_URL =
    typeof document !== 'undefined' && document.currentScript ? document.currentScript.src : '';

  function vendorUrl(name) {
    const base = SCRIPT_URL || (global.location ? global.location.href : 'file:///');
    return new URL('vendor/harfbuzzjs/' + name, base).href;
  }

  /* ---------------------------------------------------------------- loading HarfBuzz */

  let shaperLoad = null;
  let subsetterLoad = null;

  function notLoaded() {
    return new Error('le module de mise en forme du texte n’a pas pu être chargé');
  }

  function loadShaper() {
    if (!shaperLoad) {
      shaperLoad = import(vendorUrl('index.mjs')).catch(() => {
        shaperLoad = null;
        throw notLoaded();
      });
    }
    return shaperLoad;
  }

  // The subsetter's compiled module; each PDF cuts its faces down in an instance of its own. An
  // instance's memory (65 MiB from its start) never shrinks, so one kept for the next PDF would
  // hold what the largest face touched of it for the rest of the session.
  function loadSubsetter() {
    if (!subsetterLoad) {
      subsetterLoad = fetch(vendorUrl('harfbuzz-subset.wasm'))
        .then((res) => {
          if (!res.ok) throw notLoaded();
          return res.arrayBuffer();
        })
        .then((buf) => WebAssembly.compile(buf))
        .catch(() => {
          subsetterLoad = null;
          throw notLoaded();
        });
    }
    return subsetterLoad
      .then((module) => WebAssembly.instantiate(module, {}))
      .then((instance) => instance.exports);
  }

  /* ---------------------------------------------------------------- direction */

  // Hebrew, Arabic, Syriac, Thaana, N'Ko and the Arabic and Hebrew presentation forms.
  const RTL = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/;
  const LTR_STRONG = /[A-Za-z\u00C0-\u058F\u0900-\u1FFF\u2C00-\uFB1C\u{10000}-\u{10FFFF}]/u;
  const DIGIT = /\p{Nd}/u;

  // A run cut into pieces of one direction, in the order the page shows them from left to right,
  // as the bidirectional algorithm orders them in a left-to-right paragraph: letters keep their
  // direction, numbers take that of the letters before them (left to right at the start), and
  // each stretch of right-to-left pieces is shown in reverse order. Characters of no direction
  // (punctuation, marks) go with the piece before them. A run is one word at most (flatten.js
  // cuts lines into words and words where the face changes), which is as far as this ordering
  // needs to reach: the browser has placed the words themselves. `rtl` is the direction in which
  // a piece is shaped.
  function directionPieces(text) {
    if (!RTL.test(text)) return [{ start: 0, end: text.length, rtl: false }];
    const pieces = [];
    let cur = null;
    for (let i = 0; i < text.length; ) {
      const cp = text.codePointAt(i);
      const n = cp > 0xffff ? 2 : 1;
      const ch = text.slice(i, i + n);
      let kind = null;
      if (DIGIT.test(ch)) kind = 'N';
      else if (RTL.test(ch)) kind = 'R';
      else if (LTR_STRONG.test(ch)) kind = 'L';
      if (cur && (kind === null || cur.kind === null || kind === cur.kind)) {
        cur.end = i + n;
        if (cur.kind === null) cur.kind = kind;
      } else {
        cur = { start: i, end: i + n, kind };
        pieces.push(cur);
      }
      i += n;
    }
    let strong = 'L';
    const out = [];
    let stretch = [];
    for (const p of pieces) {
      if (p.kind === 'R' || p.kind === 'L') strong = p.kind;
      const piece = { start: p.start, end: p.end, rtl: p.kind === 'R' };
      if ((p.kind === 'N' ? strong : p.kind) === 'R') {
        stretch.push(piece);
      } else {
        out.push(...stretch.reverse(), piece);
        stretch = [];
      }
    }
    return out.concat(stretch.reverse());
  }

  /* ---------------------------------------------------------------- faces */

  function tableOffset(bytes, tag) {
    const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const n = v.getUint16(4);
    for (let i = 0; i < n; i++) {
      const rec = 12 + 16 * i;
      if (String.fromCharCode(bytes[rec], bytes[rec + 1], bytes[rec + 2], bytes[rec + 3]) === tag)
        return v.getUint32(rec + 8);
    }
    return -1;
  }

  // What the font descriptor says of a face, from its head, hhea, post and OS/2 tables, in
  // thousandths of the em.
  function faceMetrics(bytes) {
    const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const head = tableOffset(bytes, 'head');
    const upem = v.getUint16(head + 18);
    const u = (x) => Math.round((x * 1000) / upem);
    const bbox = [36, 38, 40, 42].map((o) => u(v.getInt16(head + o)));
    const hhea = tableOffset(bytes, 'hhea');
    const post = tableOffset(bytes, 'post');
    const os2 = tableOffset(bytes, 'OS/2');
    const cap = os2 >= 0 && v.getUint16(os2) >= 2 ? u(v.getInt16(os2 + 88)) : bbox[3];
    return {
      upem,
      bbox,
      ascent: u(v.getInt16(hhea + 4)),
      descent: u(v.getInt16(hhea + 6)),
      capHeight: cap,
      italicAngle: post >= 0 ? v.getInt32(post + 4) / 65536 : 0,
      italic: (v.getUint16(head + 44) & 2) !== 0,
    };
  }

  /* ---------------------------------------------------------------- subsetting */

  const SUBSET_NO_HINTING = 0x1;
  const SUBSET_RETAIN_GIDS = 0x2;
  const SUBSET_NO_LAYOUT_CLOSURE = 0x200;
  const SETS_DROP_TABLE_TAG = 3;
  // Tables that no PDF reader uses for a CID font with glyph identifiers: layout, which HarfBuzz
  // has applied, kerning, vertical metrics and device tables.
  const DROP_TABLES = [
    'GSUB',
    'GPOS',
    'GDEF',
    'BASE',
    'JSTF',
    'MATH',
    'kern',
    'vhea',
    'vmtx',
    'hdmx',
    'LTSH',
    'VDMX',
    'DSIG',
    'gasp',
  ];

  function tagNumber(tag) {
    return (
      ((tag.charCodeAt(0) << 24) |
        (tag.charCodeAt(1) << 16) |
        (tag.charCodeAt(2) << 8) |
        tag.charCodeAt(3)) >>>
      0
    );
  }

  // The face cut down to the glyphs listed (and the parts of composite glyphs), hinting left out;
  // glyph identifiers keep their numbers, so the text written with them needs no other map.
  function subsetFace(hb, bytes, glyphs) {
    const heap = () => new Uint8Array(hb.memory.buffer);
    const ptr = hb.malloc(bytes.length);
    heap().set(bytes, ptr);
    const blob = hb.hb_blob_create(ptr, bytes.length, 1, 0, 0);
    const face = hb.hb_face_create(blob, 0);
    const input = hb.hb_subset_input_create_or_fail();
    let sub = 0;
    let out = 0;
    const lenPtr = hb.malloc(4);
    try {
      if (!input) throw new Error('subset');
      const set = hb.hb_subset_input_glyph_set(input);
      for (const g of glyphs) hb.hb_set_add(set, g);
      const drop = hb.hb_subset_input_set(input, SETS_DROP_TABLE_TAG);
      for (const t of DROP_TABLES) hb.hb_set_add(drop, tagNumber(t));
      hb.hb_subset_input_set_flags(input, SUBSET_RETAIN_GIDS | SUBSET_NO_HINTING | SUBSET_NO_LAYOUT_CLOSURE);
      sub = hb.hb_subset_or_fail(face, input);
      if (!sub) throw new Error('subset');
      out = hb.hb_face_reference_blob(sub);
      const data = hb.hb_blob_get_data(out, lenPtr);
      const len = new DataView(hb.memory.buffer).getUint32(lenPtr, true);
      if (!data || !len) throw new Error('subset');
      return heap().slice(data, data + len);
    } finally {
      if (out) hb.hb_blob_destroy(out);
      if (sub) hb.hb_face_destroy(sub);
      if (input) hb.hb_subset_input_destroy(input);
      hb.hb_face_destroy(face);
      hb.hb_blob_destroy(blob);
      hb.free(ptr);
      hb.free(lenPtr);
    }
  }

  // The six capitals before a subset's name, from the face and the glyphs it keeps.
  function subsetTag(id, glyphs) {
    let h = 2166136261;
    const mix = (n) => {
      h ^= n;
      h = Math.imul(h, 16777619) >>> 0;
    };
    for (const ch of id) mix(ch.charCodeAt(0));
    for (const g of glyphs) mix(g);
    let tag = '';
    for (let i = 0; i < 6; i++) {
      tag += String.fromCharCode(65 + (h % 26));
      h = (Math.floor(h / 26) + Math.imul(i + 7, 2654435761 >>> 0)) >>> 0;
    }
    return tag;
  }

  /* ---------------------------------------------------------------- PDF objects */

  function hex4(n) {
    return ('000' + n.toString(16).toUpperCase()).slice(-4);
  }

  // UTF-16BE, in hexadecimal.
  function utf16Hex(text) {
    let out = '';
    for (let i = 0; i < text.length; i++) out += hex4(text.charCodeAt(i));
    return out;
  }

  function toUnicodeCMap(map) {
    const entries = Array.from(map).sort((a, b) => a[0] - b[0]);
    const lines = [
      '/CIDInit /ProcSet findresource begin',
      '12 dict begin',
      'begincmap',
      '/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def',
      '/CMapName /Adobe-Identity-UCS def',
      '/CMapType 2 def',
      '1 begincodespacerange',
      '<0000> <FFFF>',
      'endcodespacerange',
    ];
    for (let i = 0; i < entries.length; i += 100) {
      const block = entries.slice(i, i + 100);
      lines.push(block.length + ' beginbfchar');
      for (const [g, text] of block) lines.push('<' + hex4(g) + '> <' + utf16Hex(text) + '>');
      lines.push('endbfchar');
    }
    lines.push('endcmap', 'CMapName currentdict /CMap defineresource pop', 'end', 'end');
    return lines.join('\n');
  }

  // The /W array: runs of consecutive glyph identifiers with their widths.
  function widthArray(widths) {
    const gids = Array.from(widths.keys()).sort((a, b) => a - b);
    const parts = [];
    for (let i = 0; i < gids.length; ) {
      let j = i;
      while (j + 1 < gids.length && gids[j + 1] === gids[j] + 1) j++;
      parts.push(
        gids[i] +
          ' [' +
          gids
            .slice(i, j + 1)
            .map((g) => widths.get(g))
            .join(' ') +
          ']',
      );
      i = j + 1;
    }
    return '[' + parts.join(' ') + ']';
  }

  // Writes the objects of one face, in jsPDF's "putFont" event (out, newObject, putStream).
  function putFace(face, args) {
    const { out, newObject, putStream } = args;
    const m = face.metrics;
    const name = face.tag + '+' + face.name;
    const file = newObject();
    putStream({ data: Bytes.bytesToBinary(face.subset), addLength1: true, objectId: file });
    out('endobj');
    const cmap = newObject();
    putStream({ data: toUnicodeCMap(face.toUnicode), objectId: cmap });
    out('endobj');
    const descriptor = newObject();
    out('<<');
    out('/Type /FontDescriptor');
    out('/FontName /' + name);
    // Symbolic (its glyphs are named by identifier, not by a standard encoding), italic when so.
    out('/Flags ' + (4 | (m.italic ? 64 : 0)));
    out('/FontBBox [' + m.bbox.join(' ') + ']');
    out('/ItalicAngle ' + m.italicAngle);
    out('/Ascent ' + m.ascent);
    out('/Descent ' + m.descent);
    out('/CapHeight ' + m.capHeight);
    out('/StemV 80');
    out('/FontFile2 ' + file + ' 0 R');
    out('>>');
    out('endobj');
    const cid = newObject();
    out('<<');
    out('/Type /Font');
    out('/Subtype /CIDFontType2');
    out('/BaseFont /' + name);
    out('/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>');
    out('/FontDescriptor ' + descriptor + ' 0 R');
    out('/CIDToGIDMap /Identity');
    out('/DW 0');
    out('/W ' + widthArray(face.widths));
    out('>>');
    out('endobj');
    args.font.objectNumber = newObject();
    out('<<');
    out('/Type /Font');
    out('/Subtype /Type0');
    out('/BaseFont /' + name);
    out('/Encoding /Identity-H');
    out('/DescendantFonts [' + cid + ' 0 R]');
    out('/ToUnicode ' + cmap + ' 0 R');
    out('>>');
    out('endobj');
    args.font.isAlreadyPutted = true;
  }

  /* ---------------------------------------------------------------- jsPDF's font table */

  // The encoding name under which our faces sit in jsPDF's table: jsPDF's own text writers leave
  // fonts of an encoding they do not know alone, and its "putFont" handlers skip them.
  const ENCODING = 'FolvanGlyphs';
  const MARK = 'folvan-shaped:';
  let hooked = false;

  function hookJsPdf(JsPDF) {
    if (hooked) return;
    hooked = true;
    // Called before a document is made: jsPDF subscribes the handlers of this list to each new
    // document, in reverse order, so pushed last this one runs before its TrueType support, which
    // would otherwise look for a font file of that name.
    JsPDF.API.events.push([
      'addFont',
      (data) => {
        if (String(data.font.postScriptName).startsWith(MARK)) data.font.isStandardFont = true;
      },
    ]);
  }

  /* ---------------------------------------------------------------- shaping a document */

  // Shapes every run of the flattened pages in its face and collects, per face, the glyphs the
  // document shows. `loadBytes(face id)` resolves to a face file's bytes. Resolves to the shaped
  // text, which embeds its faces in a jsPDF document (`embed`) and writes runs (`show`).
  async function prepare(flats, loadBytes) {
    const runs = [];
    for (const flat of flats) for (const list of flat.text) for (const run of list) runs.push(run);
    if (!runs.length) return new ShapedText(new Map(), new Map());
    const hb = await loadShaper();
    const faces = new Map();
    for (const run of runs) {
      const id = run.fam + '-' + run.style;
      if (!faces.has(id)) faces.set(id, { id, bytes: null });
    }
    for (const face of faces.values()) {
      face.bytes = await loadBytes(face.id);
      const known = parsedFace(hb, face.bytes);
      face.metrics = known.metrics;
      face.hbFont = known.font;
      face.name = faceName(face.id.split('-')[0]);
      face.widths = new Map([[0, Math.round((face.hbFont.glyphHAdvance(0) * 1000) / face.metrics.upem)]]);
      face.toUnicode = new Map();
    }
    const shaped = new Map();
    for (const run of runs) shaped.set(run, shapeRun(hb, faces.get(run.fam + '-' + run.style), run.text));
    forgetFaces(new Set(Array.from(faces.values(), (f) => f.bytes)));
    return new ShapedText(faces, shaped);
  }

  // The faces HarfBuzz has read, by their bytes (the face store hands out the same bytes for a
  // face every time: flatten.js keeps the bundled files, doc_fonts.js the machine's): a face file
  // is read once per page, and what HarfBuzz learns in shaping (its shaping plans) serves every
  // later document. A document's own faces (embedded in its file) are let go once a PDF no longer
  // uses them, or when the document is closed; HarfBuzz's objects are freed with them.
  const parsed = new Map(); // bytes -> { font, metrics, session }

  function parsedFace(hb, bytes) {
    let known = parsed.get(bytes);
    if (!known) {
      const font = new hb.Font(new hb.Face(new hb.Blob(bytes), 0));
      known = { font, metrics: faceMetrics(bytes), session: keptForSession(bytes) };
      parsed.set(bytes, known);
    }
    return known;
  }

  function keptForSession(bytes) {
    const flat = global.FolExport && global.FolExport._flatten;
    return !!(flat && flat.keptForSession(bytes));
  }

  // Lets go of the faces that the session does not keep, except those whose bytes are in `keep`.
  function forgetFaces(keep) {
    for (const [bytes, known] of parsed)
      if (!known.session && !(keep && keep.has(bytes))) parsed.delete(bytes);
  }

  // How many faces HarfBuzz holds now (for the tests: a second document reuses the first's).
  function parsedFaces() {
    return parsed.size;
  }

  // The font name written in the PDF: a document family's own (its letters and digits), else
  // that of the bundled family.
  function faceName(fam) {
    const doc = global.FolRender && global.FolRender.docFamily && global.FolRender.docFamily(fam);
    const own = doc ? String(doc.name).replace(/[^A-Za-z0-9-]/g, '') : '';
    return own || 'fv-' + fam;
  }

  // One run shaped: its glyphs from left to right ({ g, ax, dx, dy } in thousandths of the em),
  // its advance (thousandths of the em) and whether its text needs ActualText to be read back.
  function shapeRun(hb, face, text) {
    const upem = face.metrics.upem;
    const u = (x) => (x * 1000) / upem;
    const glyphs = [];
    let actual = false;
    let advance = 0;
    for (const piece of directionPieces(text)) {
      const part = text.slice(piece.start, piece.end);
      const buf = new hb.Buffer();
      buf.addText(part);
      buf.guessSegmentProperties();
      buf.setDirection(piece.rtl ? hb.Direction.RTL : hb.Direction.LTR);
      hb.shape(face.hbFont, buf);
      const infos = buf.getGlyphInfos();
      const pos = buf.getGlyphPositions();
      // Cluster starts in text order: each cluster's characters run to the next one's start.
      const starts = Array.from(new Set(infos.map((i) => i.cluster))).sort((a, b) => a - b);
      const next = new Map(starts.map((s, i) => [s, i + 1 < starts.length ? starts[i + 1] : part.length]));
      const count = new Map();
      for (const info of infos) count.set(info.cluster, (count.get(info.cluster) || 0) + 1);
      infos.forEach((info, i) => {
        const g = info.codepoint;
        const chars = part.slice(info.cluster, next.get(info.cluster));
        if (!face.widths.has(g)) face.widths.set(g, Math.round(u(face.hbFont.glyphHAdvance(g))));
        if (g === 0) {
          // No glyph for this character in the face: nothing is drawn for it, and the text
          // carries it for extraction.
          actual = true;
        } else if (count.get(info.cluster) === 1) {
          const known = face.toUnicode.get(g);
          if (known === undefined) face.toUnicode.set(g, chars);
          else if (known !== chars) actual = true;
        } else {
          if (!face.toUnicode.has(g)) face.toUnicode.set(g, chars);
          actual = true;
        }
        glyphs.push({ g, ax: u(pos[i].xAdvance), dx: u(pos[i].xOffset), dy: u(pos[i].yOffset) });
        advance += u(pos[i].xAdvance);
      });
    }
    return { glyphs, advance, actual, text };
  }

  function num(x) {
    const r = Math.round(x * 1000) / 1000;
    return Object.is(r, -0) ? '0' : String(r);
  }

  class ShapedText {
    constructor(faces, shaped) {
      this.faces = faces;
      this.shaped = shaped;
    }

    // The natural width of a run in points at its size, or 0 when it was not shaped.
    width(run) {
      const s = this.shaped.get(run);
      return s ? (s.advance / 1000) * run.size : 0;
    }

    // Subsets every face to the glyphs shown and registers it with the jsPDF document, whose
    // "putFont" event then writes it; each face's empty string (see above) goes on the first page.
    async embed(doc) {
      if (!this.faces.size) return;
      const hb = await loadSubsetter();
      for (const face of this.faces.values()) {
        const glyphs = Array.from(face.widths.keys()).sort((a, b) => a - b);
        face.subset = subsetFace(hb, face.bytes, glyphs);
        face.tag = subsetTag(face.id, glyphs);
        face.key = doc.addFont(MARK + face.id, 'fv-shaped-' + face.id, 'normal', 'normal', ENCODING);
      }
      const byKey = new Map(Array.from(this.faces.values(), (f) => [f.key, f]));
      doc.internal.events.subscribe('putFont', (args) => {
        const face = byKey.get(args.font.id);
        if (face) putFace(face, args);
      });
      for (const face of this.faces.values()) {
        doc.setFont('fv-shaped-' + face.id, 'normal');
        doc.text([''], 0, 0);
      }
    }

    // Writes one run's glyphs at its baseline origin `at` (page points, turned; scale k), in its colour,
    // turned with its frame, stretched horizontally by `tz` when it is given (the horizontal
    // scale outlives the text object, see export.js), stroked when outlined, filled and stroked
    // when it has a stroke of its own (WordArt).
    show(doc, run, at, k, tz) {
      const s = this.shaped.get(run);
      const face = this.faces.get(run.fam + '-' + run.style);
      if (!s || !face) return;
      const size = run.size * k;
      const c = run.color;
      const h = doc.internal.pageSize.getHeight();
      const x = at.x * k;
      const y = h - at.y * k;
      const ops = ['BT', '/' + face.key + ' ' + num(size) + ' Tf'];
      if (tz !== null) ops.push(num(tz * 100) + ' Tz');
      ops.push(num(c.r / 255) + ' ' + num(c.g / 255) + ' ' + num(c.b / 255) + ' rg');
      if (run.outline) ops.push('1 Tr');
      else if (run.stroke) ops.push('2 Tr');
      if (run.rot) {
        const t = (run.rot.a * Math.PI) / 180;
        const co = Math.cos(t);
        const si = Math.sin(t);
        ops.push([co, -si, si, co, x, y].map(num).join(' ') + ' Tm');
      } else {
        ops.push('1 0 0 1 ' + num(x) + ' ' + num(y) + ' Tm');
      }
      if (s.actual) ops.push('/Span <</ActualText <FEFF' + utf16Hex(s.text) + '>>> BDC');
      // Each glyph's origin is the pen plus its offset; the current point after a glyph is its
      // origin plus its width in /W. A TJ number moves the current point back by that many
      // thousandths of the em (the horizontal scale applies to it as to the widths).
      let pen = 0;
      let cur = 0;
      let rise = 0;
      let arr = [];
      const flush = () => {
        if (arr.length) ops.push('[' + arr.join('') + '] TJ');
        arr = [];
      };
      for (const gl of s.glyphs) {
        if (gl.g !== 0) {
          const want = Math.abs(gl.dy) > 0.01 ? gl.dy : 0;
          if (want !== rise) {
            flush();
            ops.push(num((want / 1000) * size) + ' Ts');
            rise = want;
          }
          const shift = Math.round((pen + gl.dx - cur) * 100) / 100;
          if (shift !== 0) arr.push(num(-shift));
          arr.push('<' + hex4(gl.g) + '>');
          cur += shift + face.widths.get(gl.g);
        }
        pen += gl.ax;
      }
      flush();
      if (rise !== 0) ops.push('0 Ts');
      if (s.actual) ops.push('EMC');
      if (run.outline || run.stroke) ops.push('0 Tr');
      ops.push('ET');
      doc.internal.write(ops.join('\n'));
    }
  }

  const FolPdfText = {
    hookJsPdf,
    prepare,
    directionPieces,
    toUnicodeCMap,
    widthArray,
    subsetTag,
    forgetFaces,
    parsedFaces,
  };
  global.FolPdfText = FolPdfText;
  if (typeof module === 'object' && module && module.exports) module.exports = FolPdfText;
})(typeof window !== 'undefined' ? window : globalThis);
