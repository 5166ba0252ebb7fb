'use strict';
// Opening documents in the window without a host: drops and the browser picker, every error that
// needs no host, captions, sizes, the meta line and title, zoom, closing (which lets go of the
// pictures), a later opening replacing an earlier one, a failing conversion worker, and a long
// file list handed over through "openlist".
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { corpusFile, withText, SAMPLE_LINE } = require('../lib/corpus');
const { FAMILIES } = require('../../web/app/families.js');
const {
  windowSuite,
  openPage,
  dropFiles,
  pickFiles,
  settled,
  engineMissing,
  unexplained,
} = require('../lib/window');
const { startWebServer } = require('../lib/webserver');
const { compoundFile, publisherWithoutPages } = require('../engine/cfb');

const T = {
  errUnsupported: 'Ce fichier n’est pas un fichier Publisher (.pub), ou son format n’est pas reconnu.',
  errParse: 'Le fichier semble endommagé : sa lecture a échoué.',
  errInternal:
    'Une erreur s’est produite pendant la lecture (fichier endommagé ou trop lourd pour la mémoire de l’ordinateur).',
  errEmpty: 'Le fichier a été lu, mais aucune page n’a pu en être extraite.',
  errZero: 'Le fichier est vide : il ne contient aucun octet.',
  damaged: 'Ce fichier est endommagé : une partie de son contenu manque.',
};
const title = (name) => `« ${name} » ne peut pas être ouvert`;
// The meta line of a document: its pages and its opening time, never "0,0 s": under a tenth of a
// second it reads "< 0,1 s". The fonts substituted follow (fonts.test.js checks them).
const OPENED = (pages) =>
  new RegExp(`^${pages} · ouvert en (< 0,1|(?!0,0 )\\d+,\\d) s( · Polices remplacées : [^·]+)?$`);
const OLE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];

// Documents of the corpus used here: a one-page US Letter document, a two-page A4 one, a
// truncated copy of which nothing can be read, a blank one-page document, and one that the tests
// cut short themselves (never kept): a brochure whose first pages can be read once cut at 60 %.
// A document without pages is made by the test (publisherWithoutPages).
const DOCS = {
  letter: 'poi_51318.pub',
  twoPages: 'poi_Sample.pub',
  truncated: 'damaged/trunc60_poi_Sample.pub',
  blank: 'lmt_v10.0_metadata.pub',
  brochure: 'dls_brochure.pub',
};
function needDocs(...keys) {
  const engine = engineMissing();
  if (engine) return engine;
  const missing = keys.filter((k) => !corpusFile(DOCS[k]));
  return missing.length ? `not in this corpus: ${missing.map((k) => DOCS[k]).join(', ')}` : false;
}
const doc = (key, name) => ({ path: corpusFile(DOCS[key]), name });
// The first part of a corpus document, as a damaged copy of it.
const cut = (key, name, fraction) => {
  const bytes = fs.readFileSync(corpusFile(DOCS[key]));
  return { name, bytes: bytes.subarray(0, Math.floor(bytes.length * fraction)) };
};
const helpShown = (page) => page.$eval('#error-help', (p) => !p.hidden);

const suite = windowSuite(test);
const open = (t, options) => suite.open(t, options);

