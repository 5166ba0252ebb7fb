'use strict';
// Folder batch conversion in the real window on the real host: trees of genuine documents made in
// a temporary folder, the host's folder dialog answered by a stand-in zenity, the results written
// by the host and read back with pdfinfo and JSZip. A second host without dialogs serves the
// browser's own pickers and drops, whose results end in one downloaded archive.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const JSZip = require('jszip');
const { corpusFile, needs, entry, withText } = require('../lib/corpus');
const { startHost, hostMissing } = require('../lib/host');
const { launch } = require('../lib/browser');
const { openPage, dropFiles, engineMissing } = require('../lib/window');

const DOCS = ['poi_Sample.pub', 'poi_Simple.pub', 'poi_51318.pub'];
const skip = hostMissing() || engineMissing() || needs(...DOCS);

const T = {
  errUnsupported: 'Ce fichier n’est pas un fichier Publisher (.pub), ou son format n’est pas reconnu.',
  errInternal:
    'Une erreur s’est produite pendant la lecture (fichier endommagé ou trop lourd pour la mémoire de l’ordinateur).',
  errParse: 'Le fichier semble endommagé : sa lecture a échoué.',
  damaged: 'Ce fichier est endommagé : une partie de son contenu manque.',
  busy: 'Indisponible pendant la conversion du dossier : attendez la fin ou cliquez sur « Arrêter ».',
};
const converted = (n) => (n > 1 ? `${n} fichiers convertis` : `${n} fichier converti`);
const SUMMARY = (ok, total) => `Terminé : ${converted(ok)} sur ${total}.`;

let withDialogs = null;
let withoutDialogs = null;
let browser = null;
let tmp = '';
if (!skip) {
  test.before(async () => {
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-batch-'));
    [withDialogs, withoutDialogs, browser] = await Promise.all([
      startHost({ dialogs: true }),
      startHost(),
      launch(),
    ]);
  });
  test.after(async () => {
    await browser?.close();
    await withDialogs?.close();
    await withoutDialogs?.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  });
}

async function open(t, host) {
  const w = await openPage(browser, await host.nextUrl());
  t.after(() => w.context.close());
  return w;
}

// Makes a tree under the temporary folder: { 'rel/path.pub': corpus name | Buffer | string }.
function makeTree(name, files) {
  const root = path.join(tmp, name);
  for (const [rel, what] of Object.entries(files)) {
    const p = path.join(root, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    if (typeof what === 'string' && what.endsWith('.pub')) fs.copyFileSync(corpusFile(what), p);
    else fs.writeFileSync(p, what);
  }
  return root;
}

// A genuine document cut at 60 %: its container is there, its content is not.
const truncated = (name) => {
  const b = fs.readFileSync(corpusFile(name));
  return b.subarray(0, Math.floor(b.length * 0.6));
};

// Every file below a folder, as sorted relative paths.
function listTree(root) {
  const out = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else out.push(path.relative(root, p).split(path.sep).join('/'));
    }
  };
  if (fs.existsSync(root)) walk(root);
  return out.sort();
}

// The files of an archive, sorted, and the archive of a download.
const zipEntries = (zip) =>
  Object.keys(zip.files)
    .filter((n) => !zip.files[n].dir)
    .sort();
const downloaded = async (d) => JSZip.loadAsync(fs.readFileSync(await d.path()));

const pdfPages = (file) =>
  Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);

// What the batch panel shows.
function panel(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const shown = (id) => !$(id).hidden;
    return {
      shown: shown('batch'),
      src: $('batch-src').innerText,
      setup: shown('batch-setup'),
      running: shown('batch-run'),
      progress: $('batch-progress').textContent,
      rows: Array.from(document.querySelectorAll('#batch-list li'), (li) => [
        li.querySelector('.b-name').textContent,
        li.querySelector('.b-state').textContent,
        li.className,
      ]),
      rescue: shown('batch-rescue'),
      done: shown('batch-done'),
      reveal: shown('batch-done') && shown('batch-reveal'),
    };
  });
}

// Chooses the folder in the host's dialog (the stand-in answers `folder`) and waits for the panel.
async function chooseFolder(page, folder) {
  withDialogs.answerDialog(folder);
  await page.click('#m-folder');
  await page.waitForFunction(() => !document.getElementById('batch').hidden, null, { timeout: 15000 });
}

async function runTo(page, format, end = 'finished', timeout = 120000) {
  await page.selectOption('#batch-format', format);
  await page.click('#batch-start');
  if (end === 'finished') await finished(page, timeout);
}

