'use strict';
// The viewer's reading tools in the window: one toolbar row, zoom in every mode and step, the page
// number while scrolling and the keys that move between pages, the thumbnails, the search box on
// a document whose stories run through linked frames, exports of a page range, and drops over an
// open document.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const JSZip = require('jszip');
const { corpusFile, withText, SAMPLE_LINE } = require('../lib/corpus');
const { windowSuite, dropFiles, settled, engineMissing } = require('../lib/window');

const DOCS = { two: 'poi_Sample.pub', news: 'poi_SampleNewsletter.pub', letter: 'poi_51318.pub' };
function needDocs(...keys) {
  const engine = engineMissing();
  if (engine) return engine;
  const missing = keys.filter((k) => !corpusFile(DOCS[k]));
  return missing.length ? `not in this corpus: ${missing.map((k) => DOCS[k]).join(', ')}` : false;
}

const suite = windowSuite(test);

async function openDoc(t, key, options) {
  const w = await suite.open(t, options);
  await dropFiles(w.page, [{ path: corpusFile(DOCS[key]), name: DOCS[key] }]);
  const s = await settled(w.page, 60000);
  assert.equal(s.panel, 'viewer', JSON.stringify(s));
  return w;
}

// The first page's paper as shown, its size at 96 px per inch, the zoom select's value and text,
// and the page area's room.
function readZoom(page) {
  return page.evaluate(() => {
    const paper = document.querySelector('#pages .paper');
    const svg = paper.querySelector('svg');
    const r = svg.getBoundingClientRect();
    const sel = document.getElementById('zoom-select');
    const top =
      document.querySelector('.topbar').offsetHeight +
      document.querySelector('#viewer .toolbar').offsetHeight;
    return {
      w: Math.round(r.width),
      h: Math.round(r.height),
      natural: [Number(svg.getAttribute('width')), Number(svg.getAttribute('height'))],
      mode: sel.value,
      label: sel.options[sel.selectedIndex].textContent,
      percent: sel.querySelector('option[value=custom]').textContent,
      room: document.getElementById('pages').clientWidth - 48,
      high: innerHeight - top,
      bitmaps: document.querySelectorAll('#pages canvas, #pages .paper > img').length,
    };
  });
}

test('the toolbar is one row at 800 × 600, the rarer exports in the "Exporter" menu', async (t) => {
  const why = needDocs('news');
  if (why) return t.skip(why);
  const { page } = await openDoc(t, 'news', { viewport: { width: 800, height: 600 } });
  const bar = await page.evaluate(() => {
    const tb = document.querySelector('#viewer .toolbar').getBoundingClientRect();
    const tops = Array.from(
      document.querySelectorAll('#viewer .toolbar > button, .nav-group, .zoom-group, .actions > *'),
      (el) => Math.round(el.getBoundingClientRect().top + el.getBoundingClientRect().height / 2),
    );
    return { height: tb.height, spread: Math.max(...tops) - Math.min(...tops), right: tb.right };
  });
  assert.ok(bar.height < 70, `one row: ${bar.height} px`);
  assert.ok(bar.spread <= 4, `every control on the row: ${bar.spread}`);
  assert.equal(await page.isHidden('#save-menu'), true);
  await page.click('#btn-more');
  assert.equal(await page.getAttribute('#btn-more', 'aria-expanded'), 'true');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-pptx');
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#save-menu'), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-more');
  // The menu's commands have their own keys: Ctrl+Maj+X saves the text without the menu.
  const download = page.waitForEvent('download');
  await page.keyboard.press('Control+Shift+X');
  assert.equal((await download).suggestedFilename(), 'poi_SampleNewsletter.txt');
});

