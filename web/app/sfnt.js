/* FolSfnt: what the window reads from a document's own font (installed, or embedded in the
 * document): its family names, weight, slant, embedding permission, outlines, and the characters
 * it draws (its cmap, as sorted flat ranges of first and last code points, the form of the
 * bundled families' coverage). Plain byte work, so node loads this file too (module.exports). */
(function (global) {
  'use strict';

  function tableDirectory(view) {
    const out = {};
    const n = view.getUint16(4);
    for (let i = 0; i < n && 12 + 16 * i + 16 <= view.byteLength; i++) {
      const r = 12 + 16 * i;
      let tag = '';
      for (let k = 0; k < 4; k++) tag += String.fromCharCode(view.getUint8(r + k));
      const offset = view.getUint32(r + 8);
      const length = view.getUint32(r + 12);
      if (offset + length <= view.byteLength) out[tag] = { offset, length };
    }
    return out;
  }

  function familyNames(view, t) {
    const names = [];
    if (!t) return names;
    const count = view.getUint16(t.offset + 2);
    const strings = t.offset + view.getUint16(t.offset + 4);
    for (let i = 0; i < count; i++) {
      const r = t.offset + 6 + 12 * i;
      if (r + 12 > t.offset + t.length) break;
      const platform = view.getUint16(r);
      const id = view.getUint16(r + 6);
      const length = view.getUint16(r + 8);
      const at = strings + view.getUint16(r + 10);
      if ((id !== 1 && id !== 16) || at + length > view.byteLength) continue;
      let s = '';
      if (platform === 1) {
        for (let k = 0; k < length; k++) s += String.fromCharCode(view.getUint8(at + k));
      } else if (platform === 0 || platform === 3) {
        for (let k = 0; k + 1 < length; k += 2) s += String.fromCharCode(view.getUint16(at + k));
      } else continue;
      if (s && !names.includes(s)) names.push(s);
    }
    return names;
  }

  // Code point ranges of the best Unicode subtable: format 12 (full repertoire) before format 4
  // (basic plane). Glyph 0 (.notdef) does not count as drawing a character.
  function cmapRanges(view, t) {
    if (!t) return [];
    const n = view.getUint16(t.offset + 2);
    let best = null;
    for (let i = 0; i < n; i++) {
      const r = t.offset + 4 + 8 * i;
      const platform = view.getUint16(r);
      const encoding = view.getUint16(r + 2);
      const at = t.offset + view.getUint32(r + 4);
      if (at + 4 > view.byteLength) continue;
      const format = view.getUint16(at);
      const unicode = platform === 0 || (platform === 3 && (encoding === 1 || encoding === 10));
      const symbol = platform === 3 && encoding === 0;
      if (!unicode && !symbol) continue;
      const rank = (format === 12 ? 2 : format === 4 ? 1 : 0) + (unicode ? 4 : 0);
      if ((format === 4 || format === 12) && (!best || rank > best.rank)) best = { at, format, rank };
    }
    if (!best) return [];
    const cps = [];
    if (best.format === 12) {
      const groups = view.getUint32(best.at + 12);
      for (let g = 0; g < groups; g++) {
        const r = best.at + 16 + 12 * g;
        const start = view.getUint32(r);
        const end = view.getUint32(r + 4);
        const glyph = view.getUint32(r + 8);
        cps.push([glyph === 0 ? start + 1 : start, end]);
      }
    } else {
      const segs = view.getUint16(best.at + 6) >> 1;
      const ends = best.at + 14;
      const starts = ends + 2 * segs + 2;
      const deltas = starts + 2 * segs;
      const offsets = deltas + 2 * segs;
      for (let s = 0; s < segs; s++) {
        const end = view.getUint16(ends + 2 * s);
        const start = view.getUint16(starts + 2 * s);
        const delta = view.getUint16(deltas + 2 * s);
        const ro = view.getUint16(offsets + 2 * s);
        if (start === 0xffff) continue;
        for (let c = start; c <= end; c++) {
          let glyph;
          if (ro === 0) glyph = (c + delta) & 0xffff;
          else {
            const g = offsets + 2 * s + ro + 2 * (c - start);
            glyph = g + 2 <= view.byteLength ? view.getUint16(g) : 0;
            if (glyph) glyph = (glyph + delta) & 0xffff;
          }
          if (glyph) cps.push([c, c]);
        }
      }
    }
    cps.sort((a, b) => a[0] - b[0]);
    const flat = [];
    for (const [lo, hi] of cps) {
      if (lo > hi) continue;
      const last = flat.length - 1;
      if (last > 0 && lo <= flat[last] + 1) flat[last] = Math.max(flat[last], hi);
      else flat.push(lo, hi);
    }
    return flat;
  }

  // The facts of a single font (not a collection); null when the bytes are no font.
  function info(input) {
    const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
    if (bytes.length < 12) return null;
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const tag = view.getUint32(0);
    if (tag !== 0x00010000 && tag !== 0x74727565 && tag !== 0x4f54544f) return null;
    try {
      const t = tableDirectory(view);
      const os2 = t['OS/2'];
      const head = t.head;
      const fsSelection = os2 && os2.length >= 64 ? view.getUint16(os2.offset + 62) : 0;
      return {
        families: familyNames(view, t.name),
        weight: os2 ? view.getUint16(os2.offset + 4) : 400,
        italic: !!(fsSelection & 1) || !!(head && view.getUint16(head.offset + 44) & 2),
        fsType: os2 ? view.getUint16(os2.offset + 8) : 0,
        glyf: !!(t.glyf && t.loca),
        cff: !!(t['CFF '] || t.CFF2),
        ranges: cmapRanges(view, t.cmap),
      };
    } catch (e) {
      return null; // a table that points past the end
    }
  }

  const FolSfnt = { info };
  global.FolSfnt = FolSfnt;
  if (typeof module === 'object' && module && module.exports) module.exports = FolSfnt;
})(typeof globalThis !== 'undefined' ? globalThis : this);
