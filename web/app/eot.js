/* FolEot: fonts embedded in a document, which the engine hands over as Embedded OpenType (EOT)
 * data in the "font" operation. decode() gives back the TrueType or OpenType font inside: the
 * header read, the XOR obfuscation undone (key 0x50). MicroType Express compression is not
 * decoded: such a font is refused with the reason, and the document's text keeps its bundled
 * family. Plain byte work, so node loads this file too (module.exports). */
(function (global) {
  'use strict';

  const FLAG_COMPRESSED = 0x00000004; // TTEMBED_TTCOMPRESSED: MicroType Express
  const FLAG_XOR = 0x10000000; // TTEMBED_XORENCRYPTDATA
  const XOR_KEY = 0x50;
  const MAGIC = 0x504c;

  function fail(code, message) {
    const e = new Error(message);
    e.code = code;
    return e;
  }

  // The UTF-16LE name that starts at `at` with its byte count; { text, next }.
  function utf16(view, at) {
    const size = view.getUint16(at, true);
    let text = '';
    for (let i = 0; i + 1 < size; i += 2) text += String.fromCharCode(view.getUint16(at + 2 + i, true));
    return { text: text.replace(/\0+$/, ''), next: at + 2 + size };
  }

  // The embedding rule of the OS/2 fsType bits (the host applies the same one to installed
  // fonts): 0x0002 "restricted" alone forbids embedding, 0x0004 (preview and print) or 0x0008
  // (editable) beside it allow it; 0x0200 "bitmap only" forbids embedding outlines.
  function embeddingAllowed(fsType) {
    if (fsType & 0x0200) return false;
    if (fsType & 0x0002 && !(fsType & 0x000c)) return false;
    return true;
  }

  // An EOT file's font. Returns { font, family, style, full, weight, italic, fsType, cff };
  // throws an error with a code: "eot" (not EOT, or cut short), "mtx" (compressed),
  // "licence" (embedding forbidden).
  function decode(input) {
    const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
    if (bytes.length < 82) throw fail('eot', 'police incorporée illisible');
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const eotSize = view.getUint32(0, true);
    const dataSize = view.getUint32(4, true);
    const version = view.getUint32(8, true);
    const flags = view.getUint32(12, true);
    if (
      view.getUint16(34, true) !== MAGIC ||
      eotSize > bytes.length ||
      dataSize > eotSize ||
      ![0x00010000, 0x00020001, 0x00020002].includes(version)
    ) {
      throw fail('eot', 'police incorporée illisible');
    }
    const italic = bytes[27] === 1;
    const weight = view.getUint32(28, true);
    const fsType = view.getUint16(32, true);
    // After the fixed part (82 bytes, the last two of them padding): family, style, version and
    // full names, each preceded by its byte count and, after the first, by two bytes of padding.
    let at = 82;
    const family = utf16(view, at);
    const style = utf16(view, family.next + 2);
    const ver = utf16(view, style.next + 2);
    const full = utf16(view, ver.next + 2);
    at = full.next;
    // The font data is the last part of the file, whatever the version puts before it.
    const start = eotSize - dataSize;
    if (start < at) throw fail('eot', 'police incorporée illisible');
    if (flags & FLAG_COMPRESSED) {
      throw fail('mtx', 'police incorporée compressée (MicroType Express) : non décodée');
    }
    const font = bytes.slice(start, eotSize);
    if (flags & FLAG_XOR) for (let i = 0; i < font.length; i++) font[i] ^= XOR_KEY;
    const tag = String.fromCharCode(font[0], font[1], font[2], font[3]);
    if (!['\0\x01\0\0', 'true', 'OTTO'].includes(tag)) {
      throw fail('eot', 'police incorporée illisible');
    }
    const inner = os2FsType(font);
    if (!embeddingAllowed(fsType) || (inner !== null && !embeddingAllowed(inner))) {
      throw fail('licence', 'la licence de la police incorporée interdit de l’incorporer');
    }
    return {
      font,
      family: family.text,
      style: style.text,
      full: full.text,
      weight,
      italic,
      fsType,
      cff: tag === 'OTTO',
    };
  }

  // The fsType of an sfnt's OS/2 table, null when it has none.
  function os2FsType(font) {
    const view = new DataView(font.buffer, font.byteOffset, font.byteLength);
    const n = view.getUint16(4);
    for (let i = 0; i < n && 12 + 16 * i + 16 <= font.length; i++) {
      const r = 12 + 16 * i;
      if (String.fromCharCode(font[r], font[r + 1], font[r + 2], font[r + 3]) === 'OS/2') {
        const off = view.getUint32(r + 8);
        return off + 10 <= font.length ? view.getUint16(off + 8) : null;
      }
    }
    return null;
  }

  const FolEot = { decode, embeddingAllowed };
  global.FolEot = FolEot;
  if (typeof module === 'object' && module && module.exports) module.exports = FolEot;
})(typeof globalThis !== 'undefined' ? globalThis : this);
