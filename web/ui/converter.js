// A converter page of `folvan convert`: asks the host for one file at a time, reads and converts
// it as the window does (FolConvert, FolStage), writes each output with the folder job's
// "/api/write-out" and reports the result; when the host answers `done`, it stops asking. While
// a file's pages are drawn and written, the next file is asked for ahead and read and converted
// by the worker meanwhile; the host's answer to the result says whether the page goes on with
// it. The host ends this page's browser when a file takes too long, and replaces it after a
// number of files, so nothing here watches the clock.
(function () {
  'use strict';

  const PAGE = new URLSearchParams(location.search).get('convert') || '';

  async function call(path, init) {
    const res = await fetch('/api/' + path, Object.assign({ method: 'POST', cache: 'no-store' }, init));
    let data = null;
    try {
      data = await res.json();
    } catch (e) {
      /* no JSON */
    }
    if (!res.ok) throw new Error(data && data.error ? data.error : 'HTTP ' + res.status);
    return data;
  }

  function post(path, rec) {
    return call(path + (path.indexOf('?') < 0 ? '?' : '&') + 'page=' + encodeURIComponent(PAGE), {
      body: JSON.stringify(rec || {}),
      headers: { 'Content-Type': 'application/json' },
    });
  }

  function writeOut(folder, rel, blob) {
    return call('write-out?folder=' + encodeURIComponent(folder) + '&rel=' + encodeURIComponent(rel), {
      body: blob,
    });
  }

  async function readFile(id) {
    const res = await fetch('/api/file?id=' + encodeURIComponent(id), { cache: 'no-store' });
    if (!res.ok) throw new Error('read');
    return res.arrayBuffer();
  }

  function pageList(pages) {
    if (pages.length === 1) return 'page ' + pages[0];
    return 'pages ' + pages.slice(0, -1).join(', ') + ' et ' + pages[pages.length - 1];
  }

  // What the report says of the characters that no face can draw, left out of the outputs.
  function missingWarning(svgs) {
    const missing = FolExport.missingCharacters(svgs);
    if (!missing.length) return '';
    const n = missing.reduce((sum, m) => sum + m.count, 0);
    const pages = pageList(missing.map((m) => m.page));
    return n === 1
      ? '1 caractère sans police pour le dessiner (' + pages + ')'
      : n + ' caractères sans police pour les dessiner (' + pages + ')';
  }

  // The output files of one kind made from the laid-out pages: [rel, blob] pairs. PNG gives one
  // image per page, numbered when there are several.
  async function outputsOf(kind, rel, svgs, title, dpi, warnings) {
    if (kind === 'pdf') {
      const blob = await FolExport.toPdf(svgs, {
        title: title,
        onScaled: (list) => warnings.push(FolExport.scaledNote(list, svgs.length)),
      });
      return [[rel, blob]];
    }
    if (kind === 'pptx') return [[rel, await FolPptx.build(svgs, { title: title })]];
    if (kind === 'txt') return [[rel, FolExport.toText(svgs)]];
    const stem = rel.slice(0, -4);
    const out = [];
    for (let i = 0; i < svgs.length; i++) {
      const name = svgs.length === 1 ? rel : stem + '-' + String(i + 1).padStart(2, '0') + '.png';
      out.push([name, await FolExport.toPng(svgs[i], { dpi: dpi, page: i + 1 })]);
    }
    return out;
  }

  // One file read and converted by the worker: the worker's reply, or { ok: false, error }.
  async function readAndConvert(file) {
    let buffer;
    try {
      buffer = await readFile(file.id);
    } catch (e) {
      return { ok: false, error: 'read' };
    }
    return FolConvert.convert(buffer);
  }

  // A made-up document of one page: text in the faces that most documents name, plain, bold and
  // italic, and in the default face, and a filled frame.
  function warmUpOps() {
    const span = (font, extra) => [
      'openSpan',
      Object.assign({ 'fo:color': '#000000' }, font ? { 'style:font-name': font } : {}, extra),
    ];
    const ops = [
      ['startDocument', {}],
      ['startPage', { 'svg:height': '3.0000in', 'svg:width': '4.0000in' }],
      ['setStyle', { 'draw:fill': 'solid', 'draw:fill-color': '#336699', 'draw:stroke': 'none' }],
      [
        'drawRectangle',
        { 'svg:height': '0.5000in', 'svg:width': '3.0000in', 'svg:x': '0.5000in', 'svg:y': '2.0000in' },
      ],
      ['setStyle', { 'draw:fill': 'none', 'draw:stroke': 'none' }],
      [
        'startTextObject',
        { 'svg:height': '1.5000in', 'svg:width': '3.0000in', 'svg:x': '0.5000in', 'svg:y': '0.2500in' },
      ],
    ];
    for (const font of ['Times New Roman', 'Arial', '']) {
      ops.push(['openParagraph', { 'fo:text-align': 'left' }]);
      for (const extra of [{}, { 'fo:font-weight': 'bold' }, { 'fo:font-style': 'italic' }]) {
        ops.push(span(font, extra), ['text', 'Essai d’écriture, 12 € '], ['closeSpan']);
      }
      ops.push(['closeParagraph']);
    }
    ops.push(['endTextObject'], ['endPage'], ['endDocument']);
    return JSON.stringify(ops);
  }

  // What every PDF needs is otherwise done at a page's first file, and makes it slower (about a
  // quarter of a second): the text shaper and subsetter compiled, the common faces read, the
  // code of the page builder, the layout pass and the PDF writer compiled. A page started to
  // replace another, told to wait for its turn, sends the made-up document through the whole
  // path meanwhile; its PDF is thrown away. A page that gets its first file at once does not:
  // the file would wait for it.
  async function warmUp() {
    FolStage.setUp();
    const stage = document.getElementById('stage');
    try {
      const svgs = await FolStage.renderInto(stage, warmUpOps(), { label: (n) => 'Page ' + n });
      await FolExport.toPdf(svgs, { title: 'essai' });
    } catch (e) {
      /* the first file does it all then */
    } finally {
      stage.textContent = '';
      FolStage.release();
    }
  }
  let warming = null;
  const loaded = new Promise((resolve) => {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', resolve);
    else resolve();
  });

  function failure(e) {
    console.error(e);
    return e && e.message && e.message !== 'read' ? e.message : FolStage.errorText('exception');
  }

  // One file made, from its reading (`reading`, readAndConvert's promise): { ok: true, pages,
  // files: [rel, blob] pairs to write, warnings } or { ok: false, error }. `onRead` is called
  // once the file is read and converted.
  async function makeOne(file, reading, onRead) {
    const res = await reading;
    onRead();
    if (warming) await warming;
    if (!res.ok) return { ok: false, error: FolStage.errorText(res.error) };
    const stage = document.getElementById('stage');
    try {
      let substituted = [];
      const svgs = await FolStage.renderInto(stage, res.json, {
        label: (n, total) => 'Page ' + n + ' sur ' + total,
        fonts: (list) => {
          substituted = list;
        },
      });
      const title = String(file.name).replace(/\.pub$/i, '');
      // What the report says of a file converted all the same: read only in part, fonts that a
      // bundled family stands in for, then what the writers say.
      const warnings = [];
      if (res.damaged) warnings.push(FolStage.DAMAGED);
      warnings.push(FolStage.substitutionText(substituted));
      const files = [];
      for (const o of file.outputs)
        files.push(...(await outputsOf(o.kind, o.rel, svgs, title, file.dpi, warnings)));
      const missing = missingWarning(svgs);
      if (missing) warnings.push(missing);
      return { ok: true, pages: svgs.length, files, warnings: warnings.filter(Boolean) };
    } catch (e) {
      return { ok: false, error: failure(e) };
    } finally {
      // The file's pages, pictures and own fonts go before the next file, so that the page's
      // memory goes back to where it was.
      stage.textContent = '';
      FolStage.release();
    }
  }

  // Writes a made file's outputs with the folder job's endpoint and reports the file's result:
  // the host's answer to it.
  async function writeAndReport(file, made) {
    const written = [];
    let result = { ok: false, error: made.error, outputs: written };
    if (made.ok) {
      try {
        for (const [rel, blob] of made.files) written.push((await writeOut(file.folder, rel, blob)).path);
        result = { ok: true, pages: made.pages, outputs: written, warnings: made.warnings };
      } catch (e) {
        result = { ok: false, error: failure(e), outputs: written };
      }
    }
    return post('convert-done', result);
  }

  // The next file, or null when there is none. A page started ahead of the one it replaces is
  // told to wait, and asks again, until that one has finished; it warms up meanwhile.
  async function nextFile() {
    for (;;) {
      const next = await post('convert-next');
      if (!next || !next.wait) return next && !next.done ? next.file : null;
      if (!warming) warming = loaded.then(warmUp);
    }
  }

  // While a file's outputs are written and its result reported, the file read ahead is already
  // being drawn and written out in memory; the host's answer to that result says whether it is
  // this page's to write (not when the run stops or the page has done its share: it is then
  // dropped, and the host has put it back in the queue).
  async function run(first, firstReading) {
    FolStage.setUp();
    let file = await first;
    let reading = firstReading;
    let reporting = null; // the previous file's writing and result: the host's answer
    while (file) {
      // The next file, asked for once this one is converted (the worker is free then) and the
      // host has the previous file's result (a page holds at most one file ahead), and read and
      // converted by the worker while this one is drawn and written out.
      let asked = null;
      const before = reporting;
      const made = await makeOne(file, reading, () => {
        asked = (before || Promise.resolve({ next: true }))
          .then((r) => (r && r.next ? post('convert-next?ahead=1') : null))
          .catch(() => null)
          .then((a) => (a && a.file ? { file: a.file, reading: readAndConvert(a.file) } : null));
      });
      // The file's operation list (its pictures' text within) goes with its pages, not when the
      // next file comes.
      reading = null;
      if (reporting) {
        const reply = await reporting;
        reporting = null;
        if (!reply || !reply.next) {
          file = await nextFile();
          reading = file ? readAndConvert(file) : null;
          continue;
        }
      }
      const ahead = await asked;
      reporting = writeAndReport(file, made);
      if (ahead) {
        file = ahead.file;
        reading = ahead.reading;
        continue;
      }
      // None was given, or the host took it back.
      await reporting;
      reporting = null;
      file = await nextFile();
      reading = file ? readAndConvert(file) : null;
    }
  }

  // This script comes right after the conversion's own (convert.js): the first file is asked
  // for, read and converted by the worker while the page's other scripts load; the rest waits
  // for them.
  FolConvert.start();
  const first = nextFile();
  const firstReading = first.then((file) => (file ? readAndConvert(file) : null));
  firstReading.catch(() => {});
  loaded.then(() => run(first, firstReading)).catch((e) => console.error(e));
})();