test('zoom: fit width with no cap, fit page, actual size, steps, Ctrl+wheel and keys, kept by the window', async (t) => {
  const why = needDocs('two', 'letter');
  if (why) return t.skip(why);
  const { page } = await openDoc(t, 'two', { viewport: { width: 1500, height: 900 } });
  let z = await readZoom(page);
  const [w96, h96] = z.natural;
  assert.equal(z.bitmaps, 0, 'the pages are SVG, never pictures');
  // Fit width: the page area's whole width, beyond the 900 px of old.
  assert.equal(z.mode, 'width');
  assert.ok(z.room > 1000);
  assert.ok(Math.abs(z.w - z.room) <= 1, `fit width ${z.w} in ${z.room}`);
  const cases = [
    // [action, expected width (or a check), select value]
    [() => page.selectOption('#zoom-select', 'page'), (q) => Math.abs(q.h - (q.high - 64)) <= 2, 'page'],
    [() => page.selectOption('#zoom-select', 'actual'), w96, 'actual'],
    [() => page.click('#btn-zoom-in'), Math.round(w96 * 1.1), 'custom', '110 %'],
    [() => page.keyboard.press('Control+='), Math.round(w96 * 1.25), 'custom', '125 %'],
    [() => page.keyboard.press('Control+-'), Math.round(w96 * 1.1), 'custom', '110 %'],
    [() => page.click('#btn-zoom-out'), w96, 'actual'],
    [() => page.click('#btn-zoom-out'), Math.round(w96 * 0.9), 'custom', '90 %'],
    [
      async () => {
        await page.mouse.move(700, 500);
        await page.keyboard.down('Control');
        await page.mouse.wheel(0, -100);
        await page.keyboard.up('Control');
      },
      w96,
      'actual',
    ],
    [() => page.keyboard.press('Control+0'), (q) => Math.abs(q.w - q.room) <= 1, 'width'],
    [() => page.keyboard.press('Control+9'), (q) => Math.abs(q.h - (q.high - 64)) <= 2, 'page'],
    [() => page.keyboard.press('Control+1'), w96, 'actual'],
  ];
  for (const [act, want, mode, percent] of cases) {
    await act();
    await page.waitForTimeout(50);
    z = await readZoom(page);
    const what = `${act.toString().slice(0, 60)} → ${JSON.stringify(z)}`;
    if (typeof want === 'function') assert.ok(want(z), what);
    else {
      assert.ok(Math.abs(z.w - want) <= 1, what);
      assert.ok(Math.abs(z.h - Math.round((want * h96) / w96)) <= 1, what);
    }
    assert.equal(z.mode, mode, what);
    if (percent) assert.equal(z.label, percent, what);
  }
  // The browser's own zoom never moved: the page is drawn at its scale, not magnified.
  assert.equal(await page.evaluate(() => devicePixelRatio), 1);
  // The zoom is the window's: the next document, and the page after a reload, keep it.
  await page.keyboard.press('Control+='); // 110 %
  await dropFiles(page, [{ path: corpusFile(DOCS.letter), name: DOCS.letter }]);
  await settled(page, 60000);
  z = await readZoom(page);
  assert.equal(z.label, '110 %');
  assert.ok(Math.abs(z.w - Math.round(z.natural[0] * 1.1)) <= 1, JSON.stringify(z));
  await page.reload();
  await page.waitForFunction(() => !!window.FolvanDesktop);
  await dropFiles(page, [{ path: corpusFile(DOCS.two), name: DOCS.two }]);
  await settled(page, 60000);
  z = await readZoom(page);
  assert.equal(z.label, '110 %');
  assert.ok(Math.abs(z.w - Math.round(w96 * 1.1)) <= 1, JSON.stringify(z));
});

