'use strict';
// The window on the real host: reached through the one-time address, it reads the host's state,
// opens a document, and its heartbeat keeps the host alive until the window closes.
const test = require('node:test');
const assert = require('node:assert/strict');
const { corpusFile } = require('../lib/corpus');
const { startHost, hostMissing } = require('../lib/host');
const { windowSuite, openPage, dropFiles, settled, engineMissing, unexplained } = require('../lib/window');

const skip = hostMissing();
const suite = skip ? null : windowSuite(test, { start: () => startHost() });
const LETTER = 'poi_51318.pub';

test('the window starts on the host with its state and opens a document', { skip }, async (t) => {
  const { page, problems } = await suite.open(t);
  assert.equal(page.url(), `${suite.server.origin}/?`, 'the secret has left the address');
  const state = await page.evaluate(() => ({ ...window.FolvanDesktop.state }));
  assert.equal(state.version, '1.0.0');
  assert.equal(typeof state.dialogs, 'boolean');
  assert.deepEqual(await page.evaluate(() => [
    document.getElementById('about-version').textContent, document.getElementById('status').textContent,
  ]), ['1.0.0', '']);
  if (engineMissing() || !corpusFile(LETTER)) return t.skip(engineMissing() || `not in this corpus: ${LETTER}`);
  await dropFiles(page, [{ path: corpusFile(LETTER) }]);
  const shown = await settled(page);
  assert.deepEqual([shown.panel, shown.captions], ['viewer', ['Page 1 sur 1 · 21.6 × 27.9 cm']]);
  // The page's own files are all served; only modules that other parts of the tree add may lack.
  assert.deepEqual(unexplained(problems, ['/app/export.js', '/app/pptx.js']), []);
});

test('the host ends a few seconds after its last window closes', { skip }, async () => {
  const host = await startHost();
  try {
    const { context, page } = await openPage(suite.browser, host.url);
    // Past the first ping interval, the window still keeps the host alive.
    await page.waitForTimeout(6000);
    assert.equal(host.process.exitCode, null, 'the host runs while the window pings');
    const closed = Date.now();
    await context.close();
    const code = await Promise.race([host.exited, new Promise((r) => setTimeout(() => r('running'), 20000))]);
    assert.equal(code, 0, 'the host ended with status 0');
    const after = (Date.now() - closed) / 1000;
    assert.ok(after >= 4, `not before the goodbye's grace period (${after} s)`);
  } finally {
    await host.close();
  }
});
