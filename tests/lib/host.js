'use strict';
// Starts the real host (dist/folvan, or $FOLVAN_EXE) for window tests: a data folder of its own,
// no browser to be found, and the window address printed on standard output. The record has the
// shape windowSuite expects of a window server: { url, origin, close, nextUrl }, plus the
// process, every window address the host printed (`urls`, one per window it opened), and its
// desktop. A window address carries a one-time launch token: `url` opens one window; nextUrl()
// gives an address for each further window, which it asks the host for as the window does.
//
// The host's PATH holds only stand-ins for the desktop programs it runs: xdg-open records its
// arguments (outside links, windows opened without a browser, folders shown in the file manager:
// without a session bus to ask, the host opens the folder of a file it shows). With `dialogs`, a stand-in zenity and a display make the host offer its native
// dialogs; the stand-in records each dialog and answers what the test set with answerDialog.
// The host lists the installed fonts with the real fc-list, from the test's own fonts folder.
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

// A stand-in program: its arguments go to `log`, one per line, each call ended by a line "==".
// With `answer`, it prints that file's lines and succeeds, or fails when the file is absent (a
// cancelled dialog). Only shell built-ins: nothing else is on the host's PATH.
function standIn(file, log, answer) {
  const lines = [
    '#!/bin/sh',
    `for a in "$@"; do printf '%s\\n' "$a" >> '${log}'; done`,
    `printf '==\\n' >> '${log}'`,
  ];
  if (answer) {
    lines.push(
      `[ -f '${answer}' ] || exit 1`,
      `while IFS= read -r l; do printf '%s\\n' "$l"; done < '${answer}'`,
    );
  }
  fs.writeFileSync(file, lines.join('\n') + '\n', { mode: 0o755 });
}

// The calls recorded in a stand-in's log: one list of arguments per call.
function calls(log) {
  let text = '';
  try {
    text = fs.readFileSync(log, 'utf8');
  } catch {
    return [];
  }
  const out = [[]];
  for (const line of text.split('\n').slice(0, -1)) {
    if (line === '==') out.push([]);
    else out[out.length - 1].push(line);
  }
  out.pop();
  return out;
}

async function until(what, check, timeout) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// fontconfig for the host alone: only the fonts folder of the test (`fonts`: file name to bytes),
// so that what the host finds never depends on the machine's fonts. fc-list itself is the real
// one, reached through a link in the stand-ins' folder.
function fontConfig(home, fonts) {
  const dir = path.join(home, 'fonts');
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, bytes] of Object.entries(fonts)) fs.writeFileSync(path.join(dir, name), bytes);
  const file = path.join(home, 'fonts.conf');
  fs.writeFileSync(
    file,
    `<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig><dir>${dir}</dir>` +
      `<cachedir>${path.join(home, 'fontconfig-cache')}</cachedir></fontconfig>\n`,
  );
  return file;
}

// With `home`, the host runs in that home (made by an earlier start, which left it: a later
// session of the same user), and `close` leaves it for the caller to remove. With `browser`, a
// stand-in chromium records how the host starts each window ("chromium" calls).
function startHost({
  files = [],
  dialogs = false,
  fonts = {},
  timeout = 10000,
  home: given,
  browser = false,
} = {}) {
  const home = given || fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-window-'));
  const bin = path.join(home, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  fs.mkdirSync(path.join(home, 'Documents'), { recursive: true });
  const log = (name) => path.join(home, `${name}.log`);
  const answerFile = path.join(home, 'answer');
  standIn(path.join(bin, 'xdg-open'), log('xdg-open'));
  // A later session in the same home finds the link already there.
  const fcList = path.join(bin, 'fc-list');
  if (fs.existsSync('/usr/bin/fc-list') && !fs.existsSync(fcList)) fs.symlinkSync('/usr/bin/fc-list', fcList);
  if (browser) standIn(path.join(bin, 'chromium'), log('chromium'));
  const env = { HOME: home, XDG_DATA_HOME: path.join(home, 'data'), PATH: bin, FOLVAN_PRINT_URL: '1' };
  // fonts: null leaves fontconfig as the machine has it (the benchmarks' real fonts).
  if (fonts) env.FONTCONFIG_FILE = fontConfig(home, fonts);
  if (dialogs) {
    standIn(path.join(bin, 'zenity'), log('zenity'), answerFile);
    env.DISPLAY = ':99';
  }
  const proc = spawn(HOST_EXE, ['--portable', ...files], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => proc.once('exit', (code) => resolve(code)));
  const close = async () => {
    if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
    await exited;
    if (!given) fs.rmSync(home, { recursive: true, force: true });
  };
  const urls = [];
  const started = Date.now();
  let firstTaken = false;
  const host = {
    home,
    process: proc,
    exited,
    close,
    urls,
    // The session secret, from the instance record in the host's data folder.
    secret: () =>
      JSON.parse(fs.readFileSync(path.join(home, 'data', 'folvan', 'instance.json'), 'utf8')).secret,
    // An unused window address: the first one while its token is young, else one more window
    // asked for through "/api/new-window", with the secret as a later start proves itself.
    async nextUrl() {
      if (!firstTaken && Date.now() - started < 30000) {
        firstTaken = true;
        return host.url;
      }
      firstTaken = true;
      const count = urls.length;
      const r = await fetch(`${host.origin}/api/new-window`, {
        method: 'POST',
        headers: { 'X-Folvan-Secret': host.secret(), 'Content-Type': 'application/json' },
        body: '{}',
      });
      if (r.status !== 200) throw new Error(`the host opened no window: HTTP ${r.status}`);
      return (await host.waitForUrls(count + 1))[count];
    },
    // Waits until the host has printed `count` window addresses in all, and answers them.
    waitForUrls: (count, ms = 10000) =>
      until(`${count} window addresses`, () => urls.length >= count && urls.slice(), ms),
    // What the next dialogs answer: a path, a list of paths, or null for a cancel.
    answerDialog(paths) {
      if (paths === null) fs.rmSync(answerFile, { force: true });
      else
        fs.writeFileSync(
          answerFile,
          []
            .concat(paths)
            .map((p) => p.replace(/\n$/, '') + '\n')
            .join(''),
        );
    },
    // The recorded calls of a stand-in program ("zenity", "xdg-open").
    calls: (name) => calls(log(name)),
    waitForCalls: (name, count, ms = 10000) =>
      until(
        `${count} calls of ${name}`,
        () => {
          const c = calls(log(name));
          return c.length >= count && c;
        },
        ms,
      ),
  };
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => {
      close();
      reject(new Error('the host printed no window address'));
    }, timeout);
    proc.stdout.on('data', (chunk) => {
      out += chunk;
      const lines = out.split('\n');
      out = lines.pop();
      for (const l of lines) if (/^http:\/\/127\.0\.0\.1:\d+\//.test(l)) urls.push(l.trim());
      if (!urls.length || host.url) return;
      clearTimeout(timer);
      host.url = urls[0];
      host.origin = new URL(host.url).origin;
      resolve(host);
    });
    proc.once('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
  });
}

module.exports = { startHost, hostMissing, HOST_EXE };
