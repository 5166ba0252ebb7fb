'use strict';
// Screenshots of the window for review: the home screen (also while files are dragged over it),
// the error box, the help dialog, the batch panel and the viewer with a document, in the light and the dark scheme.
// Usage: node tests/window/shots.js OUTDIR [DOCUMENT.pub]
const fs = require('fs');
const path = require('path');
const { launch } = require('../lib/browser');
const { startWebServer } = require('../lib/webserver');
const { corpusFile } = require('../lib/corpus');
const { openPage, dropFiles, settled, engineMissing } = require('../lib/window');

async function main() {
  const out = path.resolve(process.argv[2] || 'build/shots-window');
  const docPath = process.argv[3] || corpusFile('dls_brochure.pub') || corpusFile('poi_Sample.pub');
  fs.mkdirSync(out, { recursive: true });
  // The state a host gives of itself, so that the home screen shows no start-up error.
  const server = await startWebServer({ state: { version: '1.0.0', os: 'linux', dialogs: false } });
  const browser = await launch();
  const written = [];
  const shot = async (page, name, options = {}) => {
    const file = path.join(out, `${name}.png`);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: file, ...options });
    written.push(file);
  };
  try {
    for (const scheme of ['light', 'dark']) {
      const { context, page } = await openPage(browser, server.url, { colorScheme: scheme });
      await page.waitForTimeout(200);
      await shot(page, `home-${scheme}`);

      await page.evaluate(() => {
        const dt = new DataTransfer();
        dt.items.add(new File(['x'], 'x.pub'));
        document.body.dispatchEvent(new DragEvent('dragenter', { bubbles: true, dataTransfer: dt }));
      });
      await shot(page, `home-dragging-${scheme}`);
      await page.evaluate(() => document.body.classList.remove('dragging'));

      await dropFiles(page, [
        { name: 'Affiche du concert.pub', bytes: Buffer.from('Ceci n’est pas un document.\n') },
      ]);
      await settled(page);
      await shot(page, `error-${scheme}`);

      await page.click('#m-about');
      await page.waitForTimeout(100);
      await shot(page, `help-${scheme}`);
      await page.keyboard.press('Escape');
      await page.evaluate(() => document.activeElement.blur());

      const ole = Buffer.from([0xd0, 0xcf, 0x11, 0xe0]);
      await dropFiles(
        page,
        ['Affiches/Concert.pub', 'Affiches/Exposition de printemps.pub', 'Lettre.PUB'].map((name) => ({
          name,
          bytes: ole,
        })),
      );
      await shot(page, `batch-${scheme}`);
      await page.click('#batch-cancel');

      if (engineMissing() || !docPath) {
        console.log(`viewer-${scheme}: skipped (${engineMissing() || 'no document'})`);
      } else {
        await dropFiles(page, [{ path: docPath }]);
        await settled(page, 60000);
        await page.waitForTimeout(300);
        await shot(page, `viewer-${scheme}`);
        await page.mouse.wheel(0, 700);
        await page.waitForTimeout(200);
        await shot(page, `viewer-scrolled-${scheme}`);
        await page.selectOption('#zoom-select', 'actual');
        await page.evaluate(() => window.scrollTo(0, 0));
        await shot(page, `viewer-actual-size-${scheme}`);
        await page.selectOption('#zoom-select', 'width');
        await page.setViewportSize({ width: 720, height: 860 });
        await page.evaluate(() => window.scrollTo(0, 0));
        await shot(page, `viewer-narrow-${scheme}`);
      }
      await context.close();
    }
  } finally {
    await browser.close();
    await server.close();
  }
  for (const f of written) console.log(f);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
