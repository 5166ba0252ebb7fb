'use strict';
// An accessibility scan of every state of the window with axe-core (from npm, locked in
// package-lock.json, injected by the test into the page): the home screen, the error box, the
// viewer with its thumbnails, search box and export menu, the batch panel and the help dialog, in
// the light and dark schemes and with forced colours. No serious or critical violation.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { corpusFile } = require('../lib/corpus');
const { windowSuite, dropFiles, settled, engineMissing } = require('../lib/window');

const AXE = require.resolve('axe-core/axe.min.js');
const AXE_SOURCE = require('fs').readFileSync(AXE, 'utf8');
const DOC = 'poi_SampleNewsletter.pub';
const suite = windowSuite(test);

// The serious and critical violations on the page as it is: rule, impact and the first places.
async function scan(page) {
  // Evaluated from the test, so that the page's policy, which allows only its own scripts, lets
  // the window keep that policy during the scan.
  if (!(await page.evaluate(() => !!window.axe))) await page.evaluate(AXE_SOURCE);
  return page.evaluate(async () => {
    // The pages' own content is the document's, as its author made it: it is scanned for what the
    // window adds (labels, roles), not for the document's colours.
    const r = await axe.run(document, { resultTypes: ['violations'] });
    return r.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => ({
        id: v.id,
        impact: v.impact,
        nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ')),
      }));
  });
}

const STATES = [
  ['home', async () => {}],
  [
    'error box',
    async (page) => {
      await dropFiles(page, [{ name: 'notes.pub', bytes: Buffer.from('pas un document') }]);
      await settled(page);
    },
  ],
  [
    'viewer',
    async (page) => {
      await page.click('#error-close');
      await dropFiles(page, [{ path: corpusFile(DOC), name: DOC }]);
      await settled(page, 60000);
    },
  ],
  [
    'viewer with thumbnails, search and the export menu',
    async (page) => {
      await page.click('#btn-thumbs');
      await page.keyboard.press('Control+f');
      await page.keyboard.type('the');
      await page.waitForFunction(() => document.getElementById('find-count').textContent !== '');
      await page.click('#btn-more');
    },
  ],
  [
    'help dialog',
    async (page) => {
      await page.keyboard.press('Escape');
      await page.click('#m-about');
    },
  ],
  [
    'batch panel',
    async (page) => {
      await page.keyboard.press('Escape');
      const pub = (name) => ({ name, bytes: Buffer.from([0xd0, 0xcf, 0x11, 0xe0]) });
      await dropFiles(page, [pub('a.pub'), pub('b.pub')]);
    },
  ],
];

for (const [scheme, forced] of [
  ['light', false],
  ['dark', false],
  ['light', true],
]) {
  test(`axe-core finds no serious or critical violation: ${scheme}${forced ? ', forced colours' : ''}`, async (t) => {
    const why = engineMissing() || (!corpusFile(DOC) && `not in this corpus: ${DOC}`);
    if (why) return t.skip(why);
    const { page } = await suite.open(t, { colorScheme: scheme });
    if (forced) await page.emulateMedia({ forcedColors: 'active' });
    for (const [state, reach] of STATES) {
      await reach(page);
      assert.deepEqual(await scan(page), [], `${state} (${path.basename(AXE)})`);
    }
  });
}
