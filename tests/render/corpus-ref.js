'use strict';
// Makes the structural reference of the corpus (make corpus-ref): every document of the manifest
// that has pages, through the wasm module, the page builder and the layout pass in Chromium, its
// structure written to tests/corpus/structure.json. Run it when a change of layout is meant, look
// at the diff, and commit it with the change. Documents that this corpus lacks keep their entry;
// a document whose bytes differ from the manifest stops the run.
const corpus = require('../lib/corpus');
const { loadModule } = require('../engine/module');
const h = require('./harness');
const S = require('./structure');

async function main() {
  if (!h.webReady()) throw new Error('dist/web is not built: run make');
  const laidOut = (d) => d.pages > 0;
  const docs = corpus.documents(laidOut);
  if (!docs.length) throw new Error(corpus.needs('poi_Sample.pub') || 'no corpus documents');
  for (const doc of docs) {
    const why = corpus.changed(doc);
    if (why) throw new Error(why);
  }
  const wanted = new Set(
    corpus
      .manifest()
      .filter(laidOut)
      .map((d) => d.file),
  );
  const old = S.readReference();
  const next = {};
  for (const [name, rec] of Object.entries(old)) if (wanted.has(name)) next[name] = rec;
  const mod = await loadModule();
  const tp = await h.openTestPage();
  let changed = 0;
  try {
    for (const doc of docs) {
      const pages = await S.extract(tp.page, S.operationList(mod, doc.path));
      const before = old[doc.file];
      const diffs = before ? S.compare(before.pages, pages) : ['new'];
      if (diffs.length || before.sha256 !== doc.sha256) changed++;
      console.log(
        `${doc.file}: ${pages.length} page(s), ${pages.reduce((n, p) => n + p.frames.length, 0)} frames, ` +
          `${pages.reduce((n, p) => n + p.pictures.length, 0)} pictures${before ? (diffs.length ? `, ${diffs.length} change(s) beyond the tolerance` : '') : ', new'}`,
      );
      next[doc.file] = { sha256: doc.sha256, pages };
    }
  } finally {
    await tp.close();
  }
  S.writeReference(next);
  const kept = corpus.absent(laidOut).filter((d) => next[d.file]).length;
  const dropped = Object.keys(old).filter((n) => !wanted.has(n)).length;
  console.log(
    `${S.REFERENCE}: ${docs.length} documents measured, ${changed} of them new or changed; ` +
      `${kept} kept as they were (not in this corpus), ${dropped} dropped (no longer in the manifest)`,
  );
}

main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
