'use strict';
// Where the test documents are: $FOLVAN_CORPUS (set by make), else what scripts/corpus finds.
// The genuine corpus lives beside the project and is never copied into it.
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const ROOT = path.resolve(__dirname, '..', '..');

function corpusDir() {
  let dir = process.env.FOLVAN_CORPUS || '';
  if (!dir) {
    try { dir = execFileSync(path.join(ROOT, 'scripts', 'corpus'), { encoding: 'utf8' }).trim(); } catch { dir = ''; }
  }
  return dir && fs.existsSync(dir) ? dir : '';
}

// The .pub documents of the corpus (top level only), sorted by name; [] when there is no corpus.
function corpusFiles() {
  const dir = corpusDir();
  if (!dir) return [];
  return fs.readdirSync(dir).filter((n) => /\.pub$/i.test(n)).sort().map((n) => path.join(dir, n));
}

// Path of one named document, or '' when this corpus lacks it (the POI-only fallback has fewer).
function corpusFile(name) {
  const dir = corpusDir();
  const p = dir ? path.join(dir, name) : '';
  return p && fs.existsSync(p) ? p : '';
}

// For node:test: the reason to skip a test that needs the named documents, or false.
function needs(...names) {
  const dir = corpusDir();
  if (!dir) return 'no corpus: ../shared/corpus is absent and the Debian Apache POI samples could not be fetched';
  const missing = names.filter((n) => !corpusFile(n));
  return missing.length ? `not in this corpus (${dir}): ${missing.join(', ')}` : false;
}

module.exports = { ROOT, corpusDir, corpusFiles, corpusFile, needs };
