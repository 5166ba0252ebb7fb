/* FolConvert: the window's end of the conversion worker (worker.js). It turns the bytes of a .pub
 * file into the drawing-operation list, or an error word: "unsupported" (not a compound file),
 * "empty" (no page), "exception", "stopped" (given up), or the module's own word. Requests go to
 * one worker and its replies are matched to them by number. */
(function (global) {
  'use strict';

  const WORKER_URL = '/app/worker.js';

  let worker = null;
  let seq = 0;
  const pending = new Map();

  // The worker, started at the first call. A worker that fails answers every waiting request with
  // "exception" and is replaced at the next request. `ahead`: the address of a file that the new
  // worker reads as soon as it starts (its name), for a request of that address to come.
  function getWorker(ahead) {
    if (worker) return worker;
    const w = ahead ? new Worker(WORKER_URL, { name: ahead }) : new Worker(WORKER_URL);
    w.onmessage = (e) => {
      const msg = e.data || {};
      const resolve = pending.get(msg.id);
      if (!resolve) return;
      pending.delete(msg.id);
      resolve(msg);
    };
    w.onerror = (e) => {
      if (e && e.preventDefault) e.preventDefault();
      endWorker(w, 'exception');
    };
    worker = w;
    return w;
  }

  // Ends a worker (failed, or stuck on a file that is given up): every waiting request is answered
  // with `error`, and the next request starts a new worker.
  function endWorker(w, error) {
    const waiting = Array.from(pending.entries());
    pending.clear();
    w.terminate();
    if (worker === w) worker = null;
    waiting.forEach(([id, resolve]) => resolve({ id, ok: false, error }));
  }

  // One request to the worker: the bytes to convert (handed over), or the address of a file
  // that the worker reads itself. When `signal` aborts before the reply, the worker is ended: a
  // conversion cannot be broken off otherwise.
  function parse(what, signal) {
    const w = getWorker();
    const id = ++seq;
    return new Promise((resolve) => {
      pending.set(id, resolve);
      if (signal) {
        const abort = () => {
          if (pending.has(id)) endWorker(w, 'stopped');
        };
        if (signal.aborted) return abort();
        signal.addEventListener('abort', abort, { once: true });
      }
      if (typeof what === 'string') w.postMessage({ id, url: what });
      else w.postMessage({ id, buffer: what }, [what]);
    });
  }

  function isCompoundFile(buffer) {
    if (buffer.byteLength < 4) return false;
    const b = new Uint8Array(buffer, 0, 4);
    return b[0] === 0xd0 && b[1] === 0xcf && b[2] === 0x11 && b[3] === 0xe0;
  }

  // Whether the engine read the document only in part: libmspub marks a damaged document in the
  // properties of its first operation, startDocument (the list's first line).
  function isDamaged(json) {
    const end = json.indexOf('\n');
    const first = end < 0 ? json : json.slice(0, end);
    return first.startsWith('[["startDocument",') && first.indexOf('"librevenge:damaged":"true"') >= 0;
  }

  // Converts the bytes of one file (an ArrayBuffer, handed over to the worker); never throws,
  // always resolves to the worker's reply: { ok: true, json, ms, damaged } or { ok: false, error },
  // where damaged says that the document was read only in part. An AbortSignal, when given,
  // gives the conversion up ("stopped").
  async function convert(buffer, signal) {
    if (!isCompoundFile(buffer)) return { ok: false, error: 'unsupported' };
    return request(buffer, signal);
  }

  // Converts the file at `url` (a host file, "/api/file?id=…"), which the worker reads itself:
  // the reply is convert()'s, or the error "read" when the file cannot be read, "zero" when it is
  // empty.
  function convertAt(url) {
    return request(url);
  }

  async function request(what, signal) {
    let reply;
    try {
      reply = await parse(what, signal);
    } catch (e) {
      console.error(e);
      return { ok: false, error: 'exception' };
    }
    if (reply.ok && String(reply.json).indexOf('"startPage"') < 0) return { ok: false, error: 'empty' };
    if (reply.ok) reply.damaged = isDamaged(String(reply.json));
    return reply;
  }

  // Starts the worker ahead of the first file: it reads the module's loader meanwhile, and the
  // host file at `ahead` ("/api/file?id=…") when given, which convertAt(ahead) then converts.
  function start(ahead) {
    getWorker(ahead);
  }

  global.FolConvert = { convert, convertAt, start };
})(typeof window !== 'undefined' ? window : globalThis);