// Polls a condition of the test's own side (files, stand-in logs) for up to `ms`.
async function waitFor(cond, ms = 5000) {
  const deadline = Date.now() + ms;
  while (!cond() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  return cond();
}

const finished = (page, timeout = 120000) =>
  page.waitForFunction(() => !document.getElementById('batch-done').hidden, null, { timeout });

test('a tree converted to PDF lands beside it under the same subfolders', { skip }, async (t) => {
  const src = makeTree('Bulletins', {
    'Printemps/avril.pub': 'poi_Sample.pub',
    'Été/Juillet/fête.pub': 'poi_51318.pub',
    'Menu.PUB': 'poi_Simple.pub',
    'notes.txt': 'pas un document',
  });
  const before = listTree(src);
  const { page, problems } = await open(t, withDialogs);
  await chooseFolder(page, src);
  const out = `${src} - PDF`;
  const ready = await panel(page);
  assert.equal(ready.src, `3 fichiers .pub trouvés dans ${src}.\nLes fichiers convertis iront dans : ${out}`);
  assert.deepEqual(
    ready.rows.map((r) => r.slice(0, 2)),
    [
      ['Menu.PUB', 'en attente'],
      ['Printemps/avril.pub', 'en attente'],
      ['Été/Juillet/fête.pub', 'en attente'],
    ],
  );
  assert.deepEqual([ready.setup, ready.done, ready.rescue], [true, false, false]);

  await runTo(page, 'pdf');
  const end = await panel(page);
  assert.equal(end.progress, SUMMARY(3, 3));
  assert.deepEqual(
    end.rows.map((r) => r[2]),
    ['done', 'done', 'done'],
  );
  assert.deepEqual([end.setup, end.running, end.rescue, end.reveal], [false, false, false, true]);
  assert.deepEqual(listTree(out), ['Menu.pdf', 'Printemps/avril.pdf', 'Été/Juillet/fête.pdf']);
  for (const [i, [rel, doc]] of [
    ['Menu.pdf', 'poi_Simple.pub'],
    ['Printemps/avril.pdf', 'poi_Sample.pub'],
    ['Été/Juillet/fête.pdf', 'poi_51318.pub'],
  ].entries()) {
    const n = pdfPages(path.join(out, rel));
    assert.equal(n, entry(doc).pages, `${rel}: the pages of ${doc}`);
    assert.equal(end.rows[i][1], n > 1 ? `${n} pages` : `${n} page`, rel);
  }
  // The text laid out on the off-screen stage is in the PDF.
  assert.match(
    execFileSync('pdftotext', [path.join(out, 'Printemps/avril.pdf'), '-'], { encoding: 'utf8' }),
    /This is some text on the first page/,
  );
  assert.deepEqual(listTree(src), before, 'the source tree is untouched');
  assert.deepEqual(
    await page.evaluate(() => [
      document.getElementById('stage').childElementCount,
      FolRender.pictureCache.size,
      FolExport._pictures.holdings().pictures,
    ]),
    [0, 0, 0],
    'no page or picture is kept after the run',
  );

  // The reveal button has the host open the output folder.
  await page.click('#batch-reveal');
  assert.ok(
    await waitFor(() => withDialogs.calls('xdg-open').some((c) => c[0] === out)),
    'the output folder was opened',
  );
  await page.click('#btn-batch-close');
  assert.equal(await page.evaluate(() => document.getElementById('home').hidden), false);
  assert.deepEqual(problems, []);
});

test(
  'PDF and PowerPoint: each file twice under its base name; a damaged file fails its own row, one read in part converts with a warning',
  { skip },
  async (t) => {
    const src = makeTree('Mixte', {
      'a.pub': 'poi_Simple.pub',
      'b abîmé.pub': truncated('poi_Sample.pub'),
      'c.pub': 'poi_51318.pub',
      // cut in its text: its two pages can still be read
      'd coupé.pub': truncated('dls_brochure.pub'),
    });
    const { page } = await open(t, withDialogs);
    await chooseFolder(page, src);
    await runTo(page, 'both');
    const end = await panel(page);
    // The folder that the heading names, the host's for what it holds ("… - PDF et PowerPoint").
    const out = end.src.split('\nLes fichiers convertis iront dans : ')[1];
    assert.ok(out.startsWith(`${src} - PDF`), out);
    assert.equal(
      end.progress,
      'Terminé : 3 fichiers convertis sur 4, dont 1 avec un avertissement (voir la liste).',
    );
    assert.deepEqual(
      end.rows.map((r) => r[2]),
      ['done', 'failed', 'done', 'done warn'],
    );
    assert.equal(end.rows[1][1], T.errParse);
    assert.equal(end.rows[3][1], '2 pages · ' + T.damaged);
    assert.deepEqual([end.rescue, end.reveal], [true, true]);
    assert.deepEqual(listTree(out), ['a.pdf', 'a.pptx', 'c.pdf', 'c.pptx', 'd coupé.pdf', 'd coupé.pptx']);
    assert.equal(pdfPages(path.join(out, 'd coupé.pdf')), 2);
    const mtime = (rel) => fs.statSync(path.join(out, rel), { bigint: true }).mtimeNs;
    for (const base of ['a', 'c']) {
      assert.ok(mtime(`${base}.pdf`) <= mtime(`${base}.pptx`), `${base}: the PDF first`);
      const deck = await JSZip.loadAsync(fs.readFileSync(path.join(out, `${base}.pptx`)));
      assert.ok(deck.file('ppt/presentation.xml'), `${base}.pptx is a presentation`);
    }
    // The rescue line ends with the support address, an outside link.
    assert.equal(await page.$eval('#batch-rescue a', (a) => a.hasAttribute('data-external')), true);
  },
);

test(
  'a PDF that lacks characters no face can draw says so in its row, naming the pages, and the summary counts it',
  { skip },
  async (t) => {
    // Four Tibetan letters on the first page: no face of the program draws them.
    const src = makeTree('Manques', {
      'a.pub': 'poi_Simple.pub',
      'b tibétain.pub': withText('poi_Sample.pub', 'This is some', 'This is \u0F40\u0F41\u0F42\u0F43'),
    });
    const { page, problems } = await open(t, withDialogs);
    await chooseFolder(page, src);
    await runTo(page, 'pdf');
    let end = await panel(page);
    const pages = entry('poi_Sample.pub').pages;
    const warning =
      'Attention : 4 caractères n’ont aucune police pour être dessinés (page 1) ; ils manquent dans le PDF.';
    assert.deepEqual(end.rows, [
      ['a.pub', '1 page', 'done'],
      ['b tibétain.pub', `${pages} pages · ${warning}`, 'done warn'],
    ]);
    assert.equal(
      end.progress,
      'Terminé : 2 fichiers convertis sur 2, dont 1 avec un avertissement (voir la liste).',
    );
    assert.match(
      execFileSync('pdftotext', [path.join(`${src} - PDF`, 'b tibétain.pdf'), '-'], { encoding: 'utf8' }),
      /text on the first page/,
    );
    // A presentation keeps every character as text, for PowerPoint's own fonts: no warning.
    await page.click('#btn-batch-close');
    await chooseFolder(page, src);
    await runTo(page, 'pptx');
    end = await panel(page);
    assert.deepEqual(
      end.rows.map((r) => r.slice(1)),
      [
        ['1 page', 'done'],
        [`${pages} pages`, 'done'],
      ],
    );
    assert.equal(end.progress, SUMMARY(2, 2));
    assert.deepEqual(problems, []);
  },
);

test('a batch in which every file fails shows the rescue line and no reveal button', { skip }, async (t) => {
  const src = makeTree('Perdus', {
    'texte.pub': 'Bonjour',
    'coupé.pub': truncated('poi_Simple.pub').subarray(0, 600),
  });
  const { page } = await open(t, withDialogs);
  await chooseFolder(page, src);
  await runTo(page, 'pdf');
  const end = await panel(page);
  assert.equal(end.progress, SUMMARY(0, 2));
  assert.deepEqual(
    end.rows.map((r) => r[2]),
    ['failed', 'failed'],
  );
  assert.equal(end.rows.find((r) => r[0] === 'texte.pub')[1], T.errUnsupported);
  assert.deepEqual([end.rescue, end.done, end.reveal], [true, true, false]);
  assert.deepEqual(listTree(`${src} - PDF`), [], 'nothing written');
});

test('a write that the host refuses fails its row with the host’s message', { skip }, async (t) => {
  const src = makeTree('Bloque', { 'a.pub': 'poi_Simple.pub' });
  // A file where the output folder should be created.
  fs.writeFileSync(`${src} - PDF`, 'occupé');
  const { page } = await open(t, withDialogs);
  await chooseFolder(page, src);
  // Something is already there: the window asks first, and the user says to replace it.
  await runTo(page, 'pdf', 'started');
  await page.waitForFunction(() => document.getElementById('replace').open);
  await page.click('#replace button:text-is("Remplacer")');
  await finished(page);
  const end = await panel(page);
  assert.equal(end.rows[0][2], 'failed');
  assert.match(end.rows[0][1], new RegExp(`^impossible de créer le dossier ${src} - PDF : .+`));
  assert.deepEqual([end.progress, end.rescue, end.reveal], [SUMMARY(0, 1), true, false]);
});

test(
  'a folder without .pub files: the empty message and only "Terminer"; a cancelled dialog changes nothing',
  { skip },
  async (t) => {
    const src = makeTree('Vide', { 'notes.txt': 'x', 'Sous/image.png': 'y' });
    const { page } = await open(t, withDialogs);
    await chooseFolder(page, src);
    const p = await panel(page);
    assert.equal(p.src, 'Aucun fichier .pub dans ce dossier ni dans ses sous-dossiers.');
    assert.deepEqual([p.setup, p.rows, p.done, p.reveal, p.rescue], [false, [], true, false, false]);
    assert.equal(await page.isVisible('#btn-batch-close'), true);
    await page.click('#btn-batch-close');
    withDialogs.answerDialog(null);
    const dialogs = withDialogs.calls('zenity').length;
    await page.click('#b-folder');
    assert.ok(await waitFor(() => withDialogs.calls('zenity').length > dialogs), 'the dialog was shown');
    await page.waitForTimeout(200);
    assert.deepEqual(
      await page.evaluate(() => [
        document.getElementById('home').hidden,
        document.getElementById('status').textContent,
      ]),
      [false, ''],
    );
  },
);

test(
  'stopping a run: the file under way is given up, the rest wait, what was written stays',
  { skip },
  async (t) => {
    const files = {};
    for (let i = 1; i <= 5; i++) files[`doc${i}.pub`] = DOCS[i % DOCS.length];
    const src = makeTree('Arret', files);
    const out = `${src} - PDF`;
    const { page } = await open(t, withDialogs);
    await chooseFolder(page, src);
    const dialogs = withDialogs.calls('zenity').length;
    // While the second file converts: the guarded commands, Ctrl+O and a drop, then "Arrêter".
    const seen = page.evaluate(
      () =>
        new Promise((resolve) => {
          const $ = (id) => document.getElementById(id);
          const obs = new MutationObserver(() => {
            if (!document.querySelector('#batch-list li:nth-child(2).working')) return;
            obs.disconnect();
            const commands = ['m-open', 'b-open', 'm-folder', 'b-folder'].map((id) => [
              $(id).disabled,
              $(id).title,
            ]);
            window.dispatchEvent(new KeyboardEvent('keydown', { key: 'o', ctrlKey: true, cancelable: true }));
            const dt = new DataTransfer();
            dt.items.add(new File(['abc'], 'autre.pub'));
            document
              .querySelector('main')
              .dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
            const stopShown = !$('batch-run').hidden;
            $('batch-stop').click();
            resolve({ commands, stopShown, stop: [$('batch-stop').disabled, $('batch-stop').textContent] });
          });
          obs.observe($('batch-list'), { subtree: true, attributes: true, attributeFilter: ['class'] });
        }),
    );
    await runTo(page, 'pdf');
    assert.deepEqual(await seen, {
      commands: Array(4).fill([true, T.busy]),
      stopShown: true,
      stop: [true, 'Arrêt…'],
    });
    const end = await panel(page);
    assert.equal(end.shown, true, 'the drop left the batch alone');
    assert.equal(end.progress, 'Conversion arrêtée : 1 fichier converti sur 5.');
    assert.deepEqual(
      end.rows.map((r) => r.slice(1)),
      [['1 page', 'done'], ['arrêté', ''], ...Array(3).fill(['en attente', ''])],
    );
    assert.deepEqual(listTree(out), ['doc1.pdf'], 'the file written stays');
    assert.deepEqual([end.running, end.reveal, end.rescue], [false, true, false]);
    assert.equal(withDialogs.calls('zenity').length, dialogs, 'no Open dialog during the run');
    assert.deepEqual(
      await page.evaluate(() =>
        ['m-open', 'b-folder'].map((id) => [
          document.getElementById(id).disabled,
          document.getElementById(id).title,
        ]),
      ),
      [
        [false, ''],
        [false, ''],
      ],
    );
  },
);

test('two dropped files converted to PowerPoint end in one downloaded archive', { skip }, async (t) => {
  const { page } = await open(t, withoutDialogs);
  await dropFiles(page, [
    { path: corpusFile('poi_Simple.pub') },
    { path: corpusFile('poi_51318.pub'), name: 'Lettre.PUB' },
  ]);
  await page.waitForFunction(() => !document.getElementById('batch').hidden);
  const download = page.waitForEvent('download', { timeout: 120000 });
  await runTo(page, 'pptx');
  const d = await download;
  const name = 'fichiers déposés - convertis.zip';
  assert.equal(d.suggestedFilename(), name);
  const end = await panel(page);
  assert.equal(end.progress, `${SUMMARY(2, 2)} Téléchargé par le navigateur : ${name}`);
  assert.deepEqual([end.reveal, end.rescue], [false, false]);
  const zip = await downloaded(d);
  assert.deepEqual(zipEntries(zip), ['Lettre.pptx', 'poi_Simple.pptx']);
  const deck = await JSZip.loadAsync(await zip.file('Lettre.pptx').async('nodebuffer'));
  assert.ok(deck.file('ppt/slides/slide1.xml'));
});

test('an opening under way gives way to a batch prepared meanwhile', { skip }, async (t) => {
  const { page } = await open(t, withoutDialogs);
  await dropFiles(page, [{ path: corpusFile('poi_Sample.pub') }]);
  await dropFiles(page, [{ path: corpusFile('poi_Simple.pub') }, { path: corpusFile('poi_51318.pub') }]);
  // Long enough for the first document to have been read, built and laid out.
  await page.waitForTimeout(1500);
  assert.deepEqual(
    await page.evaluate(() => ['batch', 'viewer'].map((id) => document.getElementById(id).hidden)),
    [false, true],
  );
  assert.equal(await page.evaluate(() => window.FolvanDesktop.current), null);
});

test('a folder chosen in the browser gives its name to the archive, subfolders kept', { skip }, async (t) => {
  const src = makeTree('Affiches', {
    'Salon/Grand salon.pub': 'poi_51318.pub',
    'concert.pub': 'poi_Simple.pub',
    'vide.pub': '',
    'notes.txt': 'x',
  });
  const { page } = await open(t, withoutDialogs);
  const chooser = page.waitForEvent('filechooser', { timeout: 15000 });
  await page.click('#m-folder');
  await (await chooser).setFiles(src);
  await page.waitForFunction(() => !document.getElementById('batch').hidden);
  const ready = await panel(page);
  assert.equal(
    ready.src,
    '2 fichiers .pub trouvés dans Affiches.\nLes fichiers convertis iront dans : un fichier ZIP, téléchargé par le navigateur',
  );
  assert.deepEqual(
    ready.rows.map((r) => r[0]),
    ['concert.pub', 'Salon/Grand salon.pub'],
  );
  const download = page.waitForEvent('download', { timeout: 120000 });
  await runTo(page, 'pdf');
  const d = await download;
  assert.equal(d.suggestedFilename(), 'Affiches - convertis.zip');
  const zip = await downloaded(d);
  assert.deepEqual(zipEntries(zip), ['Salon/Grand salon.pdf', 'concert.pdf']);
  assert.equal((await zip.file('concert.pdf').async('string')).slice(0, 5), '%PDF-');
});

test('6000 entries: the heading counts them all, the list and the summary 5000', { skip }, async (t) => {
  const { page } = await open(t, withoutDialogs);
  await page.evaluate(() => {
    const files = [];
    for (let i = 1; i <= 6000; i++) {
      const name = `f${String(i).padStart(4, '0')}.pub`;
      files.push({ file: new File(['abc'], name), name });
    }
    window.FolvanDesktop.prepareBatch({
      folder: null,
      source: 'essai',
      out: 'un fichier ZIP, téléchargé par le navigateur',
      files,
    });
  });
  const ready = await panel(page);
  assert.equal(ready.src.split('\n')[0], '6000 fichiers .pub trouvés dans essai.');
  assert.equal(ready.rows.length, 5000);
  assert.deepEqual(ready.rows[4999].slice(0, 2), ['f5000.pub', 'en attente']);
  await runTo(page, 'pdf', 'started');
  // Closing the window during the run asks first; staying lets the run go on.
  await page.waitForSelector('#batch-list li.failed');
  const asked = page.waitForEvent('dialog', { timeout: 15000 });
  await page.close({ runBeforeUnload: true });
  const dialog = await asked;
  assert.equal(dialog.type(), 'beforeunload');
  await dialog.dismiss();
  await finished(page, 300000);
  const end = await panel(page);
  assert.equal(end.progress, SUMMARY(0, 5000));
  assert.equal(end.rows.filter((r) => r[2] === 'failed').length, 5000);
  assert.deepEqual([end.rescue, end.reveal], [true, false]);
});
