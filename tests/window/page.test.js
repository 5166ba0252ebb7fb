'use strict';
// The window page without a host: its texts and structure, the help dialog, the heartbeat, outside
// links, the keyboard and the start-up in browser mode.
const test = require('node:test');
const assert = require('node:assert/strict');
const { windowSuite, openPage, unexplained } = require('../lib/window');
const { startWebServer } = require('../lib/webserver');
const { windowScripts } = require('../lib/scripts');

const suite = windowSuite(test);
const open = (t, options) => suite.open(t, options);

const apiCalls = (name) => suite.server.requests.filter((r) => r.path === `/api/${name}`);

// What the page shows, read in document order: [id or tag, text] per element of interest.
function readPage() {
  const text = (el) => el.textContent.replace(/\s+/g, ' ').trim();
  const list = (sel) =>
    Array.from(document.querySelectorAll(sel), (el) => [el.id || el.tagName.toLowerCase(), text(el)]);
  return {
    lang: document.documentElement.lang,
    title: document.title,
    icons: Array.from(document.querySelectorAll('link[rel=icon]'), (l) => [
      l.getAttribute('href'),
      l.type,
      l.getAttribute('sizes'),
    ]),
    styles: Array.from(document.querySelectorAll('link[rel=stylesheet]'), (l) => l.getAttribute('href')),
    scripts: Array.from(document.scripts, (s) => s.getAttribute('src')),
    later: Array.from(document.querySelectorAll('template.late-scripts, #export-scripts'), (t) =>
      Array.from(t.content.querySelectorAll('script'), (s) => s.getAttribute('src')),
    ).flat(),
    brand: text(document.querySelector('.brand')),
    menuLabel: document.querySelector('nav').getAttribute('aria-label'),
    menu: list('nav button'),
    stripes: document.querySelectorAll('.cmyk span').length,
    panels: Array.from(document.querySelectorAll('main > section'), (s) => [
      s.id,
      s.hidden,
      s.getAttribute('aria-label'),
    ]),
    home: list('#home > h1, #home .choice > span, #home > .hint, #error > *'),
    choices: list('#home .choice').map(([id]) => id),
    inputs: Array.from(document.querySelectorAll('#home input'), (i) => [
      i.id,
      i.type,
      i.accept,
      i.multiple,
      i.webkitdirectory,
      i.hidden,
    ]),
    liveRegions: Array.from(document.querySelectorAll('#status, #vstatus, #batch-progress'), (el) => [
      el.id,
      el.getAttribute('role'),
      el.getAttribute('aria-live'),
    ]),
    error: [document.getElementById('error').hidden, document.getElementById('error').getAttribute('role')],
    actions: list('#viewer .toolbar button, #viewer .toolbar select'),
    titles: Array.from(document.querySelectorAll('#viewer .toolbar [title]'), (el) => [el.id, el.title]),
    dpi: Array.from(document.querySelectorAll('#png-dpi option'), (o) => [
      o.value,
      o.textContent,
      o.selected,
    ]),
    dpiLabel: text(document.querySelector('label[for=png-dpi]')),
    zoomMode: document.getElementById('zoom-select').value,
    viewerOrder: Array.from(document.querySelectorAll('#viewer .toolbar [id]'), (el) => el.id),
    reveal: [text(document.getElementById('reveal')), document.getElementById('reveal').hidden],
    batch: list('#batch > *, #batch-setup > *, #batch-run > *, #batch-done > *'),
    batchHidden: ['batch-rescue', 'batch-done', 'batch-run'].map((id) => document.getElementById(id).hidden),
    batchFormats: Array.from(document.querySelectorAll('#batch-format option'), (o) => [
      o.value,
      o.textContent,
      o.selected,
    ]),
    stage: (() => {
      const s = document.getElementById('stage');
      const cs = getComputedStyle(s);
      return [s.getAttribute('aria-hidden'), cs.width, s.getBoundingClientRect().left];
    })(),
    about: list('#about h2, #about h3, #about li, #about p, #about button'),
    links: Array.from(document.querySelectorAll('a'), (a) => [
      a.getAttribute('href'),
      a.hasAttribute('data-external'),
    ]),
  };
}

