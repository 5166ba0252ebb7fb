/* FolBytes: base64 text and bytes, for the page builder and the writers. Plain string and array
 * work, so node can load this file as well: the same object is module.exports there. */
(function (global) {
  'use strict';

  // The bytes of a base64 text. ASCII white space is skipped; any other character outside the
  // alphabet throws, as does bad padding. The engine's own decoder where it has one.
  function base64ToBytes(b64) {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(b64);
    const bin = atob(b64);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }

  // Bytes as a "binary string", one character per byte (what btoa and jsPDF take), built in slices
  // so that large arrays do not overflow the call stack.
  function bytesToBinary(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return s;
  }

  function bytesToBase64(bytes) {
    return btoa(bytesToBinary(bytes));
  }

  // Bytes deflated into a zlib stream by the engine's own compressor. They are written straight
  // into it, not awaited before reading: a write completes as the other side reads it. Stands
  // alone, so that the picture workers can be built from its text.
  async function deflate(bytes) {
    const cs = new CompressionStream('deflate');
    const writer = cs.writable.getWriter();
    writer.write(bytes).catch(() => {});
    writer.close().catch(() => {});
    return new Uint8Array(await new Response(cs.readable).arrayBuffer());
  }

  const FolBytes = { base64ToBytes, bytesToBinary, bytesToBase64, deflate };
  global.FolBytes = FolBytes;
  if (typeof module === 'object' && module && module.exports) module.exports = FolBytes;
})(typeof globalThis !== 'undefined' ? globalThis : this);
