'use strict';
// Where the test documents are: $FOLVAN_CORPUS (set by make), else what scripts/corpus finds.
// The genuine corpus lives beside the project and is never copied into it.
//
// What each document is, is written once, in tests/corpus/manifest.json: its file name in the
// corpus folder, its sha256, its pages, the engine's error word (null when it opens) and the
// writers that apply to it. Every corpus suite takes its documents and their facts from there.
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const { execFileSync } = require('child_process');

const ROOT = path.resolve(__dirname, '..', '..');
const MANIFEST = path.join(ROOT, 'tests', 'corpus', 'manifest.json');

function corpusDir() {
  let dir = process.env.FOLVAN_CORPUS || '';
  if (!dir) {
    try {
      dir = execFileSync(path.join(ROOT, 'scripts', 'corpus'), { encoding: 'utf8' }).trim();
    } catch {
      dir = '';
    }
  }
  return dir && fs.existsSync(dir) ? dir : '';
}

// The .pub documents of the corpus (top level only), sorted by name; [] when there is no corpus.
function corpusFiles() {
  const dir = corpusDir();
  if (!dir) return [];
  return fs
    .readdirSync(dir)
    .filter((n) => /\.pub$/i.test(n))
    .sort()
    .map((n) => path.join(dir, n));
}

// Path of one named document, or '' when this corpus lacks it (the POI-only fallback has fewer).
function corpusFile(name) {
  const dir = corpusDir();
  const p = dir ? path.join(dir, name) : '';
  return p && fs.existsSync(p) ? p : '';
}

const NO_CORPUS =
  'no corpus: ../shared/corpus is absent and the Debian Apache POI samples could not be fetched';

// For node:test: the reason to skip a test that needs the named documents, or false.
function needs(...names) {
  const dir = corpusDir();
  if (!dir) return NO_CORPUS;
  const missing = names.filter((n) => !corpusFile(n));
  return missing.length ? `not in this corpus (${dir}): ${missing.join(', ')}` : false;
}

/* ---------------------------------------------------------------- the manifest */

let entries = null;

// Every document of the manifest, in its order: { file, sha256, pages, error, writers }.
function manifest() {
  if (!entries) entries = JSON.parse(fs.readFileSync(MANIFEST, 'utf8')).documents;
  return entries;
}

// The manifest's entry of a file name ('damaged/x.pub' for the truncated copies), or undefined.
function entry(file) {
  return manifest().find((d) => d.file === file);
}

// The copies in damaged/ are made by cutting genuine files; suites that want the documents as
// they were written leave them out.
const truncatedCopy = (d) => d.file.startsWith('damaged/');

// The manifest's documents that this corpus holds and `filter` keeps, each with its `path`.
function documents(filter = () => true) {
  return manifest()
    .filter(filter)
    .map((d) => ({ ...d, path: corpusFile(d.file) }))
    .filter((d) => d.path);
}

// The manifest's documents that `filter` keeps and this corpus lacks, and the reason to skip them.
function absent(filter = () => true) {
  const dir = corpusDir();
  const why = dir ? `not in this corpus (${dir})` : NO_CORPUS;
  return manifest()
    .filter(filter)
    .filter((d) => !corpusFile(d.file))
    .map((d) => ({ ...d, skip: `${d.file}: ${why}` }));
}

// The .pub files at the top of the corpus folder that the manifest does not know.
function unlisted() {
  return corpusFiles().filter((f) => !entry(path.basename(f)));
}

const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

// '' when the document in the corpus is the one the manifest describes, else what differs: the
// facts of the manifest (and the structural reference) belong to other bytes.
function changed(doc) {
  const got = sha256(doc.path);
  if (got === doc.sha256) return '';
  return (
    `${doc.file} in ${path.dirname(doc.path)} is not the document of tests/corpus/manifest.json: ` +
    `its sha256 is ${got}, the manifest says ${doc.sha256}. Put the right file back, or give the manifest ` +
    "the new document's facts (and run `make corpus-ref`)"
  );
}

// The bytes of a genuine document whose text `from` (its first occurrence, as UTF-16) reads `to`
// instead, padded with spaces to as many UTF-16 units: the same file with characters of the
// test's choosing (a script that the corpus lacks, characters that no face draws).
function withText(name, from, to) {
  if (to.length > from.length) throw new Error(`withText: "${to}" is longer than "${from}"`);
  const bytes = Buffer.from(fs.readFileSync(corpusFile(name)));
  const at = bytes.indexOf(Buffer.from(from, 'utf16le'));
  if (at < 0) throw new Error(`withText: "${from}" is not in ${name}`);
  Buffer.from(to.padEnd(from.length), 'utf16le').copy(bytes, at);
  return bytes;
}

// The first line of poi_Sample.pub, which withText replaces to give that document another script.
const SAMPLE_LINE = 'This is some text on the first page';

module.exports = {
  ROOT,
  withText,
  SAMPLE_LINE,
  corpusDir,
  corpusFiles,
  corpusFile,
  needs,
  manifest,
  entry,
  truncatedCopy,
  documents,
  absent,
  unlisted,
  changed,
};