const SUPPORT = 'mailto:support@folvan.fr';

test('the page holds every text, id and control in its order', async (t) => {
  const { page, problems } = await open(t);
  const p = await page.evaluate(readPage);
  assert.equal(p.lang, 'fr');
  assert.equal(p.title, 'Folvan');
  assert.deepEqual(p.icons, [
    ['/ui/icon-256.png', 'image/png', '256x256'],
    ['/ui/icon.svg', 'image/svg+xml', null],
  ]);
  assert.deepEqual(p.styles, ['/assets/site.css', '/app/fonts.css', '/ui/desktop.css']);
  // The scripts of the page's file, the list that the test pages load as well: first the
  // conversion's client and the script that starts the worker and the file's reading, then the
  // libraries, the page builder before the writers, the controller last. The writers' own code
  // waits in templates until the first page is shown or an export needs it, and their libraries
  // until an export needs them.
  const writers = ['/app/pdf_streams.js', '/app/pdf_text.js', '/app/export.js', '/app/pptx.js'];
  const later = [
    '/app/vendor/jspdf.umd.min.js',
    '/app/vendor/svg2pdf.umd.min.js',
    '/app/vendor/jszip.min.js',
    ...writers,
  ];
  assert.deepEqual(p.later, later);
  assert.deepEqual(
    p.scripts,
    windowScripts().filter((s) => !later.includes(s)),
  );
  assert.deepEqual(p.scripts.slice(0, 2), ['/app/convert.js', '/ui/early.js']);
  const all = windowScripts();
  const at = (s) => all.indexOf(s);
  const libraries = p.scripts.filter((s) => s.startsWith('/app/vendor/'));
  assert.deepEqual(p.scripts.slice(2, 2 + libraries.length), libraries);
  assert.ok(
    at('/app/vendor/EMFJS.bundle.min.js') < at('/app/render.js') &&
      at('/app/render.js') < at('/app/export.js') &&
      at('/app/render.js') < at('/app/pptx.js'),
  );
  const loaded = () =>
    page.evaluate(() => [
      !!window.FolPptx,
      !!FolExport.toPdf,
      !!(window.jspdf || window.svg2pdf || window.JSZip),
    ]);
  assert.deepEqual(await loaded(), [false, false, false]);
  await page.evaluate(() => FolvanDesktop.loadExportLibraries());
  assert.deepEqual(await loaded(), [true, true, true]);
  assert.equal(await page.evaluate(() => !!(window.jspdf && window.svg2pdf && window.JSZip)), true);
  assert.equal(p.scripts.at(-1), '/ui/desktop.js');
  assert.equal(p.brand, 'Folvan');
  assert.equal(p.menuLabel, 'Menu');
  assert.deepEqual(p.menu, [
    ['m-open', 'Ouvrir…'],
    ['m-folder', 'Convertir un dossier…'],
    ['m-window', 'Ouvrir une fenêtre'],
    ['m-about', 'Afficher l’aide'],
  ]);
  assert.equal(p.stripes, 4);
  assert.deepEqual(p.panels, [
    ['home', false, null],
    ['viewer', true, 'Document ouvert'],
    ['batch', true, 'Conversion d’un dossier'],
  ]);
  assert.deepEqual(p.choices, ['b-open', 'b-folder']);
  assert.deepEqual(p.home, [
    // The error box comes first, above the panels, so that it is seen over whichever is shown.
    ['error-close', '×'],
    ['error-title', ''],
    ['error-text', ''],
    [
      'error-help',
      'Fichier abîmé ? Nous pouvons essayer de le récupérer pour vous : écrivez à support@folvan.fr.',
    ],
    ['h1', 'Que voulez-vous faire ?'],
    ['span', 'Ouvrir un fichier .pub'],
    ['span', 'Pour le lire, l’imprimer, ou l’enregistrer en PDF, en PowerPoint modifiable ou en images.'],
    ['span', 'Convertir tout un dossier'],
    [
      'span',
      'Tous les fichiers .pub d’un dossier et de ses sous-dossiers, en PDF. Les originaux ne sont pas touchés.',
    ],
    [
      'p',
      'Vous pouvez aussi glisser des fichiers .pub dans cette fenêtre, ou double-cliquer sur un fichier .pub.',
    ],
  ]);
  assert.equal(await page.getAttribute('#error-close', 'aria-label'), 'Fermer ce message');
  assert.deepEqual(p.inputs, [
    ['pick-files', 'file', '.pub', true, false, true],
    ['pick-folder', 'file', '', false, true, true],
  ]);
  assert.deepEqual(p.liveRegions, [
    ['status', 'status', 'polite'],
    ['vstatus', 'status', 'polite'],
    ['batch-progress', 'status', 'polite'],
  ]);
  assert.deepEqual(p.error, [true, 'alert']);
  // One row of commands: the less common exports in the "Exporter" menu, each with its shortcut.
  assert.deepEqual(p.actions, [
    ['btn-thumbs', 'Vignettes'],
    ['btn-zoom-out', '−Zoom arrière'],
    ['zoom-select', '100 % Largeur Page entière Taille réelle'],
    ['btn-zoom-in', '+Zoom avant'],
    ['btn-find', 'Rechercher'],
    ['btn-pdf', 'Enregistrer en PDF'],
    ['btn-more', 'Exporter ▾'],
    ['btn-pptx', 'Enregistrer en PowerPoint Ctrl+Maj+E'],
    ['btn-png', 'Enregistrer en PNG Ctrl+Maj+G'],
    ['png-dpi', '96 ppp 150 ppp 300 ppp'],
    ['btn-txt', 'Enregistrer en texte Ctrl+Maj+X'],
    ['btn-print', 'Imprimer'],
    ['btn-close', '×Fermer'],
    ['find-prev', 'Précédent'],
    ['find-next', 'Suivant'],
    ['find-close', '×Fermer la recherche'],
    ['reveal', 'Afficher dans le dossier'],
  ]);
  assert.deepEqual(p.titles, [
    ['btn-thumbs', 'Vignettes des pages'],
    ['page-num', 'Aller à la page (Ctrl+G)'],
    ['btn-zoom-out', 'Zoom arrière (Ctrl+−)'],
    ['zoom-select', '100 %'],
    ['btn-zoom-in', 'Zoom avant (Ctrl++)'],
    ['btn-find', 'Rechercher (Ctrl+F)'],
    ['btn-pdf', 'Enregistrer en PDF (Ctrl+S)'],
    ['btn-print', 'Imprimer (Ctrl+P)'],
    ['btn-close', 'Fermer (Ctrl+W)'],
    ['find-prev', 'Maj+F3'],
    ['find-next', 'F3'],
    ['find-close', 'Échap'],
  ]);
  assert.deepEqual(p.dpi, [
    ['96', '96 ppp', false],
    ['150', '150 ppp', true],
    ['300', '300 ppp', false],
  ]);
  assert.equal(p.dpiLabel, 'Résolution des images');
  assert.equal(p.zoomMode, 'width');
  assert.deepEqual(p.viewerOrder, [
    'btn-thumbs',
    'doc-name',
    'doc-meta',
    'doc-damaged',
    'page-num',
    'page-total',
    'btn-zoom-out',
    'zoom-select',
    'btn-zoom-in',
    'btn-find',
    'btn-pdf',
    'btn-more',
    'save-menu',
    'btn-pptx',
    'btn-png',
    'png-dpi',
    'btn-txt',
    'range',
    'range-all',
    'range-some',
    'range-from',
    'range-to',
    'btn-print',
    'btn-close',
    'find-bar',
    'find-input',
    'find-count',
    'find-prev',
    'find-next',
    'find-close',
    'vstatus',
    'reveal',
  ]);
  assert.deepEqual(p.reveal, ['Afficher dans le dossier', true]);
  assert.deepEqual(p.batch, [
    ['h1', 'Convertir un dossier'],
    ['batch-src', ''],
    ['batch-setup', 'Convertir en PDF PowerPoint modifiable PDF et PowerPoint Lancer la conversion Annuler'],
    ['label', 'Convertir en'],
    ['batch-format', 'PDF PowerPoint modifiable PDF et PowerPoint'],
    ['batch-start', 'Lancer la conversion'],
    ['batch-cancel', 'Annuler'],
    ['batch-progress', ''],
    ['batch-run', 'Arrêter'],
    ['batch-stop', 'Arrêter'],
    ['batch-list', ''],
    [
      'batch-rescue',
      'Certains fichiers n’ont pas pu être ouverts. Nous pouvons essayer de les récupérer pour vous : écrivez à support@folvan.fr.',
    ],
    ['batch-done', 'Ouvrir le dossier des fichiers convertis Terminer'],
    ['batch-reveal', 'Ouvrir le dossier des fichiers convertis'],
    ['btn-batch-close', 'Terminer'],
  ]);
  assert.deepEqual(p.batchHidden, [true, true, true]);
  assert.deepEqual(p.batchFormats, [
    ['pdf', 'PDF', true],
    ['pptx', 'PowerPoint modifiable', false],
    ['both', 'PDF et PowerPoint', false],
  ]);
  assert.deepEqual(p.stage, ['true', '1000px', -20000]);
  assert.deepEqual(p.about, [
    ['about-title', 'Folvan'],
    ['h3', 'Aide'],
    [
      'li',
      'Convertir un dossier… : les fichiers convertis sont rangés dans un nouveau dossier « nom du dossier - PDF » à côté de l’original (« - PowerPoint » ou « - PDF et PowerPoint » selon le format), avec les mêmes sous-dossiers.',
    ],
    ['li', 'PowerPoint modifiable : chaque cadre de texte devient une zone de texte qu’on peut corriger.'],
    ['li', 'Folvan fonctionne sans Internet. Vos fichiers ne quittent jamais votre ordinateur.'],
    ['li', 'Une question, un fichier qui ne s’ouvre pas : support@folvan.fr.'],
    ['h3', 'Raccourcis clavier'],
    ['h3', 'Mentions'],
    ['p', 'Folvan est un logiciel indépendant, édité par Folvan SAS (RCS Paris 000 000 000).'],
    [
      'p',
      'Folvan utilise des logiciels libres : libmspub et librevenge (MPL 2.0), zlib, ICU, Boost, Emscripten, rtf.js, jsPDF, svg2pdf.js, JSZip, HarfBuzz (licences libres), et des polices sous SIL Open Font License. Le code source de libmspub et librevenge tel que nous les utilisons est disponible sur www.folvan.fr/sources.',
    ],
    ['button', 'Fermer'],
  ]);
  // The help lists the keyboard shortcuts, among them every one that the toolbar's commands name.
  const keys = await page.$$eval('#about .keys tr', (rows) =>
    rows.map((r) => [r.cells[0].textContent, r.cells[1].textContent]),
  );
  assert.deepEqual(keys, [
    ['Ctrl+O', 'Ouvrir un fichier'],
    ['Ctrl+S', 'Enregistrer en PDF'],
    ['Ctrl+Maj+E, Ctrl+Maj+G, Ctrl+Maj+X', 'Enregistrer en PowerPoint, en PNG, en texte'],
    ['Ctrl+P', 'Imprimer'],
    ['Ctrl+W', 'Fermer le document'],
    ['Ctrl+F, F3, Maj+F3', 'Rechercher, résultat suivant, précédent'],
    ['Ctrl+G', 'Aller à la page'],
    ['Pg suiv, Pg préc, Début, Fin', 'Page suivante, précédente, première, dernière'],
    ['Ctrl++, Ctrl+−, Ctrl + molette', 'Zoom avant, arrière'],
    ['Ctrl+0, Ctrl+9, Ctrl+1', 'Pleine largeur, page entière, taille réelle'],
    ['Échap', 'Fermer la recherche ou le menu'],
  ]);
  const named = await page.$$eval('#viewer .toolbar [title], #viewer .toolbar kbd', (els) =>
    els.flatMap((el) => (el.title || el.textContent).match(/(Ctrl|Maj)\+[^ )]+|F3|Échap/g) || []),
  );
  const listed = keys.map((k) => k[0]).join(', ');
  for (const k of named) assert.ok(listed.includes(k), `${k} is in the help`);
  // Bold and italic words of the help list.
  assert.deepEqual(
    await page.$$eval('#about li strong, #about li em', (els) => els.map((e) => [e.tagName, e.textContent])),
    [
      ['STRONG', 'Convertir un dossier…'],
      ['EM', 'nom du dossier'],
      ['STRONG', 'PowerPoint modifiable'],
    ],
  );
  // Every outside link goes through the host, and only to the two accepted address prefixes.
  for (const [href, external] of p.links) {
    assert.ok(external, `${href} is routed through the host`);
    assert.ok(href === SUPPORT || href.startsWith('https://www.folvan.fr/'), href);
  }
  // What this part of the tree builds is served; nothing is refused by the page's policy.
  assert.deepEqual(
    suite.server.missing.filter((m) => /^\/(ui|assets)\/|\/vendor\/(jspdf|svg2pdf|jszip)/.test(m)),
    [],
  );
  assert.deepEqual(unexplained(problems, suite.server.missing), []);
  assert.deepEqual(
    await page.evaluate(async () => {
      await document.fonts.ready;
      return ['16px "Atkinson Next"', 'bold 16px "Atkinson Next"', '16px "Young Serif"'].map((f) =>
        document.fonts.check(f),
      );
    }),
    [true, true, true],
  );
});

