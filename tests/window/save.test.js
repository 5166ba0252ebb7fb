'use strict';
// The viewer's save commands and printing on the real host: the Save As dialog (zenity's
// stand-in) proposing the name and folder, the written files read back with real tools, the
// statuses in order, cancel, a refused save, the reveal button, the browser downloads of a host
// without dialogs, and the print frame's ten minutes under a fake clock.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const JSZip = require('jszip');
const { corpusFile } = require('../lib/corpus');
const { startHost, hostMissing } = require('../lib/host');
const { openPage, dropFiles, settled, engineMissing } = require('../lib/window');
const { launch } = require('../lib/browser');
const { pdfInfo, pdfText } = require('../export/harness');

// A one-page US Letter document and a three-page one.
const LETTER = 'poi_51318.pub';
const THREE = 'poi_Sample98.pub';
const skip =
  hostMissing() ||
  engineMissing() ||
  [LETTER, THREE].filter((n) => !corpusFile(n)).map((n) => `not in this corpus: ${n}`)[0] ||
  false;

let browser;
test.before(async () => {
  if (!skip) browser = await launch();
});
test.after(async () => {
  await browser?.close();
});

// A host, with a window showing the documents given on its command line (the first one).
async function hostWindow(t, { dialogs = true, files = [] } = {}) {
  const host = await startHost({ dialogs, files });
  t.after(() => host.close());
  const w = await openPage(browser, host.url);
  t.after(() => w.context.close());
  if (files.length) assert.equal((await settled(w.page)).panel, 'viewer');
  return { host, ...w };
}

// Records every text that the viewer's status line shows from now on.
function watchStatus(page) {
  return page.evaluate(() => {
    window.statusSeen = [];
    if (window.statusWatched) return;
    window.statusWatched = true;
    new MutationObserver((records) => {
      for (const r of records) window.statusSeen.push(r.addedNodes.length ? r.addedNodes[0].textContent : '');
    }).observe(document.getElementById('vstatus'), { childList: true });
  });
}

// Runs one command of the viewer (a button's id, or a key) and waits until it is over; answers
// what the status showed on the way (empty texts left out) and at the end, and whether the
// reveal button is shown.
// A command of the toolbar, or of its export menu, which is opened first.
async function clickCommand(page, id) {
  if (await page.$eval(`#${id}`, (b) => !!b.closest('#save-menu[hidden]'))) await page.click('#btn-more');
  await page.click(`#${id}`);
}

async function command(page, button) {
  await watchStatus(page);
  if (button.startsWith('Control+')) await page.keyboard.press(button);
  else await clickCommand(page, button);
  await page.waitForFunction(
    () => window.statusSeen.length && !document.body.classList.contains('is-busy'),
    null,
    { timeout: 60000 },
  );
  return page.evaluate(() => ({
    seen: window.statusSeen.filter(Boolean),
    status: document.getElementById('vstatus').textContent,
    both: document.getElementById('status').textContent === document.getElementById('vstatus').textContent,
    reveal: !document.getElementById('reveal').hidden,
  }));
}

// The last Save As dialog: the file it proposed (folder and name) and its filter.
function lastSave(host) {
  const call =
    host
      .calls('zenity')
      .filter((c) => c.includes('--save'))
      .pop() || [];
  const arg = (prefix) => (call.find((a) => a.startsWith(prefix)) || '').slice(prefix.length);
  return { file: arg('--filename='), filter: arg('--file-filter=') };
}

function pngSize(buf) {
  assert.equal(buf.subarray(1, 4).toString('latin1'), 'PNG');
  return [buf.readUInt32BE(16), buf.readUInt32BE(20)];
}

const saved = (p) => `Enregistré : ${p}`;

