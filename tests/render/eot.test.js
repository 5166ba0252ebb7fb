'use strict';
// Fonts embedded in a document: the engine's "font" operation of lmt_v12.0_fonts (EOT, XOR
// obfuscated) decoded by web/app/eot.js into the TrueType font it carries; and the refusals of
// compressed, restricted and broken EOT data.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { corpusFile, needs } = require('../lib/corpus');
const path = require('path');
const { WASM_DIR, loadModule, convertJson } = require('../engine/module');
const FolEot = require('../../web/app/eot.js');
const FolBytes = require('../../web/app/bytes.js');
const FolSfnt = require('../../web/app/sfnt.js');

// The tables of an sfnt: tag -> { offset, length }.
function tables(font) {
  const view = new DataView(font.buffer, font.byteOffset, font.byteLength);
  const out = {};
  for (let i = 0; i < view.getUint16(4); i++) {
    const r = 12 + 16 * i;
    out[String.fromCharCode(...font.subarray(r, r + 4))] = {
      offset: view.getUint32(r + 8),
      length: view.getUint32(r + 12),
    };
  }
  return out;
}

// An EOT (version 0x00020001) around a font, as a document would carry it.
function makeEot(font, { flags = 0, fsType = 0, family = 'DejaVu Sans' } = {}) {
  const name = (s) => {
    const b = Buffer.alloc(2 + 2 * s.length);
    b.writeUInt16LE(2 * s.length, 0);
    for (let i = 0; i < s.length; i++) b.writeUInt16LE(s.charCodeAt(i), 2 + 2 * i);
    return b;
  };
  const pad = Buffer.alloc(2);
  const names = Buffer.concat([
    name(family),
    pad,
    name('Book'),
    pad,
    name('Version 2'),
    pad,
    name(family),
    pad,
    name(''),
  ]);
  const data = Buffer.from(font);
  if (flags & 0x10000000) for (let i = 0; i < data.length; i++) data[i] ^= 0x50;
  const head = Buffer.alloc(82);
  head.writeUInt32LE(82 + names.length + data.length, 0);
  head.writeUInt32LE(data.length, 4);
  head.writeUInt32LE(0x00020001, 8);
  head.writeUInt32LE(flags, 12);
  head.writeUInt32LE(400, 28);
  head.writeUInt16LE(fsType, 32);
  head.writeUInt16LE(0x504c, 34);
  return new Uint8Array(Buffer.concat([head, names, data]));
}

test(
  'the embedded font of lmt_v12.0_fonts decodes to its TrueType font',
  {
    skip:
      needs('lmt_v12.0_fonts.pub') ||
      (!fs.existsSync(path.join(WASM_DIR, 'pub2svg.wasm')) && 'the conversion module is not built (make)'),
  },
  async () => {
    const mod = await loadModule();
    const ops = JSON.parse(convertJson(mod, fs.readFileSync(corpusFile('lmt_v12.0_fonts.pub'))).text);
    const fonts = ops.filter((o) => o[0] === 'font');
    assert.equal(fonts.length, 1);
    assert.equal(fonts[0][1]['librevenge:name'], 'Times New Roman');
    assert.equal(fonts[0][1]['librevenge:mime-type'], 'application/vnd.ms-fontobject');
    const eot = FolBytes.base64ToBytes(fonts[0][1]['office:binary-data']);
    const view = new DataView(eot.buffer);
    assert.ok(view.getUint32(12, true) & 0x10000000, 'the corpus font is XOR obfuscated');

    const got = FolEot.decode(eot);
    assert.equal(got.family, 'Times New Roman');
    assert.equal(got.weight, 400);
    assert.equal(got.italic, false);
    assert.equal(got.cff, false);
    assert.equal(got.font.length, view.getUint32(4, true));
    const t = tables(got.font);
    for (const tag of ['cmap', 'glyf', 'loca', 'head', 'name', 'OS/2']) assert.ok(t[tag], tag);
    // The head table's magic number reads right only once the XOR is undone.
    assert.equal(new DataView(got.font.buffer).getUint32(t.head.offset + 12), 0x5f0f3cf5);

    // What the window reads from it: a TrueType face of the family, drawing the document's text.
    const info = FolSfnt.info(got.font);
    assert.deepEqual(info.families, ['Times New Roman']);
    assert.equal(info.glyf, true);
    assert.equal(info.fsType, 8);
    const covers = (cp) => {
      for (let i = 0; i < info.ranges.length; i += 2)
        if (cp >= info.ranges[i] && cp <= info.ranges[i + 1]) return true;
      return false;
    };
    for (const ch of 'Aaz9é€’') assert.ok(covers(ch.codePointAt(0)), ch);
    assert.ok(!covers(0x0e01), 'no Thai');
  },
);

test('the facts of a font: families, weight, slant, outlines and the characters of its cmap', () => {
  const dir = '/usr/share/fonts/truetype/dejavu/';
  const bold = FolSfnt.info(fs.readFileSync(dir + 'DejaVuSans-BoldOblique.ttf'));
  assert.deepEqual(bold.families, ['DejaVu Sans']);
  assert.equal(bold.weight, 700);
  assert.equal(bold.italic, true);
  assert.equal(bold.glyf, true);
  // Sorted, disjoint ranges that merge neighbours.
  for (let i = 2; i < bold.ranges.length; i += 2) assert.ok(bold.ranges[i] > bold.ranges[i - 1] + 1);
  assert.equal(bold.ranges[0], 32);
  assert.equal(bold.ranges[1], 126);
  assert.equal(FolSfnt.info(new Uint8Array(100)), null);
  assert.equal(FolSfnt.info(fs.readFileSync(__filename)), null);
});

test('EOT data that is compressed, restricted or broken is refused with its reason', () => {
  const font = new Uint8Array(fs.readFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'));
  // Plain and obfuscated data give the same font.
  assert.deepEqual(FolEot.decode(makeEot(font)).font, font);
  assert.deepEqual(FolEot.decode(makeEot(font, { flags: 0x10000000 })).font, font);
  assert.equal(FolEot.decode(makeEot(font, { fsType: 0x0004 })).fsType, 4);

  const broken = makeEot(font);
  broken[34] = 0;
  const cases = [
    ['MicroType Express', makeEot(font, { flags: 0x4 }), 'mtx'],
    ['restricted licence', makeEot(font, { fsType: 0x0002 }), 'licence'],
    ['bitmap embedding only', makeEot(font, { fsType: 0x0200 }), 'licence'],
    ['no magic number', broken, 'eot'],
    ['cut short', makeEot(font).subarray(0, 1000), 'eot'],
    ['too small', new Uint8Array(40), 'eot'],
    ['not a font inside', makeEot(new Uint8Array(200).fill(7)), 'eot'],
  ];
  for (const [what, bytes, code] of cases) {
    assert.throws(
      () => FolEot.decode(bytes),
      (e) => e.code === code && /police/.test(e.message),
      what,
    );
  }
});