// The fault: the first page went into the window at its own size, was drawn so while its text
// was laid out, and only then took the zoom's size, so that the browser drew a poster's large
// pictures twice and held up the frames meanwhile. Every frame that lays the first page out
// (a resize observer's report, taken after the layout and before the painting) must show it at
// the zoom or not at all, in the window's fit width and at another zoom.
test('the first page is drawn only at the zoom, never first at its own size', async (t) => {
  const why = needDocs('two');
  if (why) return t.skip(why);
  const { page } = await suite.open(t, { viewport: { width: 1500, height: 900 } });
  const watch = () =>
    page.evaluate(() => {
      window.folFrames = [];
      const ro = new ResizeObserver((entries) => {
        for (const e of entries)
          window.folFrames.push({
            w: Math.round(e.target.getBoundingClientRect().width),
            shown: getComputedStyle(e.target).visibility !== 'hidden',
          });
      });
      const pages = document.getElementById('pages');
      new MutationObserver(() => {
        const paper = pages.querySelector('.paper');
        if (paper) ro.observe(paper);
      }).observe(pages, { childList: true });
    });
  const frames = () => page.evaluate(() => window.folFrames);
  for (const zoomIn of [false, true]) {
    if (zoomIn) {
      await page.keyboard.press('Control+1'); // actual size, then 110 %
      await page.keyboard.press('Control+=');
      await page.reload();
      await page.waitForFunction(() => !!window.FolvanDesktop);
    }
    await watch();
    await dropFiles(page, [{ path: corpusFile(DOCS.two), name: DOCS.two }]);
    assert.equal((await settled(page, 60000)).panel, 'viewer');
    const z = await readZoom(page);
    const want = zoomIn ? Math.round(z.natural[0] * 1.1) : z.room;
    assert.ok(Math.abs(z.w - want) <= 1, JSON.stringify(z));
    const seen = await frames();
    assert.ok(
      seen.some((f) => f.shown),
      JSON.stringify(seen),
    );
    for (const f of seen.filter((f) => f.shown))
      assert.ok(Math.abs(f.w - z.w) <= 1, `${JSON.stringify(seen)} at ${z.w}`);
  }
});

test('"Page n sur N" follows the scrolling; Page Up and Down, Home, End, go-to and the thumbnails move', async (t) => {
  const why = needDocs('news');
  if (why) return t.skip(why);
  const { page } = await openDoc(t, 'news', { viewport: { width: 1000, height: 700 } });
  const where = () =>
    page.evaluate(() => {
      const top =
        document.querySelector('.topbar').offsetHeight +
        document.querySelector('#viewer .toolbar').offsetHeight;
      const figs = Array.from(document.querySelectorAll('#pages .sheet'));
      // The page whose top is nearest under the toolbar.
      const at = figs.map((f) => Math.abs(f.getBoundingClientRect().top - top - 12));
      return {
        num: document.getElementById('page-num').value,
        total: document.getElementById('page-total').textContent,
        top: at.indexOf(Math.min(...at)) + 1,
        current: Array.from(
          document.querySelectorAll('.thumb[aria-current=page]'),
          (b) => b.lastElementChild.textContent,
        ),
      };
    });
  const settle = () =>
    page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.deepEqual(await where(), { num: '1', total: 'sur 4', top: 1, current: [] });
  // Scrolling by hand: the number follows the page in view.
  for (const n of [3, 2, 4]) {
    await page.evaluate((n) => {
      const f = document.querySelectorAll('#pages .sheet')[n - 1];
      window.scrollTo(0, f.getBoundingClientRect().top + scrollY - 150);
    }, n);
    await settle();
    assert.equal((await where()).num, String(n), `scrolled to page ${n}`);
  }
  await page.focus('#doc-name');
  for (const [key, n] of [
    ['Home', 1],
    ['PageDown', 2],
    ['PageDown', 3],
    ['PageUp', 2],
    ['End', 4],
    ['PageDown', 4],
  ]) {
    await page.keyboard.press(key);
    await settle();
    const w = await where();
    assert.deepEqual([w.num, w.top], [String(n), n], key);
  }
  // Go to a page: Ctrl+G, a number, Enter; a number beyond the document goes to its last page.
  for (const [typed, n] of [
    ['2', 2],
    ['99', 4],
    ['1', 1],
  ]) {
    await page.keyboard.press('Control+g');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'page-num');
    await page.keyboard.type(typed);
    await page.keyboard.press('Enter');
    await settle();
    const w = await where();
    assert.deepEqual([w.num, w.top], [String(n), n], `typed ${typed}`);
  }
  // Thumbnails: a column of the pages, the current one marked, a click going to its page.
  await page.click('#btn-thumbs');
  assert.equal(await page.getAttribute('#btn-thumbs', 'aria-pressed'), 'true');
  assert.deepEqual((await where()).current, ['Page 1']);
  const thumbs = await page.evaluate(() =>
    Array.from(document.querySelectorAll('.thumb'), (b) => [
      b.lastElementChild.textContent,
      !!b.querySelector('svg[aria-hidden=true]'),
      b.querySelector('.thumb-paper').getBoundingClientRect().width,
    ]),
  );
  assert.deepEqual(
    thumbs.map((x) => x[0]),
    ['Page 1', 'Page 2', 'Page 3', 'Page 4'],
  );
  assert.ok(
    thumbs.every((x) => x[1] && x[2] === 120),
    JSON.stringify(thumbs),
  );
  // The pages move right of the column and still fit its width.
  const left = await page.$eval('#pages .paper', (p) => p.getBoundingClientRect().left);
  assert.ok(left >= 168, `pages beside the thumbnails: ${left}`);
  await page.click('.thumb[data-page="2"]');
  await settle();
  assert.deepEqual(await where(), { num: '3', total: 'sur 4', top: 3, current: ['Page 3'] });
  await page.keyboard.press('End');
  await settle();
  assert.deepEqual((await where()).current, ['Page 4']);
  await page.click('#btn-thumbs');
  assert.equal(await page.isHidden('#thumbs'), true);
});

