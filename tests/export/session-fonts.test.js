'use strict';
// The PDF writer reads each face file once per page: a second document in the same faces reuses
// what HarfBuzz read for the first, and still gets its own glyphs, widths and text (pdftotext),
// none of the first's. After the PDFs, the page keeps its faces' files and HarfBuzz's shaper,
// not the subsetter's memory (65 MiB from its start, and it never shrinks).
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { doc, frame } = require('./fixtures');

const skip = h.webReady() ? false : 'dist/web is not built (run make)';

const page = (text, font) => ({ size: [400, 200], items: [frame(20, 20, 360, 160, [[text, {}, font]])] });
const SANS = { 'style:font-name': 'Arial' };
const SERIF = { 'style:font-name': 'Times New Roman' };

// The bytes of the buffers (wasm memories included) that the page's scripts keep alive after a
// garbage collection, from a heap snapshot.
async function keptBuffers(page) {
  const cdp = await page.context().newCDPSession(page);
  const chunks = [];
  cdp.on('HeapProfiler.addHeapSnapshotChunk', (c) => chunks.push(c.chunk));
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
  await cdp.detach();
  const snap = JSON.parse(chunks.join(''));
  const fields = snap.snapshot.meta.node_fields;
  const name = fields.indexOf('name');
  const size = fields.indexOf('self_size');
  const wanted = snap.strings.indexOf('system / JSArrayBufferData');
  let sum = 0;
  for (let i = 0; i < snap.nodes.length; i += fields.length)
    if (snap.nodes[i + name] === wanted) sum += snap.nodes[i + size];
  return sum;
}

test(
  'a second document in one page reuses the faces read for the first; the subsetter’s memory is not kept',
  { skip, timeout: 180000 },
  async (t) => {
    const tp = await h.openTestPage();
    t.after(() => tp.close());
    const parsed = () => tp.page.evaluate(() => FolPdfText.parsedFaces());
    const cases = [
      { name: 'first.pdf', text: 'Premier document, écrit en Arial', font: SANS, more: 1 },
      { name: 'second.pdf', text: 'Quatre zèbres jouxtent Wagram', font: SANS, more: 0 },
      { name: 'third.pdf', text: 'Troisième, en Times New Roman', font: SERIF, more: 1 },
      { name: 'fourth.pdf', text: 'Retour au premier visage, Kyoto', font: SANS, more: 0 },
      // The CJK fallback face, 4.4 MiB.
      { name: 'fifth.pdf', text: '汉字文本', font: SANS, more: 1 },
    ];
    let before = await parsed();
    const seen = [];
    for (const c of cases) {
      await h.show(tp.page, doc(page(c.text, c.font)));
      await h.exportPdf(tp.page, c.name);
      const now = await parsed();
      assert.equal(now - before, c.more, `${c.name}: faces read anew`);
      before = now;
      const text = h.pdfText(tp.file(c.name)).replace(/\s+/g, ' ').trim();
      assert.equal(text, c.text, `${c.name}: its own text`);
      for (const other of seen)
        assert.ok(!text.includes(other.split(' ')[0]), `${c.name} holds nothing of ${other}`);
      seen.push(c.text);
    }
    const buffers = await keptBuffers(tp.page);
    assert.ok(buffers < 32 * 1048576, `the page keeps ${(buffers / 1048576).toFixed(1)} MiB of buffers`);
    assert.deepEqual(tp.problems, []);
  },
);
