'use strict';
// What a converter page lets go of once a document is written: the real dist/folvan with
// memory-browser.js as its browser (Debian's Chromium, the real converter page), which notes what
// the page holds each time it asks for its next file. Each document is converted three times
// (hard links): the stage is empty, the page builder's and the PDF writer's pictures are gone,
// the picture workers have ended, and the page's font set is no larger after the third copy than
// after the first (a document's own faces go with it; the machine's are kept for the session).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { corpusFile, needs } = require('../lib/corpus');
const { HOST_EXE, hostMissing } = require('../lib/host');
const { chromiumPath } = require('../lib/browser');

// A poster of large PNG pictures, and a brochure of JPEG pictures and a WMF drawing (different
// sizes, so that the host, largest first, hands out the three copies of each one after another).
// A small document last: a run ends with its last document, before that one's figure is taken.
const DOCS = ['reque_poster.pub', 'bg_playwhenever_brochure.pub'];
const LAST = 'poi_LinkAt10.pub';
const COPIES = 3;
const skip = hostMissing() || needs(...DOCS, LAST);

test(
  'a converter page holds no pages, pictures, workers or document faces once a document is written',
  { skip, timeout: 180000 },
  (t) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-release-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 300 }));
    const src = path.join(dir, 'src');
    fs.mkdirSync(src);
    for (const d of DOCS)
      for (let c = 1; c <= COPIES; c++) fs.linkSync(corpusFile(d), path.join(src, `${c}-${d}`));
    fs.linkSync(corpusFile(LAST), path.join(src, LAST));
    const bin = path.join(dir, 'bin');
    fs.mkdirSync(bin);
    fs.symlinkSync(path.join(__dirname, 'memory-browser.js'), path.join(bin, 'microsoft-edge'));
    const log = path.join(dir, 'memory.log');
    const env = {
      ...process.env,
      HOME: path.join(dir, 'home'),
      TMPDIR: dir,
      PATH: `${bin}:${path.dirname(process.execPath)}:/usr/bin:/bin`,
      MEMORY_LOG: log,
      MEMORY_CHROMIUM: chromiumPath(),
    };
    delete env.XDG_DATA_HOME;
    const r = spawnSync(
      HOST_EXE,
      ['convert', '--jobs', '1', '--quiet', '--out', path.join(dir, 'out'), src],
      {
        env,
        encoding: 'utf8',
        timeout: 150000,
      },
    );
    assert.equal(r.status, 0, r.stdout + r.stderr);
    const figures = fs
      .readFileSync(log, 'utf8')
      .trim()
      .split('\n')
      .map((l) => l.split(' '))
      .map(([kind, , , , held]) => ({ kind, held: JSON.parse(held) }));
    assert.equal(figures[0].kind, 'start');
    const closed = figures.filter((f) => f.kind === 'closed').map((f) => f.held);
    assert.equal(closed.length, DOCS.length * COPIES, 'one figure after each document');
    for (const [i, held] of closed.entries()) {
      assert.deepEqual(
        { pages: held.pages, pictures: held.pictures, prepared: held.prepared, workers: held.workers },
        { pages: 0, pictures: 0, prepared: 0, workers: 0 },
        `after document ${i + 1}`,
      );
    }
    for (let d = 0; d < DOCS.length; d++) {
      const faces = closed.slice(d * COPIES, (d + 1) * COPIES).map((h) => h.faces);
      assert.deepEqual(
        faces,
        faces.map(() => faces[0]),
        `the font set after each copy of a document: ${faces}`,
      );
    }
  },
);