// Text set out for matching as the search box does: letter case and accents aside.
const fold = (s) =>
  s
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/œ/g, 'oe');
const occurrences = (hay, needle) => hay.split(needle).length - 1;

test('search counts and highlights every match across the pages, linked frames once, without regard to case or accents', async (t) => {
  const why = needDocs('news', 'two');
  if (why) return t.skip(why);
  const { page } = await openDoc(t, 'news');
  // What the reader sees, as the PDF writer draws it from the laid-out pages and pdftotext reads
  // it back: each linked story once, run through its frames.
  const pdf = Buffer.from(
    await page.evaluate(async () => {
      await FolvanDesktop.loadExportLibraries();
      const blob = await FolExport.toPdf(FolvanDesktop.current.svgs, { title: 'x' });
      return FolBytes.bytesToBase64(new Uint8Array(await blob.arrayBuffer()));
    }),
    'base64',
  );
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-find-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.writeFileSync(path.join(dir, 'news.pdf'), pdf);
  const written = execFileSync('pdftotext', [path.join(dir, 'news.pdf'), '-'], { encoding: 'utf8' });
  const state = () =>
    page.evaluate(() => ({
      count: document.getElementById('find-count').textContent,
      marked: CSS.highlights.has('fv-find') ? CSS.highlights.get('fv-find').size : 0,
      current: CSS.highlights.has('fv-find-current')
        ? Array.from(CSS.highlights.get('fv-find-current'), (r) => r.toString())
        : [],
      page: document.getElementById('page-num').value,
      matchPage: CSS.highlights.has('fv-find-current')
        ? String(
            Array.from(document.querySelectorAll('#pages .sheet')).indexOf(
              Array.from(CSS.highlights.get('fv-find-current'))[0].startContainer.parentElement.closest(
                '.sheet',
              ),
            ) + 1,
          )
        : '',
    }));
  const search = async (text) => {
    await page.fill('#find-input', text);
    await page.waitForFunction(() => document.getElementById('find-count').textContent !== '', null, {
      timeout: 5000,
    });
    await page.waitForTimeout(200);
    return state();
  };
  await page.keyboard.press('Control+f');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'find-input');
  for (const word of ['newsletter', 'Zoo', 'THE', 'Mind']) {
    const want = occurrences(fold(written), fold(word));
    assert.ok(want > 1, `${word} is in the document more than once`);
    const s = await search(word);
    assert.equal(s.count, `1 sur ${want}`, word);
    assert.equal(s.marked, want - 1, word);
    assert.equal(fold(s.current[0]), fold(word));
  }
  // F3 and Maj+F3 go round the matches, the page number following.
  const want = occurrences(fold(written), 'inside story');
  await search('inside story');
  await page.keyboard.press('F3');
  assert.equal((await state()).count, `2 sur ${want}`);
  await page.keyboard.press('Shift+F3');
  await page.keyboard.press('Shift+F3');
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const last = await state();
  assert.equal(last.count, `${want} sur ${want}`);
  assert.ok(Number(last.matchPage) > 1, 'the last match is further on');
  assert.equal(last.page, last.matchPage, 'the window shows the page of the match');
  assert.equal((await search('zzqqxx')).count, 'Aucun résultat');
  assert.equal((await state()).marked, 0);
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#find-bar'), true);
  assert.equal((await state()).current.length, 0);

  // Accents and letter case set aside, the ligature œ spelt out.
  await dropFiles(page, [
    { name: 'accents.pub', bytes: withText(DOCS.two, SAMPLE_LINE, 'Œuvre ÉTÉ, été, Ete cœur') },
  ]);
  await settled(page, 60000);
  await page.keyboard.press('Control+f');
  for (const [word, n] of [
    ['ete', 3],
    ['ÉTÉ', 3],
    ['oeuvre', 1],
    ['coeur', 1],
    ['été, ete', 1],
  ]) {
    assert.equal((await search(word)).count, `1 sur ${n}`, word);
  }
});