test('drops and the picker take .pub files above zero bytes, in any case; errors need no worker', async (t) => {
  const { page } = await open(t);
  const notPub = { name: 'notes.pub', bytes: Buffer.from('Ceci est un texte, pas un document.\n') };
  const cases = [
    // [what is dropped, error box expected (null: nothing happens)]
    [[{ name: 'lettre.doc', bytes: Buffer.from(OLE) }], null],
    [[{ name: 'vide.pub', bytes: Buffer.alloc(0) }], null],
    [
      [
        { name: 'vide.pub', bytes: Buffer.alloc(0) },
        { name: 'lettre.doc', bytes: Buffer.from(OLE) },
      ],
      null,
    ],
    [[notPub], { title: title('notes.pub'), text: T.errUnsupported }],
    [
      [{ name: 'TROIS.PUB', bytes: Buffer.from([0xd0, 0xcf, 0x11]) }],
      { title: title('TROIS.PUB'), text: T.errUnsupported },
    ],
    [
      [
        { name: 'image.pub', bytes: Buffer.from('\x89PNG\r\n\x1a\n', 'latin1') },
        { name: 'vide.pub', bytes: Buffer.alloc(0) },
      ],
      { title: title('image.pub'), text: T.errUnsupported },
    ],
  ];
  for (const [files, expected] of cases) {
    await page.evaluate(() => {
      document.getElementById('error').hidden = true;
    });
    await dropFiles(page, files);
    const shown = await settled(page);
    assert.deepEqual(shown.error, expected, files.map((f) => f.name).join(', '));
    assert.equal(shown.panel, 'home');
    assert.equal(await page.evaluate(() => document.body.classList.contains('dragging')), false);
  }
  // Through the browser's picker (Ctrl+O), which accepts any name it is given, every choice has
  // its answer. The fault: an empty file did nothing, and the previous error stayed on screen.
  await pickFiles(page, [notPub]);
  assert.deepEqual((await settled(page)).error, { title: title('notes.pub'), text: T.errUnsupported });
  await pickFiles(page, [{ name: 'vide.pub', bytes: Buffer.alloc(0) }]);
  assert.deepEqual((await settled(page)).error, { title: title('vide.pub'), text: T.errZero });
  // The picker was reset, so the same file can be chosen again.
  assert.equal(await page.$eval('#pick-files', (i) => i.files.length), 0);
  assert.equal(
    await page.evaluate(() => document.getElementById('status').textContent),
    '',
    'the status is cleared',
  );
});

test('several dropped files go to the batch panel, named after where they came from', async (t) => {
  const { page } = await open(t);
  const pub = (name) => ({ name, bytes: Buffer.from(OLE) });
  await dropFiles(page, [pub('a.pub'), { name: 'b.doc', bytes: Buffer.from(OLE) }, pub('B.PUB')]);
  const batch = () =>
    page.evaluate(() => ({
      shown: !document.getElementById('batch').hidden,
      src: document.getElementById('batch-src').innerText,
      rows: Array.from(document.querySelectorAll('#batch-list li'), (li) =>
        li.innerText.replace(/\s+/g, ' '),
      ),
      setup: !document.getElementById('batch-setup').hidden,
      done: !document.getElementById('batch-done').hidden,
    }));
  assert.deepEqual(await batch(), {
    shown: true,
    src: '2 fichiers .pub trouvés dans fichiers déposés.\nLes fichiers convertis iront dans : un fichier ZIP, téléchargé par le navigateur',
    rows: ['a.pub en attente', 'B.PUB en attente'],
    setup: true,
    done: false,
  });
  await page.click('#batch-cancel');
  assert.equal((await settled(page)).panel, 'home');
  // One file is counted in the singular.
  await page.evaluate(() =>
    FolvanDesktop.prepareBatch({ folder: null, source: 'essai', out: 'ici', files: [{ name: 'a.pub' }] }),
  );
  assert.equal(
    (await batch()).src,
    '1 fichier .pub trouvé dans essai.\nLes fichiers convertis iront dans : ici',
  );
});

// The fault: at 800 × 600 the error box started at y = 583, below the fold, and nothing seemed to
// happen.
test('at 800 × 600 the error box of a failed opening is in view', async (t) => {
  const { page } = await open(t, { viewport: { width: 800, height: 600 } });
  await dropFiles(page, [{ name: 'notes.pub', bytes: Buffer.from('pas un document') }]);
  assert.deepEqual((await settled(page)).error, { title: title('notes.pub'), text: T.errUnsupported });
  const box = await page.$eval('#error', (el) => {
    const r = el.getBoundingClientRect();
    return [r.top, r.bottom];
  });
  assert.ok(box[0] > 0 && box[1] <= 600, `the box lies within the window: ${box}`);
  // It can be dismissed, and the keyboard stays on the page's controls.
  await page.click('#error-close');
  assert.deepEqual(
    await page.evaluate(() => [document.getElementById('error').hidden, document.activeElement.id]),
    [true, 'b-open'],
  );
});

