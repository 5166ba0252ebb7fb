/* The PDF writer's stream compression (part of FolExport). jsPDF compresses each stream (page
 * contents, fonts, forms, palettes) synchronously with a deflate written in JavaScript. The
 * writer therefore makes its PDF with jsPDF's compression off, and this pass deflates every
 * stream that has no filter yet with the browser's own deflate (CompressionStream), then writes
 * the file again with the streams' new lengths and a new cross-reference table.
 *
 * It reads the file as jsPDF writes it: the header, then "N G obj" objects one after the other,
 * each a dictionary, possibly followed by its stream of /Length bytes, then "xref" and the
 * trailer. A file it does not recognise so comes back unchanged.
 *
 * Needs, loaded before it: bytes.js (FolBytes), flatten.js (FolExport). */
(function (global) {
  'use strict';

  const FolExport = global.FolExport;
  const { deflate } = global.FolBytes;

  // Streams shorter than this gain nothing from deflate's own header and checksum.
  const SMALLEST = 64;

  function latin1(s) {
    const out = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  }

  // Index just past the dictionary that starts at `at` ("<<"), or -1: nested dictionaries,
  // literal strings (with escapes and balanced parentheses) and hexadecimal strings are skipped.
  function dictEnd(s, at) {
    let depth = 0;
    for (let i = at; i < s.length; i++) {
      const c = s[i];
      if (c === '<' && s[i + 1] === '<') {
        depth++;
        i++;
      } else if (c === '>' && s[i + 1] === '>') {
        depth--;
        i++;
        if (!depth) return i + 1;
      } else if (c === '<') {
        const close = s.indexOf('>', i);
        if (close < 0) return -1;
        i = close;
      } else if (c === '(') {
        let level = 1;
        for (i++; i < s.length && level; i++) {
          if (s[i] === '\\') i++;
          else if (s[i] === '(') level++;
          else if (s[i] === ')') level--;
        }
        i--;
      }
    }
    return -1;
  }

  const OBJ_RE = /(\d+) (\d+) obj\n/y;

  // The objects of the file: { num, start, end } (end just past "endobj\n"), and for a stream
  // the end of its dictionary, where its data starts and its length; null when the file is not
  // laid out as expected.
  function objects(s) {
    const list = [];
    let pos = s.search(/\n\d+ \d+ obj\n/) + 1;
    if (pos <= 0) return null;
    while (pos < s.length) {
      OBJ_RE.lastIndex = pos;
      const m = OBJ_RE.exec(s);
      if (!m) break;
      const obj = { num: Number(m[1]), start: pos };
      const body = OBJ_RE.lastIndex;
      let after = body;
      if (s.startsWith('<<', body)) {
        after = dictEnd(s, body);
        if (after < 0) return null;
      }
      if (s.startsWith('\nstream\n', after)) {
        const dict = s.slice(body, after);
        const len = /\/Length (\d+)(?! \d+ R)/.exec(dict);
        if (!len) return null;
        obj.dict = [body, after];
        obj.data = after + '\nstream\n'.length;
        obj.length = Number(len[1]);
        if (!s.startsWith('\nendstream\nendobj\n', obj.data + obj.length)) return null;
        obj.end = obj.data + obj.length + '\nendstream\nendobj\n'.length;
      } else {
        const end = s.indexOf('endobj\n', after);
        if (end < 0) return null;
        obj.end = end + 'endobj\n'.length;
      }
      list.push(obj);
      pos = obj.end;
    }
    return s.startsWith('xref\n', pos) ? { list, xref: pos } : null;
  }

  function wanted(s, obj) {
    if (obj.data === undefined || obj.length < SMALLEST) return false;
    const dict = s.slice(obj.dict[0], obj.dict[1]);
    return !/\/Filter\b/.test(dict) && !/\/Type\s*\/Metadata\b/.test(dict);
  }

  // The PDF (a binary string, as jsPDF's output() gives it) with its unfiltered streams
  // deflated, as bytes.
  async function compressStreams(s) {
    const bytes = latin1(s);
    const found = objects(s);
    if (!found) return bytes;
    const { list, xref } = found;
    const packed = await Promise.all(
      list.map((obj) => (wanted(s, obj) ? deflate(bytes.subarray(obj.data, obj.data + obj.length)) : null)),
    );
    const parts = [bytes.subarray(0, list.length ? list[0].start : xref)];
    let offset = parts[0].length;
    const offsets = new Map();
    list.forEach((obj, i) => {
      offsets.set(obj.num, offset);
      const z = packed[i];
      let chunk;
      if (!z || z.length >= obj.length) {
        chunk = [bytes.subarray(obj.start, obj.end)];
      } else {
        const dict = s
          .slice(obj.dict[0], obj.dict[1])
          .replace(/\/Length (\d+)(?! \d+ R)/, '/Length ' + z.length)
          .replace(/>>$/, '/Filter /FlateDecode\n>>');
        chunk = [
          bytes.subarray(obj.start, obj.dict[0]),
          latin1(dict + '\nstream\n'),
          z,
          latin1('\nendstream\nendobj\n'),
        ];
      }
      for (const c of chunk) {
        parts.push(c);
        offset += c.length;
      }
    });
    // The cross-reference table: the same entries, at the objects' new places.
    const trailer = s.indexOf('trailer\n', xref);
    const head = /^xref\n0 (\d+)\n/.exec(s.slice(xref, xref + 32));
    if (trailer < 0 || !head) return bytes;
    const lines = s.slice(xref + head[0].length, trailer).split('\n');
    const table = lines.map((line, n) =>
      offsets.has(n) ? String(offsets.get(n)).padStart(10, '0') + ' 00000 n ' : line,
    );
    const startxref = offset;
    const end = s.indexOf('startxref\n', trailer);
    if (end < 0) return bytes;
    parts.push(
      latin1(head[0] + table.join('\n') + s.slice(trailer, end) + 'startxref\n' + startxref + '\n%%EOF'),
    );
    const out = new Uint8Array(offset + parts[parts.length - 1].length);
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }

  // For the PDF writer (export.js); not part of the module's interface.
  FolExport._streams = { compressStreams };
})(typeof window !== 'undefined' ? window : globalThis);
