'use strict';
// Starts the real host (dist/folvan, or $FOLVAN_EXE) for window tests: a data folder of its own,
// no browser to be found (an empty PATH), and the window address printed on standard output. The
// record has the shape windowSuite expects of a window server: { url, origin, close }, plus the
// process.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const { ROOT } = require('./corpus');

const HOST_EXE = process.env.FOLVAN_EXE || path.join(ROOT, 'dist', 'folvan');

// Why tests on the real host cannot run here, or false.
function hostMissing() {
  return fs.existsSync(HOST_EXE) ? false : `needs the host (${HOST_EXE} is not built)`;
}

function startHost({ files = [], timeout = 10000 } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-window-'));
  const env = { HOME: home, XDG_DATA_HOME: path.join(home, 'data'), PATH: path.join(home, 'no-browser'), FOLVAN_PRINT_URL: '1' };
  const proc = spawn(HOST_EXE, ['--portable', ...files], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => proc.once('exit', (code) => resolve(code)));
  const close = async () => {
    if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
    await exited;
    fs.rmSync(home, { recursive: true, force: true });
  };
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => { close(); reject(new Error('the host printed no window address')); }, timeout);
    proc.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.split('\n').find((l) => /^http:\/\/127\.0\.0\.1:\d+\//.test(l));
      if (!line) return;
      clearTimeout(timer);
      const url = line.trim();
      resolve({ url, origin: new URL(url).origin, process: proc, exited, close });
    });
    proc.once('error', (e) => { clearTimeout(timer); reject(e); });
  });
}

module.exports = { startHost, hostMissing, HOST_EXE };