test(
  'every kind is written where the Save As dialog says, with its statuses in order',
  { skip },
  async (t) => {
    const { host, page } = await hostWindow(t, { files: [corpusFile(THREE)] });
    const out = path.join(host.home, 'sorties');
    fs.mkdirSync(out);
    const dir = path.dirname(corpusFile(THREE));
    const base = 'poi_Sample98';
    // The pages' own sizes in CSS pixels, which are their pixel sizes at 96 dpi.
    const sizes = await page.$$eval('#pages .paper > svg', (s) =>
      s.map((e) => [+e.getAttribute('width'), +e.getAttribute('height')]),
    );
    assert.equal(sizes.length, 3);

    const rows = [
      {
        button: 'btn-pdf',
        name: `${base}.pdf`,
        filter: 'Document PDF (*.pdf) | *.pdf',
        making: ['Création du PDF…'],
      },
      {
        button: 'btn-txt',
        name: `${base}.txt`,
        filter: 'Texte (*.txt) | *.txt',
        making: ['Création du texte…'],
      },
      {
        button: 'btn-pptx',
        name: `${base}.pptx`,
        filter: 'Présentation PowerPoint (*.pptx) | *.pptx',
        making: ['Création du PowerPoint…'],
      },
      {
        button: 'btn-png',
        dpi: '96',
        name: `${base}-images.zip`,
        filter: 'Archive ZIP (*.zip) | *.zip',
        making: ['Création des images…', 'Image 1 sur 3…', 'Image 2 sur 3…', 'Image 3 sur 3…'],
      },
    ];
    const written = {};
    for (const row of rows) {
      if (row.dpi) {
        if (await page.isHidden('#save-menu')) await page.click('#btn-more');
        await page.selectOption('#png-dpi', row.dpi);
      }
      const target = path.join(out, row.name);
      host.answerDialog([target]);
      const r = await command(page, row.button);
      assert.deepEqual(r.seen, [...row.making, 'Enregistrement…', saved(target)], row.button);
      assert.deepEqual([r.status, r.both, r.reveal], [saved(target), true, true], row.button);
      // Proposed in the source document's folder, under the document's name with the kind's extension.
      assert.deepEqual(lastSave(host), { file: path.join(dir, row.name), filter: row.filter }, row.button);
      written[row.button] = fs.readFileSync(target);
    }
    assert.deepEqual(fs.readdirSync(out).sort(), rows.map((r) => r.name).sort(), 'no temporary file is left');

    const pdf = path.join(out, `${base}.pdf`);
    const info = pdfInfo(pdf);
    assert.equal(info.pages.length, 3);
    assert.equal(info.fields.Title, base);
    const pdfWords = pdfText(pdf).split(/\s+/).filter(Boolean);
    const txt = written['btn-txt'].toString('utf8');
    assert.match(txt, /^--- 1 ---\n[\s\S]*\n--- 2 ---\n[\s\S]*\n--- 3 ---\n/);
    // The saved text is the writer's text, and the PDF holds its words.
    assert.equal(txt, await page.evaluate(() => FolExport.toText(FolvanDesktop.current.svgs).text()));
    const words = txt.split(/\s+/).filter((w) => w && !/^(---|\d+)$/.test(w));
    assert.ok(words.length > 0);
    const missing = words.filter((w) => !pdfWords.includes(w));
    assert.ok(
      missing.length <= words.length * 0.05,
      `words of the text missing from the PDF: ${missing.slice(0, 20).join(' ')}`,
    );

    const zip = await JSZip.loadAsync(written['btn-png']);
    const names = Object.keys(zip.files).sort();
    assert.deepEqual(names, [`${base}-01.png`, `${base}-02.png`, `${base}-03.png`]);
    for (const [i, name] of names.entries()) {
      assert.deepEqual(pngSize(await zip.file(name).async('nodebuffer')), sizes[i], name);
    }

    // Showing the saved file: its folder opens in the file manager.
    const before = host.calls('xdg-open').length;
    await page.click('#reveal');
    const reveal = (await host.waitForCalls('xdg-open', before + 1)).pop();
    assert.deepEqual(reveal, [out]);
    // Starting another export hides the button until that one is saved.
    host.answerDialog(null);
    const r = await command(page, 'btn-pdf');
    assert.equal(r.reveal, false);
  },
);