test('without a host the window starts in browser mode and says why', async (t) => {
  const { page } = await open(t);
  await page.waitForFunction(() => document.getElementById('status').textContent !== '');
  assert.deepEqual(
    await page.evaluate(() => [
      document.getElementById('status').className,
      document.getElementById('status').textContent,
      document.getElementById('vstatus').textContent,
      document.getElementById('about-version').textContent,
      JSON.stringify(window.FolvanDesktop.state),
      window.FolvanDesktop.current,
      Object.keys(window.FolvanDesktop).sort().join(),
    ]),
    [
      'status err',
      'HTTP 404',
      'HTTP 404',
      '',
      '{}',
      null,
      'current,loadExportLibraries,openOne,prepareBatch,runBatch,started,state',
    ],
  );
  // The published record cannot be changed from outside.
  assert.equal(
    await page.evaluate(() => {
      'use strict';
      try {
        window.FolvanDesktop.current = 1;
        return 'changed';
      } catch {
        return 'refused';
      }
    }),
    'refused',
  );
  // The worker is made at start-up, before any file arrives.
  assert.ok(suite.server.requests.some((r) => r.path === '/app/worker.js'));
});

test('heartbeat: a ping at once and every 5 s, a goodbye when the page goes away', async (t) => {
  const { page } = await open(t);
  const first = apiCalls('ping').at(-1);
  const win = first.query.get('w');
  assert.match(win, /^[0-9a-z]{6,14}$/);
  assert.equal(first.method, 'GET');
  await page.waitForTimeout(5400);
  assert.ok(apiCalls('ping').filter((r) => r.query.get('w') === win).length >= 2, 'a second ping after 5 s');
  await page.reload();
  await page.waitForFunction(() => !!window.FolvanDesktop);
  await page.waitForTimeout(300);
  const bye = apiCalls('bye').find((r) => r.query.get('w') === win);
  assert.ok(bye, 'the goodbye of the old window id');
  assert.equal(bye.method, 'POST');
  assert.equal(bye.body, '');
  const after = apiCalls('ping').at(-1).query.get('w');
  assert.notEqual(after, win, 'a reload pings with a new window id');
});