test('dragging files over the window outlines the choices until they leave', async (t) => {
  const { page } = await open(t);
  const drag = (type) =>
    page.evaluate((type) => {
      const dt = new DataTransfer();
      dt.items.add(new File(['x'], 'x.pub'));
      document
        .getElementById('b-open')
        .dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
      return document.body.classList.contains('dragging');
    }, type);
  assert.equal(await drag('dragenter'), true);
  assert.equal(await drag('dragenter'), true);
  assert.equal(await page.$eval('#b-open', (el) => getComputedStyle(el, '::after').borderTopStyle), 'dashed');
  assert.equal(await drag('dragleave'), true, 'still over an inner element');
  assert.equal(await drag('dragleave'), false);
  assert.equal(await drag('dragleave'), false);
  assert.equal(await drag('dragenter'), true, 'the counter never goes below zero');
});

test(
  'a document opens in the viewer with its captions, sizes, meta line and title',
  { skip: needDocs('letter', 'twoPages') },
  async (t) => {
    const { page, problems } = await open(t);
    await dropFiles(page, [doc('letter', 'Lettre.pub')]);
    const shown = await settled(page);
    assert.equal(shown.panel, 'viewer');
    assert.equal(shown.error, null);
    assert.equal(shown.status, '');
    assert.equal(shown.title, 'Lettre.pub — Folvan');
    assert.equal(shown.name, 'Lettre.pub');
    assert.match(shown.meta, OPENED('1 page'));
    assert.deepEqual(shown.captions, ['Page 1 sur 1 · 21,6 × 27,9 cm']);
    assert.deepEqual(
      await page.$eval('#pages svg', (s) => [
        s.getAttribute('width'),
        s.getAttribute('height'),
        s.getAttribute('role'),
        s.getAttribute('aria-label'),
        s.parentElement.className,
        s.closest('figure').className,
      ]),
      ['816', '1056', 'img', 'Page 1 sur 1', 'paper', 'sheet'],
    );
    assert.deepEqual(
      await page.evaluate(() => {
        const c = window.FolvanDesktop.current;
        return [c.name, c.srcId, c.svgs.length, c.svgs[0] === document.querySelector('#pages svg')];
      }),
      ['Lettre.pub', '', 1, true],
    );
    // The writers' own code comes once the first page is shown; their libraries wait for an export.
    await page.waitForFunction(() => !!window.FolPptx && !!FolExport.toPdf);
    assert.equal(await page.evaluate(() => !!(window.jspdf || window.svg2pdf || window.JSZip)), false);

    // Zoom: the page area's width, with no cap (zoom.test.js goes through every mode), then the
    // page's own size, scrolling sideways in a narrow window.
    const size = () =>
      page.$eval('#pages svg', (s) => {
        const r = s.getBoundingClientRect();
        return [Math.round(r.width), Math.round(r.height)];
      });
    const room = await page.$eval('#pages', (p) => p.clientWidth - 48);
    assert.ok(room > 900, `a wide window: ${room}`);
    assert.deepEqual(await size(), [room, Math.round((room * 792) / 612)]);
    await page.selectOption('#zoom-select', 'actual');
    assert.deepEqual(await size(), [816, 1056]);
    await page.setViewportSize({ width: 700, height: 800 });
    assert.equal(await page.$eval('#pages', (p) => p.scrollWidth > p.clientWidth), true, 'scrolls sideways');
    await page.selectOption('#zoom-select', 'width');
    const narrow = await size();
    assert.ok(narrow[0] < 700 && narrow[0] > 500, `fits the window: ${narrow}`);
    await page.setViewportSize({ width: 1200, height: 860 });

    // A second document replaces the first.
    await dropFiles(page, [doc('twoPages', 'Deux.PUB')]);
    const second = await settled(page);
    assert.match(second.meta, OPENED('2 pages'));
    assert.equal(second.captions.length, 2);
    assert.deepEqual(second.captions, ['Page 1 sur 2 · 21,0 × 29,7 cm', 'Page 2 sur 2 · 21,0 × 29,7 cm']);
    assert.equal(second.title, 'Deux.PUB — Folvan');
    assert.equal(await page.$$eval('#pages svg[aria-label="Page 2 sur 2"]', (s) => s.length), 1);

    // Ctrl+W closes it and is handled while a document is open.
    await page.evaluate(() => {
      window.seen = [];
      window.addEventListener('keydown', (e) => window.seen.push([e.key, e.defaultPrevented]));
    });
    await page.keyboard.press('Control+w');
    const closed = await settled(page);
    assert.deepEqual([closed.panel, closed.title, closed.captions.length], ['home', 'Folvan', 0]);
    assert.equal(await page.evaluate(() => window.FolvanDesktop.current), null);
    assert.deepEqual(await page.evaluate(() => window.seen), [
      ['Control', false],
      ['w', true],
    ]);
    assert.deepEqual(unexplained(problems, suite.server.missing), []);
  },
);