test("the PowerPoint saved is the writer's package", { skip }, async (t) => {
  const { host, page } = await hostWindow(t, { files: [corpusFile(LETTER)] });
  const target = path.join(host.home, 'lettre.pptx');
  host.answerDialog([target]);
  const r = await command(page, 'btn-pptx');
  assert.equal(r.status, saved(target));
  const parts = async (zip) => {
    const out = {};
    for (const name of Object.keys(zip.files).sort())
      out[name] = zip.files[name].dir ? '' : await zip.files[name].async('base64');
    return out;
  };
  const written = await parts(await JSZip.loadAsync(fs.readFileSync(target)));
  const made = await page.evaluate(async () => {
    const d = FolvanDesktop.current;
    const zip = await JSZip.loadAsync(await FolPptx.build(d.svgs, { title: d.name.replace(/\.pub$/i, '') }));
    const out = {};
    for (const name of Object.keys(zip.files).sort())
      out[name] = zip.files[name].dir ? '' : await zip.files[name].async('base64');
    return out;
  });
  assert.ok(written['ppt/slides/slide1.xml'], 'one slide');
  assert.equal(written['ppt/slides/slide2.xml'], undefined);
  // Part by part the same, apart from the creation and modification dates of the core properties.
  const noDates = (b64) =>
    Buffer.from(b64, 'base64')
      .toString('utf8')
      .replace(/<dcterms:(created|modified)[^<]*<\/dcterms:\1>/g, '');
  assert.deepEqual(Object.keys(written), Object.keys(made));
  for (const name of Object.keys(made)) assert.equal(noDates(written[name]), noDates(made[name]), name);
  assert.match(
    Buffer.from(written['docProps/core.xml'], 'base64').toString('utf8'),
    /<dc:title>poi_51318<\/dc:title>/,
  );
});

test("cancel, a refused save, a one-page PNG and a dropped document's folder", { skip }, async (t) => {
  const { host, page } = await hostWindow(t);
  // A name with an accent, an ampersand and a hash mark, and its extension in capitals.
  await dropFiles(page, [{ path: corpusFile(LETTER), name: 'Rapport été & co #1.PUB' }]);
  assert.equal((await settled(page)).panel, 'viewer');
  const docs = path.join(host.home, 'Documents');

  // Cancelled: nothing is written, the status is empty and nothing is offered to show.
  host.answerDialog(null);
  let r = await command(page, 'btn-txt');
  assert.deepEqual(r, {
    seen: ['Création du texte…', 'Enregistrement…'],
    status: '',
    both: true,
    reveal: false,
  });
  // A document that came from the browser is proposed in the Documents folder.
  assert.equal(lastSave(host).file, path.join(docs, 'Rapport été & co #1.txt'));

  // Refused by the host: the folder does not exist.
  const nowhere = path.join(host.home, 'absent', 'Rapport annuel.pdf');
  host.answerDialog([nowhere]);
  r = await command(page, 'btn-pdf');
  assert.match(
    r.status,
    /^L’enregistrement a échoué : impossible d’écrire .*absent\/Rapport annuel\.pdf : \S/,
  );
  assert.deepEqual(
    [r.seen.slice(0, 2), r.both, r.reveal],
    [['Création du PDF…', 'Enregistrement…'], true, false],
  );
  assert.equal(await page.evaluate(() => document.getElementById('vstatus').classList.contains('err')), true);
  assert.equal(fs.existsSync(path.dirname(nowhere)), false);

  // One page at 150 dpi, chosen at load: one PNG image, no archive.
  const png = path.join(docs, 'Rapport été & co #1.png');
  host.answerDialog([png]);
  r = await command(page, 'btn-png');
  assert.deepEqual(r.seen, ['Création des images…', 'Enregistrement…', saved(png)]);
  assert.equal(lastSave(host).file, png);
  assert.deepEqual(pngSize(fs.readFileSync(png)), [1275, 1650]);
});

