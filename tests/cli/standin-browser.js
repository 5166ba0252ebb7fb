#!/usr/bin/env node
'use strict';
// A stand-in for the browser of `folvan convert`, put first on PATH by the tests under the name
// that the host looks for first. Started as the host starts a converter page's browser (the
// forwarding page's file: address last), it follows the page's one-time token like a browser
// and then plays the converter page over real loopback, without converting anything: a file
// whose name holds "bloque" is never answered (the page hangs), one with "plante" ends this
// process (the browser crashes), any other is reported converted with one page. With
// $STANDIN_AHEAD=1 it asks for each next file ahead, before it answers for the one it has, as
// the converter page does. Each start is logged to $STANDIN_LOG. With $STANDIN_EVENTS, each
// start, file taken and file done goes there too, with this process's id; $STANDIN_DELAY
// milliseconds pass before each file is reported done; with $STANDIN_SLOW="K:MS", MS milliseconds
// for this process's Kth file and every one after it.
const fs = require('fs');
const http = require('http');

const page = process.argv[process.argv.length - 1];
if (process.env.STANDIN_LOG) fs.appendFileSync(process.env.STANDIN_LOG, 'start\n');
const event = (what) =>
  process.env.STANDIN_EVENTS && fs.appendFileSync(process.env.STANDIN_EVENTS, `${process.pid} ${what}\n`);
event('start');
const html = fs.readFileSync(decodeURIComponent(new URL(page).pathname), 'utf8');
const address = new URL(/url=([^"]+)"/.exec(html)[1].replace(/&amp;/g, '&'));
const origin = address.origin;

function request(method, target, headers, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(new URL(target, origin), { method, headers }, (res) => {
      let data = '';
      res.on('data', (c) => (data += c));
      res.on('end', () => resolve({ res, data }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

async function main() {
  const first = await request('GET', address.pathname + address.search, {});
  const cookie = String(first.res.headers['set-cookie'][0]).split(';')[0];
  const pageId = new URL(first.res.headers.location, origin).searchParams.get('convert');
  const headers = { Cookie: cookie, Origin: origin, 'Content-Type': 'application/json' };
  const post = async (name, rec, query = '') =>
    JSON.parse(
      (await request('POST', `/api/${name}?page=${pageId}${query}`, headers, JSON.stringify(rec))).data,
    );
  // A page started ahead of the one it replaces is told to wait, and asks again.
  const next = async () => {
    for (;;) {
      const r = await post('convert-next', {});
      if (!r.wait) {
        if (r.file) event('file');
        return r.file;
      }
    }
  };
  const [slowFrom, slowMs] = (process.env.STANDIN_SLOW || '0:0').split(':').map(Number);
  let taken = 0;
  let file = await next();
  while (file) {
    taken++;
    const early =
      process.env.STANDIN_AHEAD === '1' ? (await post('convert-next', {}, '&ahead=1')).file : null;
    if (file.rel.includes('bloque')) await new Promise(() => setInterval(() => {}, 1000));
    if (file.rel.includes('plante')) process.exit(3);
    const delay = slowFrom && taken >= slowFrom ? slowMs : Number(process.env.STANDIN_DELAY || 0);
    await new Promise((r) => setTimeout(r, delay));
    event('done');
    const done = await post('convert-done', { ok: true, pages: 1, outputs: [], warnings: [] });
    if (early && done.next) event('file');
    file = early && done.next ? early : await next();
  }
  await new Promise(() => setInterval(() => {}, 1000)); // a page stays open until the host ends it
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
