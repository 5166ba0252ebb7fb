'use strict';
// A minimal OLE2 compound file with one named stream: the shape of a Word ("WordDocument") or
// Excel ("Workbook") file, which the conversion must refuse as "unsupported", or of a Publisher
// file made by a test. The stream is 4096 bytes (a byte repeated, or the test's own), so it lives
// in ordinary sectors and the file needs no mini stream.
const SECTOR = 512;
const FREE = 0xffffffff,
  END = 0xfffffffe,
  FATSECT = 0xfffffffd,
  NOSTREAM = 0xffffffff;

function dirEntry(name, type, child, start, size) {
  const e = Buffer.alloc(128);
  const utf16 = Buffer.from(name + '\0', 'utf16le');
  utf16.copy(e, 0);
  e.writeUInt16LE(utf16.length, 64);
  e[66] = type; // 5 root, 2 stream
  e[67] = 1; // black
  e.writeUInt32LE(NOSTREAM, 68); // left
  e.writeUInt32LE(NOSTREAM, 72); // right
  e.writeUInt32LE(child, 76);
  e.writeUInt32LE(start, 116);
  e.writeUInt32LE(size, 120);
  return e;
}

function compoundFile(streamName, fill = 0x41) {
  const dataSectors = 4096 / SECTOR;
  const header = Buffer.alloc(SECTOR);
  Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]).copy(header, 0);
  header.writeUInt16LE(0x3e, 24); // minor version
  header.writeUInt16LE(3, 26); // major version: 512-byte sectors
  header.writeUInt16LE(0xfffe, 28); // byte order
  header.writeUInt16LE(9, 30); // sector shift
  header.writeUInt16LE(6, 32); // mini sector shift
  header.writeUInt32LE(1, 44); // FAT sectors
  header.writeUInt32LE(1, 48); // first directory sector
  header.writeUInt32LE(4096, 56); // mini stream cut-off
  header.writeUInt32LE(END, 60); // no mini FAT
  header.writeUInt32LE(END, 68); // no DIFAT sectors
  for (let i = 0; i < 109; i++) header.writeUInt32LE(i === 0 ? 0 : FREE, 76 + 4 * i);

  const fat = Buffer.alloc(SECTOR, 0xff);
  fat.writeUInt32LE(FATSECT, 0);
  fat.writeUInt32LE(END, 4); // the directory
  for (let s = 2; s < 2 + dataSectors; s++) fat.writeUInt32LE(s === 1 + dataSectors ? END : s + 1, 4 * s);

  const dir = Buffer.alloc(SECTOR);
  dirEntry('Root Entry', 5, 1, END, 0).copy(dir, 0);
  dirEntry(streamName, 2, NOSTREAM, 2, 4096).copy(dir, 128);
  for (let i = 2; i < 4; i++)
    (dir.writeUInt32LE(NOSTREAM, 128 * i + 68),
      dir.writeUInt32LE(NOSTREAM, 128 * i + 72),
      dir.writeUInt32LE(NOSTREAM, 128 * i + 76));

  const data = Buffer.isBuffer(fill) ? fill : Buffer.alloc(4096, fill);
  if (data.length !== 4096) throw new Error('compoundFile: the stream must be 4096 bytes');
  return Buffer.concat([header, fat, dir, data]);
}

// A Publisher document without pages, in the layout of Publisher 2.0 to 97 (a Contents stream
// and no Quill stream): its signature, an empty text (the text header at 0x100, pointed to from
// 0x12) and a chunk directory (at 0x40, pointed to from 0x16) that lists the document chunk
// alone, with a Letter-sized page (in EMU) and no page chunk.
function publisherWithoutPages() {
  const c = Buffer.alloc(4096);
  Buffer.from([0xe8, 0xac, 0x22, 0x00]).copy(c, 0);
  c.writeUInt32LE(0x100, 0x12);
  c.writeUInt32LE(0x300, 0x100 + 14); // text start
  c.writeUInt32LE(0x300, 0x100 + 18); // text end
  c.writeUInt32LE(0x40, 0x16);
  c.writeUInt16LE(1, 0x40); // one chunk: 2 bytes, id, parent, offset
  c.writeUInt16LE(1, 0x44);
  c.writeUInt16LE(0, 0x46);
  c.writeUInt32LE(0x80, 0x48);
  c.writeUInt16LE(0x15, 0x80); // the document chunk
  c.writeUInt32LE(7772400, 0x80 + 0x14);
  c.writeUInt32LE(10058400, 0x80 + 0x18);
  return compoundFile('Contents', c);
}

module.exports = { compoundFile, publisherWithoutPages };