test(
  'faces load only for the text that needs them: none of a script for a Latin document',
  { skip: needDocs('twoPages') },
  async (t) => {
    // The script families: those chosen for the characters that the Latin families lack.
    const scripts = FAMILIES.filter((f) => Array.isArray(f.fallback) && f.key !== 'sans').map((f) => f.key);
    assert.ok(scripts.includes('thai') && scripts.includes('cjk'));
    const cases = [
      // [document, the script families whose faces it needs]
      [doc('twoPages', 'Latin.pub'), []],
      [{ name: 'Thaï.pub', bytes: withText(DOCS.twoPages, SAMPLE_LINE, 'นี่คือข้อความบนหน้าแรก') }, ['thai']],
      [
        { name: 'Chinois.pub', bytes: withText(DOCS.twoPages, SAMPLE_LINE, '这是第一页上的一些文字') },
        ['cjk'],
      ],
    ];
    for (const [file, want] of cases) {
      // A window of its own, whose browser has fetched no face yet.
      const { page } = await open(t);
      const from = suite.server.requests.length;
      await dropFiles(page, [file]);
      assert.equal((await settled(page)).panel, 'viewer', file.name);
      const fetched = suite.server.requests
        .slice(from)
        .map((r) => /^\/app\/fonts\/(\w+)-\w+\.ttf$/.exec(r.path))
        .filter((m) => m)
        .map((m) => m[1]);
      assert.ok(fetched.length, 'the document faces are fetched');
      assert.deepEqual(
        [...new Set(fetched.filter((k) => scripts.includes(k)))],
        want,
        file.name + ': ' + fetched.join(' '),
      );
    }
  },
);

test(
  'closing a document kept its pictures: the page builder and the PDF writer let them go',
  { skip: needDocs('letter') },
  async (t) => {
    const { page, problems } = await open(t);
    await dropFiles(page, [doc('letter', 'Lettre.pub')]);
    assert.equal((await settled(page)).panel, 'viewer');
    const held = () =>
      page.evaluate(() => [FolRender.pictureCache.size, FolExport._pictures.holdings().pictures]);
    const [shown, prepared] = await held();
    assert.ok(shown > 0 && prepared > 0, 'the document has pictures, prepared for its PDF from its opening');
    await page.click('#btn-close');
    assert.equal((await settled(page)).panel, 'home');
    assert.deepEqual(await held(), [0, 0]);
    assert.deepEqual(unexplained(problems, suite.server.missing), []);
  },
);

