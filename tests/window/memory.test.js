'use strict';
// What the window remembers across sessions of the real host, in the user's data folder: the
// recent documents of the home screen (newest first, a file that has gone dropped, a way to clear
// them, no contents kept) and the window's size and place, which the next browser start is given.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { corpusFile } = require('../lib/corpus');
const { launch } = require('../lib/browser');
const { startHost, hostMissing } = require('../lib/host');
const { openPage, settled, engineMissing } = require('../lib/window');

const DOCS = ['poi_51318.pub', 'poi_Sample.pub', 'poi_Sample98.pub'];
const why =
  hostMissing() ||
  engineMissing() ||
  DOCS.filter((n) => !corpusFile(n)).map((n) => `not in this corpus: ${n}`)[0];

// How many times the stand-in chromium of this home was started, over every session.
const browserStarts = (home) => {
  try {
    return fs.readFileSync(path.join(home, 'chromium.log'), 'utf8').split('==\n').length - 1;
  } catch {
    return 0;
  }
};

const recent = (page) =>
  page.evaluate(() => ({
    shown: !document.getElementById('recent').hidden,
    names: Array.from(document.querySelectorAll('#recent-list button'), (b) => b.textContent),
  }));

test(
  'recent documents and the window’s place are kept from one session to the next',
  { skip: why },
  async (t) => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-memory-'));
    const docs = path.join(home, 'docs');
    fs.mkdirSync(docs);
    const [a, b, c] = ['Alpha.pub', 'Bravo.pub', 'Charlie.pub'].map((name, i) => {
      const p = path.join(docs, name);
      fs.copyFileSync(corpusFile(DOCS[i]), p);
      return p;
    });
    const browser = await launch();
    t.after(async () => {
      await browser.close();
      fs.rmSync(home, { recursive: true, force: true });
    });

    // Session 1: Alpha from the command line, then Bravo and Charlie through the Open dialog.
    let host = await startHost({ files: [a], dialogs: true, browser: true, home });
    let w = await openPage(browser, host.url, { viewport: { width: 1000, height: 700 } });
    await w.page.waitForFunction(() => FolvanDesktop.current);
    assert.equal((await settled(w.page, 60000)).name, 'Alpha.pub');
    for (const file of [b, c]) {
      host.answerDialog([file]);
      await w.page.click('#m-open');
      await w.page.waitForFunction(
        (n) => FolvanDesktop.current && FolvanDesktop.current.name === n,
        path.basename(file),
        {
          timeout: 60000,
        },
      );
      await settled(w.page, 60000);
    }
    // Alpha again, from the list: it goes back to the top.
    await w.page.keyboard.press('Control+w');
    await w.page.waitForFunction(() => document.querySelectorAll('#recent-list button').length === 3);
    assert.deepEqual(await recent(w.page), { shown: true, names: ['Charlie.pub', 'Bravo.pub', 'Alpha.pub'] });
    await w.page.click('#recent-list button >> text=Alpha.pub');
    await w.page.waitForFunction(() => FolvanDesktop.current && FolvanDesktop.current.name === 'Alpha.pub');
    await settled(w.page, 60000);
    // The record holds paths and names, nothing of the documents.
    const record = fs.readFileSync(path.join(home, 'data', 'folvan', 'recent.json'), 'utf8');
    assert.deepEqual(
      JSON.parse(record).map((e) => e.name),
      ['Alpha.pub', 'Charlie.pub', 'Bravo.pub'],
    );
    assert.ok(record.length < 1000, `a small record: ${record.length} bytes`);
    // The window is resized: it tells the host its bounds, kept within the screen.
    await w.page.setViewportSize({ width: 900, height: 640 });
    await w.page.waitForTimeout(900);
    const bounds = await w.page.evaluate(() => ({
      width: Math.min(outerWidth, screen.availWidth),
      height: Math.min(outerHeight, screen.availHeight),
    }));
    const kept = JSON.parse(fs.readFileSync(path.join(home, 'data', 'folvan', 'window.json'), 'utf8'));
    assert.deepEqual([kept.width, kept.height], [bounds.width, bounds.height]);
    await w.context.close();
    await host.close();

    // Session 2, once Bravo has gone: the list without it; the window starts where it was.
    fs.rmSync(b);
    const before = browserStarts(home);
    host = await startHost({ dialogs: true, browser: true, home });
    const started = (await host.waitForCalls('chromium', before + 1)).at(-1);
    assert.ok(started.includes(`--window-size=${kept.width},${kept.height}`), started.join(' '));
    assert.ok(started.includes(`--window-position=${kept.x},${kept.y}`), started.join(' '));
    w = await openPage(browser, host.url);
    await w.page.waitForFunction(() => !document.getElementById('recent').hidden);
    assert.deepEqual(await recent(w.page), { shown: true, names: ['Alpha.pub', 'Charlie.pub'] });
    // Opening from the list reads the file through the host, under an id of this session.
    await w.page.click('#recent-list button >> text=Charlie.pub');
    await w.page.waitForFunction(() => FolvanDesktop.current && FolvanDesktop.current.name === 'Charlie.pub');
    assert.equal((await settled(w.page, 60000)).panel, 'viewer');
    await w.page.keyboard.press('Control+w');
    await w.page.waitForFunction(() => !document.getElementById('recent').hidden);
    assert.deepEqual((await recent(w.page)).names, ['Charlie.pub', 'Alpha.pub']);
    // Clearing the list: hidden at once, empty in the record, the focus on the first choice.
    await w.page.click('#recent-clear');
    assert.deepEqual(await recent(w.page), { shown: false, names: [] });
    assert.equal(await w.page.evaluate(() => document.activeElement.id), 'b-open');
    await w.page.waitForFunction(async () => {
      const r = await (await fetch('/api/recent')).json();
      return !r.files || r.files.length === 0;
    });
    assert.deepEqual(
      JSON.parse(fs.readFileSync(path.join(home, 'data', 'folvan', 'recent.json'), 'utf8')),
      [],
    );
    await w.context.close();
    await host.close();
  },
);