test('PDF and PNG exports of a page range', async (t) => {
  const why = needDocs('news');
  if (why) return t.skip(why);
  const { page } = await openDoc(t, 'news');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-range-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const range = async (from, to) => {
    if (await page.isHidden('#save-menu')) await page.click('#btn-more');
    if (from === null) await page.check('#range-all');
    else {
      await page.fill('#range-from', String(from));
      await page.fill('#range-to', String(to));
      assert.equal(await page.isChecked('#range-some'), true, 'typing a page chooses the range');
    }
  };
  const take = async (button) => {
    const download = page.waitForEvent('download');
    if (await page.isHidden(`#${button}`)) await page.click('#btn-more');
    await page.click(`#${button}`);
    const d = await download;
    const file = path.join(dir, d.suggestedFilename());
    await d.saveAs(file);
    return file;
  };
  const pdfPages = (file) =>
    Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);
  for (const [from, to, pages] of [
    [2, 3, 2],
    [4, 9, 1],
    [null, null, 4],
  ]) {
    await range(from, to);
    const file = await take('btn-pdf');
    assert.equal(pdfPages(file), pages, `${from}–${to}`);
  }
  await range(2, 3);
  const zip = await JSZip.loadAsync(fs.readFileSync(await take('btn-png')));
  assert.deepEqual(Object.keys(zip.files).sort(), [
    'poi_SampleNewsletter-02.png',
    'poi_SampleNewsletter-03.png',
  ]);
  await range(3, 3);
  assert.equal(path.basename(await take('btn-png')), 'poi_SampleNewsletter-03.png');
  // The text takes every page, whatever the range.
  const text = fs.readFileSync(await take('btn-txt'), 'utf8');
  assert.equal((text.match(/^--- \d+ ---$/gm) || []).length, 4);
});

test('files dragged over an open document are shown where they go; dropped files that are not .pub get a message', async (t) => {
  const why = needDocs('letter');
  if (why) return t.skip(why);
  const { page } = await openDoc(t, 'letter');
  const overlay = () =>
    page.evaluate(() => getComputedStyle(document.getElementById('viewer'), '::after').content);
  assert.equal(await overlay(), 'none');
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(['x'], 'a.pub'));
    document
      .querySelector('main')
      .dispatchEvent(new DragEvent('dragenter', { dataTransfer: dt, bubbles: true }));
  });
  assert.equal(await overlay(), '"Déposez un fichier .pub pour l’ouvrir"');
  await page.evaluate(() =>
    document.querySelector('main').dispatchEvent(new DragEvent('dragleave', { bubbles: true })),
  );
  assert.equal(await overlay(), 'none');
  for (const [names, message] of [
    [['lettre.doc'], '« lettre.doc » n’est pas un fichier Publisher (.pub) : il n’a pas été ouvert.'],
    [
      ['a.docx', 'b.xlsx'],
      '« a.docx », « b.xlsx » ne sont pas des fichiers Publisher (.pub) : ils n’ont pas été ouverts.',
    ],
  ]) {
    await dropFiles(
      page,
      names.map((name) => ({ name, bytes: Buffer.from('pas un document') })),
    );
    const s = await settled(page);
    assert.equal(s.panel, 'viewer');
    assert.equal(s.name, DOCS.letter, 'the open document stays');
    assert.equal(await page.textContent('#vstatus'), message);
  }
});
