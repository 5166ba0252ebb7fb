'use strict';
// Debian's Chromium driven through playwright-core. Never a downloaded browser: the executable is
// the chromium found on PATH (or $FOLVAN_CHROMIUM). Playwright adds --no-sandbox itself.
const fs = require('fs');
const path = require('path');
const { chromium } = require('playwright-core');

function chromiumPath() {
  if (process.env.FOLVAN_CHROMIUM) return process.env.FOLVAN_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch {
        /* next */
      }
    }
  }
  throw new Error('chromium not found on PATH (Debian package "chromium"; make setup installs it)');
}

// The machine has no network: keep Chromium from trying to reach one.
const QUIET_SWITCHES = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-default-apps',
];

async function launch(options = {}) {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    ...options,
    args: [...QUIET_SWITCHES, ...(options.args || [])],
  });
}

module.exports = { chromiumPath, launch, QUIET_SWITCHES };
