'use strict';
// `folvan convert` as a user runs it: the real dist/folvan on folder trees of corpus documents
// (hard links in a temporary folder: the documents are read in place, and the scan, which passes
// over symbolic links on purpose, takes them), Debian's Chromium as its headless browser, the
// written files read back with poppler-utils. Where the browser is made to fail (a page that
// never answers, a browser that crashes), a stand-in browser (standin-browser.js) plays the page.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, spawnSync, execFileSync } = require('child_process');
const { corpusFile, needs, entry } = require('../lib/corpus');
const { HOST_EXE, hostMissing } = require('../lib/host');
const { chromiumPath } = require('../lib/browser');

const DOCS = ['poi_LinkAt10.pub', 'lmt_v9.0_langs.pub', 'lmt_v8.0_wizard97.pub', 'lmt_v2.0_origami.pub'];
const DAMAGED = 'damaged/trunc4k_dls_brochure.pub';
const skip = hostMissing() || needs(...DOCS, DAMAGED);
const STANDIN = path.join(__dirname, 'standin-browser.js');

// A temporary folder removed after the test; TMPDIR points the converter's own temporary
// folders (the browsers' profiles) into it, so that what a run leaves behind can be seen.
function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-cli-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A source tree: { 'Sous/a.pub': 'poi_LinkAt10.pub' (a corpus document, hard-linked) or
// { text } (a file of that content) }.
function tree(root, layout) {
  for (const [rel, what] of Object.entries(layout)) {
    const p = path.join(root, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    if (typeof what === 'string') fs.linkSync(corpusFile(what), p);
    else fs.writeFileSync(p, what.text);
  }
  return root;
}

// The program's environment: Chromium's folder on PATH (or only the stand-in's), HOME and the
// temporary folder inside the test's folder.
function envFor(dir, { standIn = false, ahead = false, pathDirs } = {}) {
  const env = { ...process.env, HOME: path.join(dir, 'home'), TMPDIR: dir };
  delete env.XDG_DATA_HOME;
  if (standIn) {
    const bin = path.join(dir, 'bin');
    fs.mkdirSync(bin, { recursive: true });
    fs.symlinkSync(STANDIN, path.join(bin, 'microsoft-edge'));
    env.PATH = `${bin}:${path.dirname(process.execPath)}:/usr/bin:/bin`;
    env.STANDIN_LOG = path.join(dir, 'standin.log');
    if (ahead) env.STANDIN_AHEAD = '1';
  } else {
    env.PATH = pathDirs || `${path.dirname(chromiumPath())}:/usr/bin:/bin`;
  }
  return env;
}

// Starts `folvan convert ARGS`; `done` resolves to { code, out, err } once it has ended.
function start(args, env, cwd) {
  const child = spawn(HOST_EXE, ['convert', ...args], { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (c) => (out += c));
  child.stderr.on('data', (c) => (err += c));
  const done = new Promise((resolve) =>
    child.on('close', (code, signal) => resolve({ code, signal, out, err })),
  );
  return { child, done };
}

function run(args, env, cwd) {
  return start(args, env, cwd).done;
}

function files(root, re = /./) {
  if (!fs.existsSync(root)) return [];
  return fs
    .readdirSync(root, { recursive: true })
    .map(String)
    .filter((rel) => re.test(rel) && fs.statSync(path.join(root, rel)).isFile())
    .sort();
}

const pdfPages = (file) =>
  Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);
const pdfText = (file) => execFileSync('pdftotext', ['-q', file, '-'], { encoding: 'utf8' });
const words = (text) => text.split(/\s+/).filter((w) => w.length > 3);

async function until(check, ms, what) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The browsers a run left behind: processes whose profile lies in the test's folder.
function browsersLeft(dir) {
  try {
    return execFileSync('pgrep', ['-f', `user-data-dir=${dir}`], { encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
}

test(
  'a tree with subfolders, accents, a damaged file and a file that is no Publisher file: the mirror tree, the report, status 1',
  { skip },
  async (t) => {
    const dir = tempDir(t);
    const src = tree(path.join(dir, 'Bulletins été'), {
      'poi_LinkAt10.pub': 'poi_LinkAt10.pub',
      'Sous-dossier/Éléments à trier/lmt_v9.0_langs.pub': 'lmt_v9.0_langs.pub',
      'Sous-dossier/Assiette.PUB': 'lmt_v8.0_wizard97.pub',
      'abîmé.pub': DAMAGED,
      'lettre.pub': { text: 'Ceci est une lettre, pas un document Publisher.\n' },
    });
    const before = files(src).map((f) => [f, fs.statSync(path.join(src, f)).mtimeMs]);
    const report = path.join(dir, 'rapport.json');
    const r = await run([src, '--to', 'pdf,txt', '--report', report], envFor(dir));
    assert.equal(r.code, 1, r.out + r.err);

    // Beside the source folder, the same tree; the sources untouched.
    const out = `${src} - convertis`;
    assert.deepEqual(files(out), [
      'Sous-dossier/Assiette.pdf',
      'Sous-dossier/Assiette.txt',
      'Sous-dossier/Éléments à trier/lmt_v9.0_langs.pdf',
      'Sous-dossier/Éléments à trier/lmt_v9.0_langs.txt',
      'poi_LinkAt10.pdf',
      'poi_LinkAt10.txt',
    ]);
    assert.deepEqual(
      files(src).map((f) => [f, fs.statSync(path.join(src, f)).mtimeMs]),
      before,
    );
    // The window's page count for each document, and its text in the PDF.
    for (const [rel, doc] of [
      ['poi_LinkAt10', 'poi_LinkAt10.pub'],
      ['Sous-dossier/Éléments à trier/lmt_v9.0_langs', 'lmt_v9.0_langs.pub'],
      ['Sous-dossier/Assiette', 'lmt_v8.0_wizard97.pub'],
    ]) {
      assert.equal(pdfPages(path.join(out, rel + '.pdf')), entry(doc).pages, rel);
      const inPdf = new Set(words(pdfText(path.join(out, rel + '.pdf'))));
      const text = words(fs.readFileSync(path.join(out, rel + '.txt'), 'utf8')).filter(
        (w) => !/^-+$/.test(w),
      );
      assert.ok(text.length > 0, rel + ' has text');
      const found = text.filter((w) => inPdf.has(w)).length;
      assert.ok(found >= text.length * 0.6, `${rel}: ${found} of ${text.length} words in the PDF`);
    }

    // One row per file, in the order of the scan.
    const rows = JSON.parse(fs.readFileSync(report, 'utf8'));
    const bySource = Object.fromEntries(rows.map((row) => [path.relative(src, row.source), row]));
    assert.deepEqual(Object.keys(bySource).sort(), files(src));
    const ok = bySource['Sous-dossier/Éléments à trier/lmt_v9.0_langs.pub'];
    assert.equal(ok.status, 'converti');
    assert.equal(ok.pages, entry('lmt_v9.0_langs.pub').pages);
    assert.deepEqual(ok.outputs, [
      path.join(out, 'Sous-dossier/Éléments à trier/lmt_v9.0_langs.pdf'),
      path.join(out, 'Sous-dossier/Éléments à trier/lmt_v9.0_langs.txt'),
    ]);
    assert.ok(ok.seconds > 0);
    for (const bad of ['abîmé.pub', 'lettre.pub']) {
      assert.equal(bySource[bad].status, 'échec');
      assert.match(bySource[bad].message, /n’est pas un fichier Publisher/);
      assert.deepEqual(bySource[bad].outputs, []);
    }
    // Not a terminal: one plain line per file, then the summary.
    assert.match(r.out, /^converti : Sous-dossier\/Assiette\.PUB \(4 pages, /m);
    assert.match(r.out, /^échec : lettre\.pub : /m);
    assert.match(r.out, /Terminé : 3 fichiers convertis sur 5, 2 en échec/);
    assert.equal(browsersLeft(dir), '');
    assert.deepEqual(
      fs.readdirSync(dir).filter((n) => n.startsWith('folvan-convert')),
      [],
      'profiles removed',
    );
  },
);

test(
  'status 0, the CSV report, --out, and outputs already there: kept unless --overwrite',
  { skip },
  async (t) => {
    const dir = tempDir(t);
    const src = tree(path.join(dir, 'src'), {
      'a.pub': 'poi_LinkAt10.pub',
      'b/c.pub': 'lmt_v2.0_origami.pub',
    });
    const out = path.join(dir, 'sortie');
    const env = envFor(dir);
    const first = await run(['--out', out, '--report', path.join(dir, 'r.csv'), src], env);
    assert.equal(first.code, 0, first.out + first.err);
    assert.deepEqual(files(out), ['a.pdf', 'b/c.pdf']);
    const csv = fs
      .readFileSync(path.join(dir, 'r.csv'), 'utf8')
      .replace(/^\uFEFF/, '')
      .trim()
      .split('\r\n');
    assert.equal(csv[0], 'source;sorties;pages;secondes;statut;message;avertissements');
    assert.equal(csv.length, 3);
    assert.match(csv[2], new RegExp(`^${src}/b/c\\.pub;${out}/b/c\\.pdf;3;[0-9.]+;converti;;`));

    const stamp = (f) => fs.statSync(path.join(out, f)).mtimeMs;
    const was = stamp('a.pdf');
    const again = await run(['--out', out, src], env);
    assert.equal(again.code, 1);
    assert.match(again.out, /échec : a\.pub : existe déjà : .*a\.pdf \(--overwrite pour le remplacer/);
    assert.equal(stamp('a.pdf'), was, 'not written over');

    const replaced = await run(['--out', out, '--overwrite', src], env);
    assert.equal(replaced.code, 0, replaced.out + replaced.err);
    assert.ok(stamp('a.pdf') > was);
  },
);

// The renderer processes and the network service processes of the browsers whose profile lies
// in the test's folder, now.
function processesIn(dir) {
  let list = '';
  try {
    list = execFileSync('pgrep', ['-a', '-f', `user-data-dir=${dir}`], { encoding: 'utf8' });
  } catch {
    return { renderers: 0, network: 0 };
  }
  const lines = list.split('\n');
  return {
    renderers: lines.filter((line) => line.includes('--type=renderer')).length,
    network: lines.filter((line) => line.includes('--utility-sub-type=network.')).length,
  };
}

test(
  'a page’s browser keeps no second renderer beside the page’s own (the address bar’s popup, a spare process), nor a network process',
  { skip },
  async (t) => {
    const dir = tempDir(t);
    const layout = {};
    for (let i = 0; i < 8; i++) layout[`doc ${i}.pub`] = DOCS[i % DOCS.length];
    const src = tree(path.join(dir, 'src'), layout);
    const out = path.join(dir, 'out');
    const r = start([src, '--out', out, '--jobs', '1'], envFor(dir));
    let ended = false;
    r.done.then(() => (ended = true));
    // Counted once the page converts: while the starting page goes from its forwarding file to
    // the host, the renderer of the one and of the other overlap for a moment.
    while (!ended && !files(out, /\.pdf$/).length) await new Promise((resolve) => setTimeout(resolve, 20));
    let most = 0;
    let seen = 0;
    let network = 0;
    while (!ended) {
      const n = processesIn(dir);
      most = Math.max(most, n.renderers);
      network = Math.max(network, n.network);
      if (n.renderers) seen++;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const end = await r.done;
    assert.equal(end.code, 0, end.out + end.err);
    assert.ok(seen > 3, 'the page’s renderer was seen');
    assert.equal(most, 1);
    assert.equal(network, 0, 'the network service runs in the browser’s process');
  },
);

test(
  'usage errors give status 2 and a French message; --help gives 0',
  { skip: hostMissing() },
  async (t) => {
    const dir = tempDir(t);
    const env = envFor(dir);
    const help = await run(['--help'], env);
    assert.equal(help.code, 0);
    assert.match(help.out, /^Utilisation : folvan convert \[options\] CHEMIN…/);
    assert.match(help.out, /--shard K\/N/);
    for (const [args, message] of [
      [[], 'aucun fichier ni dossier à convertir'],
      [['--bogus', dir], 'option inconnue : --bogus'],
      [['--to', 'pdf,docx', dir], 'format inconnu « docx »'],
      [['--jobs', '0', dir], '--jobs attend un nombre de 1 à 8'],
      [['--jobs', '9', dir], '--jobs attend un nombre de 1 à 8'],
      [['--shard', '3/2', dir], '--shard attend K/N'],
      [['--shard=1', dir], '--shard attend K/N'],
      [['--report', 'r.txt', dir], '--report attend un fichier .csv ou .json'],
      [['--timeout', dir], '--timeout attend un nombre'],
      [['--skip-existing', '--overwrite', dir], '--skip-existing et --overwrite ne vont pas ensemble'],
      [['--quiet=1', dir], 'l’option --quiet ne prend pas de valeur'],
      [[path.join(dir, 'absent')], 'introuvable : '],
    ]) {
      const r = await run(args, env);
      assert.equal(r.code, 2, args.join(' '));
      assert.ok(r.err.includes('folvan convert : ' + message), `${args.join(' ')}: ${r.err}`);
    }
  },
);

test(
  'names that differ only in letter case: the later one gets " (2)", and its row says so',
  { skip },
  async (t) => {
    const dir = tempDir(t);
    const src = tree(path.join(dir, 'src'), {
      'Menu.pub': 'poi_LinkAt10.pub',
      'menu.pub': 'lmt_v9.0_langs.pub',
    });
    const report = path.join(dir, 'r.json');
    const r = await run([src, '--out', path.join(dir, 'out'), '--report', report], envFor(dir));
    assert.equal(r.code, 0, r.out + r.err);
    assert.deepEqual(files(path.join(dir, 'out')), ['Menu.pdf', 'menu (2).pdf']);
    assert.equal(pdfPages(path.join(dir, 'out', 'menu (2).pdf')), entry('lmt_v9.0_langs.pub').pages);
    const rows = JSON.parse(fs.readFileSync(report, 'utf8'));
    // Fonts that the machine lacks are reported too; what is checked here is the renaming.
    assert.deepEqual(
      rows.map((row) => row.warnings.filter((w) => !w.startsWith('Polices remplacées'))),
      [[], ['nom déjà pris : enregistré sous « menu (2).pdf »']],
    );
  },
);

test(
  'on a terminal: one progress line, redrawn, with files done and total, rate and time left',
  { skip },
  async (t) => {
    const dir = tempDir(t);
    const src = tree(path.join(dir, 'src'), {
      'a.pub': 'poi_LinkAt10.pub',
      'b.pub': 'lmt_v9.0_langs.pub',
      'c.pub': DAMAGED,
    });
    // script(1) gives the program a terminal of its own and copies what it shows.
    const command = [HOST_EXE, 'convert', '--jobs', '1', '--out', path.join(dir, 'out'), src]
      .map((a) => `'${a}'`)
      .join(' ');
    const shell = spawnSync('script', ['-qec', command, '/dev/null'], { env: envFor(dir), encoding: 'utf8' });
    assert.equal(shell.status, 1);
    const shown = shell.stdout;
    const redraws = shown.split('\r\x1b[K');
    assert.ok(redraws.length > 2, JSON.stringify(shown));
    assert.match(shown, /3\/3 · [0-9,]+ fichiers\/min · reste 0 s/);
    // A failure gets a line of its own above the progress line; a success does not.
    assert.match(shown, /échec : c\.pub : /);
    assert.doesNotMatch(shown, /converti : /);
    assert.match(shown, /\nTerminé : 2 fichiers convertis sur 3, 1 en échec/);
  },
);

test('without a browser: a French error that names what to install', { skip }, async (t) => {
  const dir = tempDir(t);
  const src = tree(path.join(dir, 'src'), { 'a.pub': 'poi_LinkAt10.pub' });
  const r = await run([src], envFor(dir, { pathDirs: path.join(dir, 'nothing') }));
  assert.equal(r.code, 1);
  assert.match(r.err, /aucun navigateur trouvé\. Installez Chromium \(paquet « chromium »/);
});

test('--shard 1/2 and 2/2 convert every file exactly once', { skip }, async (t) => {
  const dir = tempDir(t);
  const layout = {};
  for (let i = 0; i < 12; i++) layout[`d${i % 3}/Fichier ${i}.pub`] = DOCS[i % DOCS.length];
  const src = tree(path.join(dir, 'src'), layout);
  const env = envFor(dir);
  const shares = [];
  for (const k of [1, 2]) {
    const report = path.join(dir, `r${k}.json`);
    const r = await run(
      [src, '--shard', `${k}/2`, '--out', path.join(dir, `out${k}`), '--report', report],
      env,
    );
    assert.equal(r.code, 0, r.out + r.err);
    shares.push(JSON.parse(fs.readFileSync(report, 'utf8')).map((row) => path.relative(src, row.source)));
  }
  assert.ok(shares[0].length > 0 && shares[1].length > 0, 'both shares hold files');
  assert.deepEqual([...shares[0], ...shares[1]].sort(), files(src));
  assert.deepEqual(
    files(path.join(dir, 'out1'))
      .concat(files(path.join(dir, 'out2')))
      .sort(),
    files(src)
      .map((f) => f.replace(/\.pub$/, '.pdf'))
      .sort(),
  );
  // Stable: the same share again.
  const again = await run(
    [
      src,
      '--shard',
      '1/2',
      '--out',
      path.join(dir, 'out1'),
      '--skip-existing',
      '--report',
      path.join(dir, 'r.json'),
    ],
    env,
  );
  assert.equal(again.code, 0);
  const rows = JSON.parse(fs.readFileSync(path.join(dir, 'r.json'), 'utf8'));
  assert.deepEqual(
    rows.map((row) => path.relative(src, row.source)),
    shares[0],
  );
  assert.ok(rows.every((row) => row.status === 'gardé'));
});

test(
  'killed mid-way, then --skip-existing: nothing converted twice, nothing missing, no browser left',
  { skip },
  async (t) => {
    const dir = tempDir(t);
    const layout = {};
    for (let i = 0; i < 24; i++) layout[`lot ${i % 4}/doc ${i}.pub`] = DOCS[i % DOCS.length];
    const src = tree(path.join(dir, 'src'), layout);
    const out = path.join(dir, 'out');
    const env = envFor(dir);
    const first = start([src, '--out', out, '--jobs', '1'], env);
    await until(() => files(out, /\.pdf$/).length >= 3, 120000, 'three PDF files');
    first.child.kill('SIGKILL');
    await first.done;
    const kept = files(out, /\.pdf$/);
    assert.ok(kept.length < 24, 'killed before the end');
    const stamps = Object.fromEntries(kept.map((f) => [f, fs.statSync(path.join(out, f)).mtimeMs]));
    // The browser of a killed run ends with it.
    await until(() => browsersLeft(dir) === '', 10000, 'the browser to end');

    const report = path.join(dir, 'r.json');
    const second = await run([src, '--out', out, '--skip-existing', '--report', report], env);
    assert.equal(second.code, 0, second.out + second.err);
    const rows = JSON.parse(fs.readFileSync(report, 'utf8'));
    for (const row of rows) {
      const pdf = path.relative(src, row.source).replace(/\.pub$/, '.pdf');
      assert.equal(row.status, kept.includes(pdf) ? 'gardé' : 'converti', pdf);
    }
    for (const f of kept)
      assert.equal(fs.statSync(path.join(out, f)).mtimeMs, stamps[f], f + ' not converted twice');
    assert.deepEqual(
      files(out, /\.pdf$/),
      files(src)
        .map((f) => f.replace(/\.pub$/, '.pdf'))
        .sort(),
    );
    for (const f of files(out, /\.pdf$/)) assert.ok(pdfPages(path.join(out, f)) > 0, f);
  },
);

test(
  'Ctrl+C mid-run: the files under way finish, what is written stays, the summary says so',
  { skip },
  async (t) => {
    const dir = tempDir(t);
    const layout = {};
    for (let i = 0; i < 40; i++) layout[`doc ${String(i).padStart(2, '0')}.pub`] = DOCS[i % DOCS.length];
    const src = tree(path.join(dir, 'src'), layout);
    const out = path.join(dir, 'out');
    const report = path.join(dir, 'r.json');
    const r = start([src, '--out', out, '--jobs', '2', '--report', report], envFor(dir));
    await until(() => files(out, /\.pdf$/).length >= 2, 120000, 'two PDF files');
    r.child.kill('SIGINT');
    const end = await r.done;
    assert.equal(end.code, 1);
    assert.match(end.err, /Arrêt demandé/);
    assert.match(end.out, /Conversion arrêtée : \d+ fichiers? convertis? sur 40, \d+ non traités?/);
    const rows = JSON.parse(fs.readFileSync(report, 'utf8'));
    const converted = rows.filter((row) => row.status === 'converti');
    assert.ok(converted.length >= 2);
    assert.ok(rows.some((row) => row.status === 'non traité'));
    assert.deepEqual(
      rows.filter((row) => row.status === 'échec'),
      [],
    );
    // Every file converted is whole, and nothing else was written.
    assert.deepEqual(
      files(out),
      converted.map((row) => path.relative(src, row.source).replace(/\.pub$/, '.pdf')).sort(),
    );
    for (const f of files(out)) assert.ok(pdfPages(path.join(out, f)) > 0, f);
    assert.equal(browsersLeft(dir), '');
  },
);

test(
  'a page that never answers fails its file alone after --timeout, and one that crashes its own; the run goes on',
  { skip },
  async (t) => {
    const dir = tempDir(t);
    // Largest first: the page that hangs takes its file first, then its replacement takes the
    // one that crashes, then a third page the rest.
    const src = tree(path.join(dir, 'src'), {
      'a.pub': 'lmt_v9.0_langs.pub',
      'bloque.pub': 'poi_LinkAt10.pub',
      'c.pub': 'lmt_v9.0_langs.pub',
      'plante.pub': 'lmt_v2.0_origami.pub',
      'e.pub': 'lmt_v9.0_langs.pub',
    });
    const env = envFor(dir, { standIn: true });
    const report = path.join(dir, 'r.json');
    const started = Date.now();
    const r = await run([src, '--jobs', '1', '--timeout', '3', '--report', report], env);
    assert.equal(r.code, 1, r.out + r.err);
    assert.ok(Date.now() - started >= 3000, r.out + r.err);
    const rows = Object.fromEntries(
      JSON.parse(fs.readFileSync(report, 'utf8')).map((row) => [path.basename(row.source), row]),
    );
    assert.equal(rows['bloque.pub'].status, 'échec');
    assert.equal(rows['bloque.pub'].message, 'abandonné après 3 s sans résultat (--timeout)');
    assert.equal(rows['plante.pub'].status, 'échec');
    assert.match(rows['plante.pub'].message, /le navigateur s’est arrêté pendant la conversion/);
    for (const name of ['a.pub', 'c.pub', 'e.pub']) assert.equal(rows[name].status, 'converti', name);
    // Each failed page was replaced by a new one.
    assert.equal(fs.readFileSync(env.STANDIN_LOG, 'utf8').trim().split('\n').length, 3);
    assert.equal(browsersLeft(dir), '');
  },
);

test(
  'a page that crashes holding a file read ahead gives it back: the next page converts it, once',
  { skip },
  async (t) => {
    const dir = tempDir(t);
    // Largest first: the page takes the file that crashes and reads b ahead; its replacement
    // gets b back, reads c ahead and goes on with it.
    const src = tree(path.join(dir, 'src'), {
      'plante.pub': 'lmt_v2.0_origami.pub',
      'b.pub': 'lmt_v9.0_langs.pub',
      'c.pub': 'lmt_v9.0_langs.pub',
    });
    const env = envFor(dir, { standIn: true, ahead: true });
    const report = path.join(dir, 'r.json');
    const r = await run([src, '--jobs', '1', '--report', report], env);
    assert.equal(r.code, 1, r.out + r.err);
    const rows = JSON.parse(fs.readFileSync(report, 'utf8'));
    assert.deepEqual(rows.map((row) => path.basename(row.source)).sort(), ['b.pub', 'c.pub', 'plante.pub']);
    const status = Object.fromEntries(rows.map((row) => [path.basename(row.source), row.status]));
    assert.deepEqual(status, { 'plante.pub': 'échec', 'b.pub': 'converti', 'c.pub': 'converti' });
    assert.equal(fs.readFileSync(env.STANDIN_LOG, 'utf8').trim().split('\n').length, 2);
    assert.equal(browsersLeft(dir), '');
  },
);

test(
  'a page is replaced by a fresh one after its share of files, so that memory stays bounded',
  { skip },
  async (t) => {
    // 61 files: 40 for the first page, 21 for the second. 60: near the end of a run a page goes
    // on for up to 20 files more rather than be replaced. A page that reads ahead is given no
    // file past its share.
    for (const [count, pages] of [
      [61, 2],
      [60, 1],
    ]) {
      for (const ahead of [false, true]) {
        const dir = tempDir(t);
        const layout = {};
        for (let i = 0; i < count; i++) layout[`f${i}.pub`] = 'lmt_v9.0_langs.pub';
        const src = tree(path.join(dir, 'src'), layout);
        const env = envFor(dir, { standIn: true, ahead });
        const r = await run([src, '--jobs', '1'], env);
        assert.equal(r.code, 0, r.out + r.err);
        assert.match(r.out, new RegExp(`Terminé : ${count} fichiers convertis sur ${count}`));
        const starts = fs.readFileSync(env.STANDIN_LOG, 'utf8').trim().split('\n').length;
        assert.equal(starts, pages, `${count} files, ahead: ${ahead}`);
      }
    }
  },
);

test(
  'the fresh page’s browser starts while the old page does its last files, and gets no file until that one has finished',
  { skip },
  async (t) => {
    for (const ahead of [false, true]) {
      const dir = tempDir(t);
      const layout = {};
      for (let i = 0; i < 62; i++) layout[`f${i}.pub`] = 'lmt_v9.0_langs.pub';
      const src = tree(path.join(dir, 'src'), layout);
      // The first page's last three files are slow, so that the fresh page's start is sure to
      // come before its last file is done, however loaded the machine.
      const env = { ...envFor(dir, { standIn: true, ahead }), STANDIN_DELAY: '40', STANDIN_SLOW: '38:600' };
      env.STANDIN_EVENTS = path.join(dir, 'events.log');
      const r = await run([src, '--jobs', '1'], env);
      assert.equal(r.code, 0, r.out + r.err);
      const events = fs
        .readFileSync(env.STANDIN_EVENTS, 'utf8')
        .trim()
        .split('\n')
        .map((l) => l.split(' '));
      const [first, second] = [...new Set(events.map(([pid]) => pid))];
      const at = (pid, what) => events.flatMap(([p, w], i) => (p === pid && w === what ? [i] : []));
      assert.equal(at(first, 'done').length, 40);
      assert.equal(at(second, 'done').length, 22);
      const lastDone = Math.max(...at(first, 'done'));
      assert.ok(
        at(second, 'start')[0] < lastDone,
        `started before the first page's last file (ahead: ${ahead})`,
      );
      assert.ok(Math.min(...at(second, 'file')) > lastDone, `no file before then (ahead: ${ahead})`);
    }
  },
);

// The window's own user-interface scripts (under /ui/) stay out; the converter's comes right
// after the conversion's (it asks for the first file while the others load).
test('the converter page loads the window’s scripts, in the window’s order', () => {
  const { windowScripts } = require('../lib/scripts');
  const html = fs.readFileSync(path.join(__dirname, '..', '..', 'web', 'ui', 'converter.html'), 'utf8');
  const scripts = Array.from(html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g), (m) => m[1]);
  const expected = windowScripts().filter((s) => !s.startsWith('/ui/'));
  expected.splice(expected.indexOf('/app/convert.js') + 1, 0, '/ui/converter.js');
  assert.deepEqual(scripts, expected);
});