test('without host dialogs, the files are browser downloads', { skip }, async (t) => {
  const { page, problems } = await hostWindow(t, { dialogs: false, files: [corpusFile(LETTER)] });
  assert.equal(await page.evaluate(() => FolvanDesktop.state.dialogs), false);
  // Ctrl+S is the PDF export.
  for (const [button, name] of [
    ['Control+s', 'poi_51318.pdf'],
    ['btn-png', 'poi_51318.png'],
  ]) {
    const download = page.waitForEvent('download', { timeout: 60000 });
    const r = await command(page, button);
    const d = await download;
    assert.equal(d.suggestedFilename(), name);
    assert.deepEqual([r.status, r.both, r.reveal], [`Téléchargé par le navigateur : ${name}`, true, false]);
    const file = await d.path();
    if (name.endsWith('.pdf')) assert.equal(pdfInfo(file).pages.length, 1);
    else assert.deepEqual(pngSize(fs.readFileSync(file)), [1275, 1650]);
  }
  assert.deepEqual(problems, []);
});

// The fault: an opening that failed while a document was shown took the document away (and home
// was shown while the new file was read), the title still named it, and Ctrl+S then failed with
// "la page n’est pas affichée". Now the document stays, whole, under a banner that is in view.
test(
  'a failed open while a document is shown keeps it: state, title, banner, and Ctrl+S saves it',
  { skip },
  async (t) => {
    const host = await startHost({ dialogs: true, files: [corpusFile(LETTER)] });
    t.after(() => host.close());
    const { page, context } = await openPage(browser, host.url, { viewport: { width: 800, height: 600 } });
    t.after(() => context.close());
    assert.equal((await settled(page)).panel, 'viewer');
    await page.evaluate(() => {
      window.homeShown = false;
      new MutationObserver(() => {
        if (!document.getElementById('home').hidden) window.homeShown = true;
      }).observe(document.getElementById('home'), { attributes: true });
    });
    const failures = [
      [
        'a host file that cannot be read',
        () => page.evaluate(() => FolvanDesktop.openOne({ id: '0123456789abcdef', name: 'parti.pub' })),
        {
          title: '« parti.pub » ne peut pas être ouvert',
          text: 'Le fichier n’a pas pu être lu sur le disque.',
        },
      ],
      [
        'a dropped file that is no document',
        () => dropFiles(page, [{ name: 'notes.pub', bytes: Buffer.from('pas un document') }]),
        {
          title: '« notes.pub » ne peut pas être ouvert',
          text: 'Ce fichier n’est pas un fichier Publisher (.pub), ou son format n’est pas reconnu.',
        },
      ],
    ];
    for (const [what, fail, error] of failures) {
      await page.evaluate(() => window.scrollTo(0, 400));
      await fail();
      const shown = await settled(page);
      assert.deepEqual(
        [shown.panel, shown.error, shown.title, shown.name, shown.captions.length],
        ['viewer', error, `${LETTER} — Folvan`, LETTER, 1],
        what,
      );
      const state = await page.evaluate(() => {
        const r = document.getElementById('error').getBoundingClientRect();
        return {
          box: [r.top, r.bottom],
          current: FolvanDesktop.current.name,
          live: FolvanDesktop.current.svgs.every((s) => document.getElementById('pages').contains(s)),
          homeShown: window.homeShown,
        };
      });
      assert.ok(state.box[0] > 0 && state.box[1] <= 600, `${what}: the banner is in view (${state.box})`);
      assert.deepEqual([state.current, state.live, state.homeShown], [LETTER, true, false], what);
    }
    // The banner is dismissed; the keyboard stays in the viewer.
    await page.click('#error-close');
    assert.deepEqual(
      await page.evaluate(() => [document.getElementById('error').hidden, document.activeElement.id]),
      [true, 'doc-name'],
    );
    // Ctrl+S still saves the open document.
    const target = path.join(host.home, 'Documents', 'gardé.pdf');
    host.answerDialog(target);
    const r = await command(page, 'Control+s');
    assert.deepEqual(
      [r.seen, r.status],
      [['Création du PDF…', 'Enregistrement…', saved(target)], saved(target)],
    );
    assert.equal(pdfInfo(target).pages.length, 1);
  },
);

