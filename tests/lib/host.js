'use strict';
// Starts the real host (dist/folvan, or $FOLVAN_EXE) for window tests: a data folder of its own,
// no browser to be found (an empty PATH), and the window address printed on standard output. The
// record has the shape windowSuite expects of a window server: { url, origin, close }, plus the
// process.
//
// With `dialogs`, the host has its native dialogs: its PATH holds a stand-in zenity that answers
// what the test last gave to `answerDialog` (the lines of a path or paths; null cancels), and a
// stand-in xdg-open; `calls(name)` lists the arguments each stand-in was run with.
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

// Writes stand-ins for zenity and xdg-open into bin; shell builtins only, as the host's PATH holds
// nothing else. Each call appends its arguments, one a line, and a line "==" to <name>.log.
function writeStandIns(home, bin) {
  fs.mkdirSync(bin);
  const log = (name) => `for a in "$@"; do printf '%s\\n' "$a" >> '${home}/${name}.log'; done\nprintf '==\\n' >> '${home}/${name}.log'\n`;
  fs.writeFileSync(path.join(bin, 'zenity'), `#!/bin/sh\n${log('zenity')}[ -f '${home}/answer' ] || exit 1\n` +
    `while IFS= read -r l; do printf '%s\\n' "$l"; done < '${home}/answer'\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\n${log('xdg-open')}`, { mode: 0o755 });
}

function startHost({ files = [], timeout = 10000, dialogs = false } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-window-'));
  const bin = path.join(home, dialogs ? 'bin' : 'no-browser');
  const env = { HOME: home, XDG_DATA_HOME: path.join(home, 'data'), PATH: bin, FOLVAN_PRINT_URL: '1' };
  if (dialogs) {
    writeStandIns(home, bin);
    env.DISPLAY = ':99';
  }
  const answerDialog = (text) => {
    if (text === null) fs.rmSync(path.join(home, 'answer'), { force: true });
    else fs.writeFileSync(path.join(home, 'answer'), text.endsWith('\n') ? text : text + '\n');
  };
  const calls = (name) => {
    let text = '';
    try { text = fs.readFileSync(path.join(home, `${name}.log`), 'utf8'); } catch { return []; }
    return text.split('==\n').slice(0, -1).map((c) => c.split('\n').slice(0, -1));
  };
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
      resolve({ url, origin: new URL(url).origin, process: proc, exited, close, home, answerDialog, calls });
    });
    proc.once('error', (e) => { clearTimeout(timer); reject(e); });
  });
}

module.exports = { startHost, hostMissing, HOST_EXE };