// The fault: "Annuler" on the batch panel closed the document that was open before it.
test('batch "Annuler" leaves the open document alone', { skip: needDocs('letter') }, async (t) => {
  const { page } = await open(t);
  await dropFiles(page, [doc('letter', 'Lettre.pub')]);
  assert.equal((await settled(page)).panel, 'viewer');
  for (const button of ['#batch-cancel', '#btn-batch-close']) {
    await page.evaluate(
      (empty) =>
        FolvanDesktop.prepareBatch({
          folder: null,
          source: 'essai',
          out: 'ici',
          files: empty ? [] : [{ name: 'a.pub' }, { name: 'b.pub' }],
        }),
      button === '#btn-batch-close',
    );
    await page.click(button);
    const shown = await settled(page);
    assert.deepEqual(
      [shown.panel, shown.name, shown.title, shown.captions.length],
      ['viewer', 'Lettre.pub', 'Lettre.pub — Folvan', 1],
      button,
    );
    assert.equal(await page.evaluate(() => FolvanDesktop.current.name), 'Lettre.pub');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'doc-name', button);
  }
  // The document is still live: its text can be saved.
  const download = page.waitForEvent('download');
  await page.click('#btn-more');
  await page.click('#btn-txt');
  assert.equal((await download).suggestedFilename(), 'Lettre.txt');
});

// The fault: Ctrl+S with the batch panel over an open document tried to save the hidden pages and
// failed with "la page n’est pas affichée". The document's keys do nothing there.
test('document keys under the batch panel do nothing', { skip: needDocs('letter') }, async (t) => {
  const { page } = await open(t);
  await dropFiles(page, [doc('letter', 'Lettre.pub')]);
  assert.equal((await settled(page)).panel, 'viewer');
  await page.evaluate(() =>
    FolvanDesktop.prepareBatch({ folder: null, source: 'essai', out: 'ici', files: [{ name: 'a.pub' }] }),
  );
  for (const key of ['Control+s', 'Control+Shift+E', 'Control+p', 'Control+w']) {
    await page.keyboard.press(key);
    const shown = await settled(page);
    assert.deepEqual([shown.panel, shown.error, shown.status], ['batch', null, ''], key);
  }
  await page.click('#batch-cancel');
  assert.equal((await settled(page)).name, 'Lettre.pub');
  const download = page.waitForEvent('download');
  await page.keyboard.press('Control+s');
  assert.equal((await download).suggestedFilename(), 'Lettre.pdf');
});

// The fault: the keyboard focus fell to the page's body when the control that held it went with
// its panel: after opening from the home card, after "Fermer", and when a batch started or ended.
test(
  'focus never falls to the body: home card, "Fermer", batch start and end',
  { skip: needDocs('letter') },
  async (t) => {
    const { page } = await open(t);
    const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
    const chooser = page.waitForEvent('filechooser');
    await page.focus('#b-open');
    await page.keyboard.press('Enter');
    await (await chooser).setFiles(corpusFile(DOCS.letter));
    assert.equal((await settled(page)).panel, 'viewer');
    assert.equal(await focused(), 'doc-name', 'after opening from the home card');
    await page.focus('#btn-close');
    await page.keyboard.press('Enter');
    assert.equal((await settled(page)).panel, 'home');
    assert.equal(await focused(), 'b-open', 'after "Fermer"');

    await dropFiles(page, [doc('letter', 'Un.pub'), doc('letter', 'Deux.pub')]);
    assert.equal(await focused(), 'batch-start', 'on the batch panel');
    // In the click's own task the run has started and "Arrêter" holds the focus.
    assert.equal(
      await page.evaluate(() => {
        document.getElementById('batch-start').click();
        return document.activeElement.id;
      }),
      'batch-stop',
    );
    await page.waitForFunction(() => !document.getElementById('batch-done').hidden, null, { timeout: 60000 });
    assert.equal(await focused(), 'btn-batch-close', 'after the run');
    assert.equal(
      await page.textContent('#batch-progress'),
      'Terminé : 2 fichiers convertis sur 2. Téléchargé par le navigateur : fichiers déposés - convertis.zip',
    );
  },
);