test('printing loads the PDF into a hidden frame that is removed ten minutes later', { skip }, async (t) => {
  const { page, problems } = await hostWindow(t, { dialogs: false, files: [corpusFile(LETTER)] });
  await page.clock.install();
  // The print dialog stands in: the frame's print command is counted once its PDF has loaded
  // (headless Chromium has no print preview for a PDF and its page crashes instead).
  await page.evaluate(() => {
    window.printed = 0;
    document.addEventListener(
      'load',
      (e) => {
        if (e.target.classList && e.target.classList.contains('print-frame'))
          e.target.contentWindow.print = () => {
            window.printed++;
          };
      },
      true,
    );
  });
  await watchStatus(page);
  await page.keyboard.press('Control+p');
  const frame = await page.waitForSelector('iframe.print-frame', { state: 'attached', timeout: 60000 });
  await page.waitForFunction(() => window.printed === 1, null, { timeout: 30000 });
  const shown = await page.evaluate(() => {
    const f = document.querySelector('iframe.print-frame');
    const cs = getComputedStyle(f);
    return {
      src: f.src,
      box: [cs.position, cs.width, cs.height, cs.opacity, cs.borderStyle],
      seen: window.statusSeen.filter(Boolean),
      status: document.getElementById('vstatus').textContent,
    };
  });
  assert.match(shown.src, /^blob:/);
  assert.deepEqual(shown.box, ['fixed', '1px', '1px', '0', 'none']);
  assert.deepEqual([shown.seen, shown.status], [['Préparation de l’impression…'], '']);
  const pdf = await page.evaluate(
    async (src) => Array.from(new Uint8Array(await (await fetch(src)).arrayBuffer()).slice(0, 5)),
    shown.src,
  );
  assert.equal(Buffer.from(pdf).toString('latin1'), '%PDF-');
  await frame.dispose();

  await page.clock.runFor(599000);
  assert.equal(await page.$$eval('iframe.print-frame', (f) => f.length), 1, 'still there before ten minutes');
  await page.clock.runFor(1000);
  assert.equal(await page.$$eval('iframe.print-frame', (f) => f.length), 0, 'removed after ten minutes');
  const released = await page.evaluate(
    (src) =>
      fetch(src).then(
        () => false,
        () => true,
      ),
    shown.src,
  );
  assert.equal(released, true, 'the PDF address is released');
  assert.deepEqual(problems, []);
});

// The print dialog stands in, as above: each print command of a print frame is counted.
function countPrints() {
  window.printed = 0;
  document.addEventListener(
    'load',
    (e) => {
      if (e.target.classList && e.target.classList.contains('print-frame'))
        e.target.contentWindow.print = () => {
          window.printed++;
        };
    },
    true,
  );
}

// The fault: the focus stayed in the hidden print frame once the print dialog had closed, even
// cancelled: Ctrl+S went to the hidden PDF viewer, Ctrl+W did nothing, and Tab passed through
// invisible stops. It comes back where it was (the document's name when nothing held it), and
// the frame is out of the tab order.
test(
  'after printing, focus comes back to the window and the print frame takes no Tab',
  { skip },
  async (t) => {
    const { page, problems } = await hostWindow(t, { dialogs: false, files: [corpusFile(LETTER)] });
    await page.evaluate(countPrints);
    const after = () =>
      page.evaluate(() => ({
        focused: document.activeElement.id || document.activeElement.tagName,
        frames: Array.from(document.querySelectorAll('iframe.print-frame'), (f) => [f.tabIndex, f.inert]),
      }));
    await page.keyboard.press('Control+p');
    await page.waitForFunction(() => window.printed === 1, null, { timeout: 60000 });
    assert.deepEqual(await after(), { focused: 'doc-name', frames: [[-1, true]] });
    await page.focus('#btn-print');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.printed === 2, null, { timeout: 60000 });
    assert.deepEqual(await after(), {
      focused: 'btn-print',
      frames: [
        [-1, true],
        [-1, true],
      ],
    });
    const stops = [];
    for (let i = 0; i < 16; i++) {
      await page.keyboard.press('Tab');
      stops.push(await page.evaluate(() => document.activeElement.tagName));
    }
    assert.ok(!stops.includes('IFRAME'), `Tab never reaches the print frame: ${stops}`);
    // Ctrl+W is the window's again.
    await page.keyboard.press('Control+w');
    assert.equal(
      await page.evaluate(() => [document.title, document.activeElement.id].join()),
      'Folvan,b-open',
    );
    assert.deepEqual(problems, []);
  },
);