test('help dialog: opens as a modal from the menu, closes with its button and with Escape', async (t) => {
  const { page } = await open(t);
  const isOpen = () =>
    page.evaluate(
      () => document.getElementById('about').open && document.getElementById('about').matches(':modal'),
    );
  await page.click('#m-about');
  assert.equal(await isOpen(), true);
  await page.keyboard.press('Escape');
  assert.equal(await isOpen(), false);
  await page.click('#m-about');
  await page.click('#about button');
  assert.equal(await isOpen(), false);
  assert.equal(page.url(), suite.server.url, 'the dialog form never navigates');
});

test('outside links and menu requests go to the host and the page stays', async (t) => {
  const { page } = await open(t);
  await page.evaluate(() => {
    // A bold word inside a link, and data-go elements with a known and a missing state key.
    document.querySelector('#error .error-help a').innerHTML = '<b id="inner">support@folvan.fr</b>';
    document.getElementById('error').hidden = false;
    document.body.insertAdjacentHTML('beforeend', '<button id="go-missing" data-go="siteUrl">x</button>');
  });
  const before = apiCalls('external').length;
  await page.click('#inner');
  await page.click('#go-missing');
  await page.click('#m-about');
  await page.click('#about a[href^="https"]');
  await page.keyboard.press('Escape');
  await page.click('#m-window');
  await page.waitForTimeout(300);
  const sent = apiCalls('external')
    .slice(before)
    .map((r) => [r.method, JSON.parse(r.body)]);
  assert.deepEqual(sent, [
    ['POST', { url: SUPPORT }],
    ['POST', { url: 'https://www.folvan.fr/sources/' }],
  ]);
  const nw = apiCalls('new-window').at(-1);
  assert.deepEqual([nw.method, nw.body], ['POST', '{}']);
  assert.equal(page.url(), suite.server.url);
});