// The fault: a truncated Publisher file was told that it is no Publisher file. A damaged one
// (its structure is there, its reading failed) gets its own message and the offer to recover
// it; what is no Publisher file at all (a Word file given the .pub name) gets neither.
test(
  'conversion failures show their messages in the error box; only a damaged file is offered recovery',
  { skip: needDocs('truncated') },
  async (t) => {
    const { page } = await open(t);
    const word = compoundFile('WordDocument');
    const cases = [
      [doc('truncated', 'Coupé.pub'), T.errParse, true],
      [{ name: 'Sans page.pub', bytes: publisherWithoutPages() }, T.errEmpty, true],
      [{ name: 'Lettre.pub', bytes: word }, T.errUnsupported, false],
    ];
    for (const [file, text, help] of cases) {
      await dropFiles(page, [file]);
      const shown = await settled(page);
      assert.deepEqual(
        [shown.panel, shown.error, shown.status, await helpShown(page)],
        ['home', { title: title(file.name), text }, '', help],
        file.name,
      );
    }
  },
);

// A damaged document opens as far as it can be read, with a notice that content is missing; a
// sound one, opened next, has none. A blank page is a page.
test(
  'a damaged document shows the pages read before the damage, with the notice',
  { skip: needDocs('brochure', 'blank', 'letter') },
  async (t) => {
    const { page } = await open(t);
    const notice = () =>
      page.$eval('#doc-damaged', (p) => (p.hidden || !p.checkVisibility() ? null : p.textContent));
    await dropFiles(page, [cut('brochure', 'Brochure coupée.pub', 0.6)]);
    const shown = await settled(page);
    assert.deepEqual([shown.panel, shown.error, shown.captions.length], ['viewer', null, 2]);
    assert.equal(await notice(), T.damaged);
    await dropFiles(page, [doc('blank', 'Blanc.pub')]);
    const blank = await settled(page);
    assert.deepEqual([blank.panel, blank.captions.length, await notice()], ['viewer', 1, null]);
    assert.match(blank.captions[0], /^Page 1 sur 1/);
  },
);

test(
  'a later opening replaces an earlier one, and a late result never overwrites it',
  { skip: needDocs('letter', 'twoPages') },
  async (t) => {
    const { page } = await open(t);
    // The first source answers its bytes only when the test lets it, after the second is shown.
    await page.evaluate(() => {
      let release;
      const gate = new Promise((r) => {
        release = r;
      });
      window.releaseFirst = (ok) => release(ok);
      window.FolvanDesktop.openOne({
        name: 'Lent.pub',
        file: {
          arrayBuffer: async () => {
            const ok = await gate;
            if (!ok) throw new Error('gone');
            return window.firstBytes;
          },
        },
      });
    });
    assert.equal(await page.$eval('#status', (s) => s.textContent), 'Lecture de Lent.pub…');
    await dropFiles(page, [doc('twoPages', 'Rapide.pub')]);
    const fast = await settled(page);
    assert.equal(fast.name, 'Rapide.pub');
    // Let the first one finish with a real document, then with a failure: neither shows.
    const bytes = fs.readFileSync(corpusFile(DOCS.letter)).toString('base64');
    await page.evaluate((b64) => {
      window.firstBytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)).buffer;
      window.releaseFirst(true);
    }, bytes);
    await page.waitForTimeout(1500);
    const after = await settled(page);
    assert.deepEqual(
      [after.panel, after.name, after.title, after.captions.length, after.error],
      ['viewer', 'Rapide.pub', 'Rapide.pub — Folvan', 2, null],
    );
    assert.equal(await page.evaluate(() => window.FolvanDesktop.current.name), 'Rapide.pub');
  },
);

test(
  'a failing worker gives the internal error, and the next opening gets a fresh worker',
  { skip: needDocs('letter') },
  async (t) => {
    const { page } = await open(t);
    const first = page.workers()[0] || (await page.waitForEvent('worker'));
    // Make the worker fail as a crash does: an uncaught error instead of its reply.
    await first.evaluate(() => {
      self.postMessage = () => {
        setTimeout(() => {
          throw new Error('worker crashed');
        });
      };
    });
    await dropFiles(page, [doc('letter', 'Lettre.pub')]);
    const failed = await settled(page);
    assert.deepEqual(failed.error, { title: title('Lettre.pub'), text: T.errInternal });
    const fresh = page.waitForEvent('worker');
    await dropFiles(page, [doc('letter', 'Lettre.pub')]);
    await fresh;
    const ok = await settled(page);
    assert.deepEqual([ok.panel, ok.error, ok.captions.length], ['viewer', null, 1]);
  },
);