// The fault: a page larger than a PDF page may be was cut in the PDF without a word. The saved
// PDF holds it whole, made smaller, and the status line says so after where the file went. No
// genuine document has such a page: the conversion is handed the operation list of a poster of
// 4 by 8 metres in its place.
test('a page too large for a PDF is made smaller, and the status line says so', { skip }, async (t) => {
  const { host, page } = await hostWindow(t);
  await page.evaluate(() => {
    const ops = [
      ['startPage', { 'svg:width': '8.5in', 'svg:height': '11in' }],
      ['endPage'],
      ['startPage', { 'svg:width': '160in', 'svg:height': '320in' }],
      ['startTextObject', { 'svg:x': '10in', 'svg:y': '10in', 'svg:width': '100in', 'svg:height': '20in' }],
      ['openParagraph', {}],
      ['openSpan', { 'fo:font-size': '400pt' }],
      ['text', 'Affiche'],
      ['closeSpan'],
      ['closeParagraph'],
      ['endTextObject'],
      ['endPage'],
    ];
    FolConvert.convert = async () => ({ ok: true, json: JSON.stringify(ops) });
  });
  await dropFiles(page, [{ name: 'affiche.pub', bytes: [1, 2, 3] }]);
  assert.equal((await settled(page)).panel, 'viewer');
  const target = path.join(host.home, 'affiche.pdf');
  host.answerDialog([target]);
  const r = await command(page, 'btn-pdf');
  const note =
    'La page 2 dépasse la taille maximale d’une page PDF (5,08 m de côté) : elle y est réduite à 62 %.';
  assert.deepEqual([r.status, r.both], [`${saved(target)} ${note}`, true]);
  assert.deepEqual(pdfInfo(target).pages, [
    [612, 792],
    [7200, 14400],
  ]);
  assert.match(pdfText(target), /Affiche/);
});

test(
  'characters that no face can draw are named with their pages on saving and printing',
  { skip },
  async (t) => {
    const { host, page } = await hostWindow(t, { files: [corpusFile(THREE)] });
    // Tibetan and a character beyond U+FFFF (of CJK extension B): no face of the program draws
    // either. The first page with text gets one, the last page with text two.
    const pages = await page.evaluate(() => {
      const withText = FolvanDesktop.current.svgs
        .map((svg, i) => [i, svg.querySelector('foreignObject p')])
        .filter(([, p]) => p);
      const [first, last] = [withText[0], withText[withText.length - 1]];
      first[1].append(document.createTextNode(' \u0F40'));
      last[1].append(document.createTextNode(' \u0F41 \u{20000}'));
      return [first[0] + 1, last[0] + 1];
    });
    assert.equal(pages.length, 2);
    assert.notEqual(pages[0], pages[1], 'two pages with text');
    assert.deepEqual(await page.evaluate(() => FolExport.missingCharacters(FolvanDesktop.current.svgs)), [
      { page: pages[0], count: 1 },
      { page: pages[1], count: 2 },
    ]);
    const target = path.join(host.home, 'avec-manques.pdf');
    host.answerDialog([target]);
    const r = await command(page, 'btn-pdf');
    const warning = `Attention : 3 caractères n’ont aucune police pour être dessinés (pages ${pages[0]} et ${pages[1]}) ; ils manquent dans le fichier.`;
    assert.equal(r.status, saved(target) + ' ' + warning);
    assert.equal(r.both, true);
    assert.equal(
      await page.evaluate(() => document.getElementById('vstatus').classList.contains('warn')),
      true,
    );
    // A saved text keeps every character: no warning.
    const txt = path.join(host.home, 'avec-manques.txt');
    host.answerDialog([txt]);
    assert.equal((await command(page, 'btn-txt')).status, saved(txt));
    assert.ok(fs.readFileSync(txt, 'utf8').includes('\u0F41 \u{20000}'));
  },
);