test('keyboard: Ctrl+O opens the picker, Ctrl+Alt+O and Ctrl+S/P/W without a document are left alone', async (t) => {
  const { page } = await open(t);
  await page.evaluate(() => {
    window.seen = [];
    window.addEventListener('keydown', (e) => window.seen.push([e.key, e.defaultPrevented]));
  });
  const chooser = page.waitForEvent('filechooser', { timeout: 5000 });
  await page.keyboard.press('Control+o');
  assert.equal((await chooser).isMultiple(), true);
  let chosen = false;
  page.on('filechooser', () => {
    chosen = true;
  });
  for (const k of ['Control+Alt+o', 'Control+s', 'Control+p', 'Control+w', 'o']) await page.keyboard.press(k);
  await page.waitForTimeout(300);
  assert.equal(chosen, false, 'no picker for Ctrl+Alt+O');
  assert.deepEqual(await page.evaluate(() => window.seen.filter(([k]) => k.length === 1)), [
    ['o', true],
    ['o', false],
    ['s', false],
    ['p', false],
    ['w', false],
    ['o', false],
  ]);
});

test('a host on "darwin" changes the home hint; its version titles the help dialog', async (t) => {
  const server = await startWebServer({ state: { version: '1.0.0', os: 'darwin', dialogs: false } });
  t.after(() => server.close());
  const w = await openPage(suite.browser, server.url);
  t.after(() => w.context.close());
  await w.page.waitForFunction(() => document.getElementById('about-version').textContent === '1.0.0');
  assert.equal(
    await w.page.textContent('.hint'),
    'Vous pouvez aussi glisser des fichiers .pub dans cette fenêtre.',
  );
});