// The fault: 9,000 files to open made a window address longer than a command line may be, and
// nothing opened. For a long list the host puts the id of a list in the address ("openlist");
// the window asks for it once ("/api/open-list") and opens its files as those of "open": the
// first here, each other in a window of its own. The test web server stands in for the host.
test(
  'a long file list comes through "openlist": asked for once, described a hundred at a time',
  { skip: needDocs('letter') },
  async (t) => {
    const ids = Array.from({ length: 250 }, (_, i) => (0x1000000000000000n + BigInt(i)).toString(16));
    const bytes = fs.readFileSync(corpusFile(DOCS.letter));
    const seen = { lists: [], described: [], windows: [] };
    const reply = (res, rec) => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(rec) + '\n');
      return true;
    };
    const server = await startWebServer({
      state: { version: '1.0.0', os: 'linux', dialogs: true },
      handle(req, res, url, body) {
        if (url.pathname === '/api/open-list') {
          seen.lists.push(url.searchParams.get('id'));
          return reply(res, {
            files: seen.lists.length === 1 && url.searchParams.get('id') === 'a1b2c3d4e5f60718' ? ids : null,
          });
        }
        if (url.pathname === '/api/describe') {
          const asked = url.searchParams.get('ids').split(',');
          seen.described.push(asked.length);
          // The tenth file has gone meanwhile: the host leaves it out.
          return reply(res, {
            files: asked
              .filter((id) => id !== ids[9])
              .map((id) => ({ id, name: `doc-${id.slice(-3)}.pub`, size: bytes.length })),
          });
        }
        if (url.pathname === '/api/file') {
          res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
          res.end(bytes);
          return true;
        }
        if (url.pathname === '/api/new-window-file') {
          seen.windows.push(JSON.parse(body.toString()).id);
          return reply(res, { ok: true });
        }
        return false;
      },
    });
    t.after(() => server.close());
    const w = await openPage(suite.browser, `${server.url}?openlist=a1b2c3d4e5f60718`);
    t.after(() => w.context.close());
    await w.page.waitForFunction(() => window.FolvanDesktop.current, null, { timeout: 30000 });
    const shown = await settled(w.page);
    assert.deepEqual([shown.panel, shown.name], ['viewer', `doc-${ids[0].slice(-3)}.pub`]);
    assert.equal(new URL(w.page.url()).search, '', 'the address no longer names the list');
    while (seen.windows.length < ids.length - 2) await w.page.waitForTimeout(50);
    assert.deepEqual(seen.lists, ['a1b2c3d4e5f60718'], 'the list is asked for once');
    assert.deepEqual(seen.described, [100, 100, 50]);
    assert.deepEqual(
      seen.windows,
      ids.slice(1).filter((id) => id !== ids[9]),
      'one window for each other file, in order',
    );
    // A reload opens nothing; an address whose list was used, or is unknown, neither.
    await w.page.reload();
    await w.page.waitForFunction(() => !!window.FolvanDesktop);
    for (const address of [
      `${server.url}?openlist=a1b2c3d4e5f60718`,
      `${server.url}?openlist=ffffffffffffffff`,
    ]) {
      const again = await openPage(suite.browser, address);
      t.after(() => again.context.close());
      await again.page.waitForTimeout(500);
      const home = await settled(again.page);
      assert.deepEqual([home.panel, home.status], ['home', ''], address);
    }
    assert.deepEqual(seen.lists, ['a1b2c3d4e5f60718', 'a1b2c3d4e5f60718', 'ffffffffffffffff']);
    assert.equal(seen.windows.length, ids.length - 2);
  },
);
