'use strict';
// Conversion worker: turns the bytes of a .pub file into the drawing-operation list with the
// pub2svg module. One request { id, buffer } in, exactly one reply out:
//   { id, ok: true, json, ms }  or  { id, ok: false, error }.
// A request { id, url } names the file instead: the worker reads it itself, so that neither the
// reading nor the conversion waits for the window's main thread. A file that cannot be read is
// the error "read", an empty one "zero".
// The module is fetched, compiled and instantiated as soon as the worker starts, before a file
// arrives (or while the file it is named after is read): the window starts the worker first thing, so the engine is ready by the time the file
// is read. Every request waits on the same promise, so requests of bytes that arrive while it
// starts are served in the order they came.

// A worker started for the window's first file is named after the file's address
// ("/api/file?id=…"): the file and the engine's code are both asked for before the engine's
// loader is read, so that neither waits for it.
const AHEAD = typeof self.name === 'string' && self.name.startsWith('/api/file?') ? self.name : '';
let ahead = AHEAD ? read(AHEAD) : null;
const wasmResponse = fetch('pub2svg.wasm', { credentials: 'same-origin' });
wasmResponse.catch(() => {}); // a failed fetch is reported by the module's start, not here

let loaderError = null;
try {
  importScripts('pub2svg.js'); // defines createPub2Svg
} catch (err) {
  loaderError = err; // every request then fails with this text
}

let modPromise = null;

// The engine compiled from the response asked for above, as it streams in; a response that
// cannot be compiled as a stream (a server that gives another type) is read whole instead.
function startModule() {
  return new Promise((resolve, reject) => {
    const instantiateWasm = (imports, receive) => {
      WebAssembly.instantiateStreaming(wasmResponse, imports)
        .catch(() =>
          fetch('pub2svg.wasm', { credentials: 'same-origin' })
            .then((res) => res.arrayBuffer())
            .then((bytes) => WebAssembly.instantiate(bytes, imports)),
        )
        .then((got) => receive(got.instance, got.module), reject);
      return {};
    };
    createPub2Svg({ instantiateWasm }).then(resolve, reject);
  });
}

function getModule() {
  if (!modPromise) {
    modPromise = loaderError ? Promise.reject(loaderError) : startModule();
    // The benchmark reads the worker's steps from these marks.
    modPromise.then(
      () => performance.mark('fol-worker-module'),
      () => {},
    );
  }
  return modPromise;
}

// A module that fails to start is every request's failure, and no one's before the first.
getModule().catch(() => {});

// Converts one file inside the module; returns the reply's fields after `id`.
function convert(mod, buffer) {
  const bytes = new Uint8Array(buffer);
  const ptr = mod._malloc(Math.max(bytes.length, 1));
  if (!ptr) {
    throw new RangeError(`module memory cannot hold a file of ${bytes.length} bytes`);
  }
  const stack = mod.stackSave();
  let n;
  try {
    mod.HEAPU8.set(bytes, ptr); // read HEAPU8 anew: memory growth replaces the view
    n = mod._pub_convert_json(ptr, bytes.length);
  } catch (err) {
    // A trap leaves the module's stack pointer where the trap struck; put it back so that the
    // same instance serves the next request.
    mod.stackRestore(stack);
    throw err;
  } finally {
    mod._free(ptr);
  }
  if (n <= 0) {
    return { ok: false, error: mod.UTF8ToString(mod._pub_error()) || String(n) };
  }
  const json = mod.UTF8ToString(mod._pub_json(), n);
  mod._pub_free();
  return { ok: true, json };
}

// The bytes at `url`, or null when they cannot be read.
async function read(url) {
  try {
    const res = await fetch(url, { cache: 'no-store' });
    return res.status >= 200 && res.status <= 299 ? await res.arrayBuffer() : null;
  } catch (err) {
    return null;
  }
}

self.onmessage = async (event) => {
  const { id, url } = event.data;
  performance.mark('fol-worker-request');
  let reading = null;
  if (url && url === AHEAD && ahead) {
    reading = ahead;
    ahead = null;
  }
  const buffer = url ? await (reading || read(url)) : event.data.buffer;
  performance.mark('fol-worker-read');
  if (url && !(buffer && buffer.byteLength)) {
    self.postMessage({ id, ok: false, error: buffer ? 'zero' : 'read' });
    return;
  }
  const started = performance.now();
  let reply;
  try {
    const mod = await getModule();
    performance.mark('fol-worker-parse');
    const result = convert(mod, buffer);
    performance.mark('fol-worker-parsed');
    reply = result.ok
      ? { id, ok: true, json: result.json, ms: Math.round(performance.now() - started) }
      : { id, ok: false, error: result.error };
  } catch (err) {
    reply = { id, ok: false, error: String(err) };
  }
  self.postMessage(reply);
};
