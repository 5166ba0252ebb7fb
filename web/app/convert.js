/* FolConvert: the window's end of the conversion worker (worker.js). It turns the bytes of a .pub
 * file into the drawing-operation list, or an error word: "unsupported" (not a compound file),
 * "empty" (no page), "exception", or the module's own word. Requests go to one worker and its
 * replies are matched to them by number. */
(function (global) {
  'use strict';

  const WORKER_URL = '/app/worker.js';

  let worker = null;
  let seq = 0;
  const pending = new Map();

  // The worker, started at the first call. A worker that fails answers every waiting request with
  // "exception" and is replaced at the next request.
  function getWorker() {
    if (worker) return worker;
    const w = new Worker(WORKER_URL);
    w.onmessage = (e) => {
      const msg = e.data || {};
      const resolve = pending.get(msg.id);
      if (!resolve) return;
      pending.delete(msg.id);
      resolve(msg);
    };
    w.onerror = (e) => {
      if (e && e.preventDefault) e.preventDefault();
      const waiting = Array.from(pending.entries());
      pending.clear();
      w.terminate();
      if (worker === w) worker = null;
      waiting.forEach(([id, resolve]) => resolve({ id, ok: false, error: 'exception' }));
    };
    worker = w;
    return w;
  }

  function parse(buffer) {
    const w = getWorker();
    const id = ++seq;
    return new Promise((resolve) => {
      pending.set(id, resolve);
      w.postMessage({ id, buffer }, [buffer]);
    });
  }

  function isCompoundFile(buffer) {
    if (buffer.byteLength < 4) return false;
    const b = new Uint8Array(buffer, 0, 4);
    return b[0] === 0xd0 && b[1] === 0xcf && b[2] === 0x11 && b[3] === 0xe0;
  }

  // Converts the bytes of one file (an ArrayBuffer, handed over to the worker); never throws,
  // always resolves to the worker's reply: { ok: true, json, ms } or { ok: false, error }.
  async function convert(buffer) {
    if (!isCompoundFile(buffer)) return { ok: false, error: 'unsupported' };
    let reply;
    try {
      reply = await parse(buffer);
    } catch (e) {
      console.error(e);
      return { ok: false, error: 'exception' };
    }
    if (reply.ok && String(reply.json).indexOf('"startPage"') < 0) return { ok: false, error: 'empty' };
    return reply;
  }

  // Starts the worker ahead of the first file: it reads the module's loader meanwhile.
  function start() {
    getWorker();
  }

  global.FolConvert = { convert, start };
})(typeof window !== 'undefined' ? window : globalThis);
