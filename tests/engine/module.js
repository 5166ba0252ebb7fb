'use strict';
// The conversion module under node, as the worker drives it: the loader and pub2svg.wasm from
// dist/web/app (or $FOLVAN_WASM_DIR), the bytes copied into module memory, one call, the texts
// read back. Node's fetch cannot read a file path, so the wasm bytes are handed to the factory.
const fs = require('fs');
const path = require('path');
const { ROOT } = require('../lib/corpus');

const WASM_DIR = process.env.FOLVAN_WASM_DIR || path.join(ROOT, 'dist', 'web', 'app');

function loadModule(dir = WASM_DIR) {
  const createPub2Svg = require(path.join(dir, 'pub2svg.js'));
  return createPub2Svg({ wasmBinary: fs.readFileSync(path.join(dir, 'pub2svg.wasm')) });
}

// Runs one export over `bytes` and returns { n, error, text }; `text` is the operation list for
// pub_convert_json (decoded with its known length) and '' otherwise.
function call(mod, fn, bytes) {
  const ptr = mod._malloc(Math.max(bytes.length, 1));
  if (!ptr) throw new Error('malloc failed');
  mod.HEAPU8.set(bytes, ptr); // HEAPU8 is read anew: memory growth replaces it
  let n;
  try {
    n = mod[fn](ptr, bytes.length);
  } finally {
    mod._free(ptr);
  }
  const error = mod.UTF8ToString(mod._pub_error());
  const text = fn === '_pub_convert_json' && n > 0 ? mod.UTF8ToString(mod._pub_json(), n) : '';
  return { n, error, text };
}

const convertJson = (mod, bytes) => call(mod, '_pub_convert_json', bytes);

module.exports = { WASM_DIR, loadModule, call, convertJson };
