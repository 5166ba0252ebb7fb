'use strict';
// Runs web/app/worker.js in a node worker thread with the globals a browser worker has (self,
// importScripts, postMessage, onmessage). The one stand-in is the fetch of pub2svg.wasm beside
// the loader, which node's fetch cannot do (a relative address): the worker's own fetch of it is
// answered from the folder, and the factory is handed the bytes as well.
// workerData: { dir, wasm?: 'garbage' | 'missing-loader', trapId? }
const { parentPort, workerData } = require('worker_threads');
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const { dir, wasm, trapId } = workerData;
const appDir = path.join(__dirname, '..', '..', 'web', 'app');

const wasmBytes = () =>
  wasm === 'garbage' ? Buffer.from('not a wasm module') : fs.readFileSync(path.join(dir, 'pub2svg.wasm'));

globalThis.self = globalThis;
const nodeFetch = globalThis.fetch;
globalThis.fetch = (url, init) =>
  url === 'pub2svg.wasm'
    ? Promise.resolve(new Response(wasmBytes(), { headers: { 'Content-Type': 'application/wasm' } }))
    : nodeFetch(url, init);
globalThis.require = require; // the loader's node branch uses it
globalThis.postMessage = (message) => parentPort.postMessage(message);
globalThis.importScripts = (...names) => {
  for (const name of names) {
    const file = path.join(wasm === 'missing-loader' ? path.join(dir, 'nowhere') : dir, name);
    vm.runInThisContext(fs.readFileSync(file, 'utf8'), { filename: file });
  }
  const factory = globalThis.createPub2Svg;
  globalThis.createPub2Svg = async (options = {}) => {
    const wasmBinary = wasmBytes();
    const mod = await factory({ ...options, wasmBinary, printErr: () => {} });
    if (trapId !== undefined) {
      // For the request numbered trapId, hand the module 64 bytes at a pointer far outside its
      // memory: the copy into the input stream traps with a genuine out-of-bounds access.
      // (The loader binds an export on its first call, replacing the property: bind it first.)
      mod._pub_convert_json(0, 0);
      const convert = mod._pub_convert_json;
      mod._pub_convert_json = (ptr, n) => (currentId === trapId ? convert(0x7ffffff0, 64) : convert(ptr, n));
    }
    return mod;
  };
};

let currentId;
vm.runInThisContext(fs.readFileSync(path.join(appDir, 'worker.js'), 'utf8'), { filename: 'worker.js' });
parentPort.on('message', (data) => {
  currentId = data.id;
  globalThis.onmessage({ data });
});
