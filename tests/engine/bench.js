'use strict';
// Engine benchmark: conversion time per corpus document, wasm under node against native (the
// same glue and libraries), module start time, module size, peak module memory.
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { execFileSync } = require('child_process');
const { performance } = require('perf_hooks');
const corpus = require('../lib/corpus');
const { WASM_DIR, convertJson } = require('./module');

const BENCH_NATIVE = process.argv[2];
const best = (xs) => Math.min(...xs);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const geomean = (xs) => Math.exp(xs.reduce((a, x) => a + Math.log(x), 0) / xs.length);
const kb = (n) => `${(n / 1024).toFixed(0)} KiB`;

async function main() {
  const files = corpus.documents((d) => !corpus.truncatedCopy(d)).map((d) => d.path);
  if (!files.length) {
    console.log('engine bench: no corpus, nothing to measure');
    return;
  }
  const createPub2Svg = require(path.join(WASM_DIR, 'pub2svg.js'));
  const wasmBinary = fs.readFileSync(path.join(WASM_DIR, 'pub2svg.wasm'));
  const loader = fs.readFileSync(path.join(WASM_DIR, 'pub2svg.js'));

  // Start: compile + instantiate, fresh each time (the browser caches nothing across windows).
  const starts = [];
  for (let i = 0; i < 5; i++) {
    const t = performance.now();
    await createPub2Svg({ wasmBinary });
    starts.push(performance.now() - t);
  }

  const mod = await createPub2Svg({ wasmBinary });
  for (const f of files.slice(0, 5)) convertJson(mod, fs.readFileSync(f));
  mod._pub_free(); // warm up tiers
  // The module's own work, as natively: copy in, convert, free. Decoding the list into a JS
  // string (which the worker does once per file) is measured apart.
  const wasmMs = {};
  const nativeMs = {};
  let decodeMs = 0;
  // Three rounds, native and wasm in turn, keeping each document's best time: a machine busy
  // with other work then slows both sides alike, or neither.
  for (let round = 0; round < 3; round++) {
    for (const line of execFileSync(BENCH_NATIVE, files, { encoding: 'utf8', maxBuffer: 1 << 24 })
      .trim()
      .split('\n')) {
      const [name, ms] = line.split('\t');
      nativeMs[name] = Math.min(nativeMs[name] ?? Infinity, Number(ms));
    }
    for (const f of files) {
      const bytes = fs.readFileSync(f);
      const times = [];
      let total = 0;
      while (times.length < 5 || (total < 300 && times.length < 200)) {
        const t = performance.now();
        const ptr = mod._malloc(Math.max(bytes.length, 1));
        mod.HEAPU8.set(bytes, ptr);
        const n = mod._pub_convert_json(ptr, bytes.length);
        mod._free(ptr);
        const ms = performance.now() - t;
        if (round === 0 && times.length === 0 && n > 0) {
          const d = performance.now();
          mod.UTF8ToString(mod._pub_json(), n);
          decodeMs += performance.now() - d;
        }
        mod._pub_free();
        times.push(ms);
        total += ms;
      }
      wasmMs[path.basename(f)] = Math.min(wasmMs[path.basename(f)] ?? Infinity, best(times));
    }
  }

  console.log('best time per document'.padEnd(58), 'native ms', '  wasm ms', ' ratio');
  const ratios = [];
  for (const f of files) {
    const name = path.basename(f);
    const ratio = wasmMs[name] / nativeMs[name];
    ratios.push(ratio);
    console.log(
      name.padEnd(58),
      nativeMs[name].toFixed(2).padStart(9),
      wasmMs[name].toFixed(2).padStart(9),
      ratio.toFixed(2).padStart(6),
    );
  }
  const nat = Object.values(nativeMs),
    was = Object.values(wasmMs);
  console.log(`median per document: native ${median(nat).toFixed(2)} ms, wasm ${median(was).toFixed(2)} ms`);
  console.log(
    `wasm / native: median ratio ${median(ratios).toFixed(2)}x, geometric mean ${geomean(ratios).toFixed(2)}x, ` +
      `whole corpus ${(was.reduce((a, b) => a + b) / nat.reduce((a, b) => a + b)).toFixed(2)}x (target: within 1.3x)`,
  );
  console.log(
    `decoding the lists into JS strings (once per document, in the worker): ${decodeMs.toFixed(1)} ms for the whole corpus`,
  );
  console.log(`module start (compile + instantiate): median ${median(starts).toFixed(1)} ms of 5`);
  const gz = zlib.gzipSync(wasmBinary, { level: 9 }).length;
  console.log(
    `module size: pub2svg.wasm ${kb(wasmBinary.length)} raw, ${kb(gz)} gzipped ` +
      `(${(gz / 1e6).toFixed(3)} MB; target under 0.6 MB); loader ${kb(loader.length)} raw, ${kb(zlib.gzipSync(loader, { level: 9 }).length)} gzipped`,
  );

  // Peak memory: a fresh instance converts the largest document; linear memory never shrinks.
  const largest = files.reduce((a, b) => (fs.statSync(a).size >= fs.statSync(b).size ? a : b));
  const fresh = await createPub2Svg({ wasmBinary });
  const before = fresh.HEAPU8.length;
  const r = convertJson(fresh, fs.readFileSync(largest));
  console.log(
    `peak module memory for the largest document (${path.basename(largest)}, ${kb(fs.statSync(largest).size)}, ` +
      `list ${kb(r.n)}): ${(fresh.HEAPU8.length / 1048576).toFixed(0)} MiB (starts at ${(before / 1048576).toFixed(0)} MiB)`,
  );
  // One instance through the whole corpus five times: memory that keeps growing would be a leak.
  const sizes = [];
  for (let i = 0; i < 5; i++) {
    for (const f of files) {
      convertJson(fresh, fs.readFileSync(f));
      fresh._pub_free();
    }
    sizes.push(fresh.HEAPU8.length / 1048576);
  }
  console.log(
    `module memory after each of 5 passes over the corpus in one instance: ${sizes.map((m) => m.toFixed(0)).join(', ')} MiB`,
  );
  cutCopies(fresh, files);
}

// Damaged files: every document cut at 5 %, 15 % … 95 % of its length, and what the module makes
// of the copies: opened (of them, marked damaged), "unsupported", "parse_failed".
function cutCopies(mod, files) {
  const counts = { opened: 0, damaged: 0, unsupported: 0, parse_failed: 0, other: 0 };
  let cuts = 0;
  for (const f of files) {
    const bytes = fs.readFileSync(f);
    for (let tenth = 0; tenth < 10; tenth++) {
      const w = convertJson(mod, bytes.subarray(0, Math.floor((bytes.length * (tenth * 10 + 5)) / 100)));
      mod._pub_free();
      cuts++;
      if (w.error) counts[w.error in counts ? w.error : 'other']++;
      else {
        counts.opened++;
        if (JSON.parse(w.text)[0][1]['librevenge:damaged'] === 'true') counts.damaged++;
      }
    }
  }
  console.log(
    `cut copies (${cuts}, each document at 5 %, 15 % … 95 %): ${counts.opened} open (${counts.damaged} marked damaged), ` +
      `${counts.unsupported} unsupported, ${counts.parse_failed} parse_failed` +
      (counts.other ? `, ${counts.other} other errors` : ''),
  );
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
