// The window's controller: talks to the host, opens and shows documents, runs the page's commands.
// It runs once at load; everything it keeps lives in this scope, and only window.FolvanDesktop is
// published.
(function () {
  'use strict';

  const APP = '/app/';
  // One id per page load; it tells the windows of a session apart and is no secret.
  const WIN = Math.random().toString(36).slice(2);

  const T = {
    pageLabel: 'Page {n} sur {total}',
    reading: 'Lecture de {name}…',
    rendering: 'Mise en page…',
    pagesOne: '{n} page',
    pagesMany: '{n} pages',
    openedIn: 'ouvert en {s} s',
    errTitle: '« {name} » ne peut pas être ouvert',
    making: {
      pdf: 'Création du PDF…',
      pptx: 'Création du PowerPoint…',
      png: 'Création des images…',
      txt: 'Création du texte…',
    },
    makingPngN: 'Image {n} sur {total}…',
    saving: 'Enregistrement…',
    saved: 'Enregistré : {path}',
    savedDownloads: 'Enregistré dans Téléchargements : {name}',
    missingOne:
      'Attention : 1 caractère n’a aucune police pour être dessiné ({pages}) ; il manque dans {what}.',
    missingMany:
      'Attention : {n} caractères n’ont aucune police pour être dessinés ({pages}) ; ils manquent dans {what}.',
    inFile: 'le fichier',
    inPrint: 'l’impression',
    inPdf: 'le PDF',
    errExport: 'L’enregistrement a échoué : {msg}',
    preparingPrint: 'Préparation de l’impression…',
    batchWaiting: 'en attente',
    batchWorking: 'conversion…',
    batchProgress: 'Fichier {n} sur {total}',
    batchDone: 'Terminé : {ok} fichier(s) converti(s) sur {total}.',
    batchDoneWarned:
      'Terminé : {ok} fichier(s) converti(s) sur {total}, dont {warned} avec des caractères manquants (voir la liste).',
    batchFound: '{n} fichier(s) .pub trouvé(s) dans {src}.\nLes fichiers convertis iront dans : {out}',
    zipOut: 'un fichier ZIP dans Téléchargements',
    batchNone: 'Aucun fichier .pub dans ce dossier ni dans ses sous-dossiers.',
    batchStopped: 'Conversion arrêtée.',
    batchStop: 'Arrêter',
    batchStopping: 'Arrêt…',
    batchRowStopped: 'arrêté',
    batchStalled: 'La conversion de ce fichier n’a plus avancé pendant une minute : elle a été abandonnée.',
    batchZipping: 'Création de l’archive ZIP…',
    batchBusy: 'Indisponible pendant la conversion du dossier : attendez la fin ou cliquez sur « Arrêter ».',
    linkRefused:
      'Ce lien n’a pas été ouvert : {url}. Si vous lui faites confiance, copiez-le dans votre navigateur.',
    batchRenamed: 'nom déjà pris : enregistré sous {names}',
    batchExists:
      '« {out} » existe déjà, sans doute depuis une conversion précédente. Voulez-vous remplacer les fichiers qu’elle y a mis, ou écrire dans un nouveau dossier ?',
  };
  const HINT_DARWIN = 'Vous pouvez aussi glisser des fichiers .pub dans cette fenêtre.';
  // Rows shown in the batch list, at most.
  const BATCH_ROWS = 5000;
  // How long a batch file may go without progress (bytes read, a step done, a page written)
  // before it is given up and its row fails: the host or the worker is stuck on it.
  const BATCH_STALL_MS = 60000;
  const PRINT_FRAME_LIFE = 600000;

  let state = {};
  // The files that the address names: "open" lists their ids; for a long list the host gives
  // "openlist" instead, the id of a list to ask for once.
  const ADDRESS = new URLSearchParams(location.search);
  let pendingOpen = ADDRESS.get('open');
  let pendingList = ADDRESS.get('openlist');
  let current = null;
  let job = null;
  let stopRequested = false;

  // Every opening takes a number; only the latest one may show its result, so a slow earlier
  // opening never overwrites the document that a later one brought.
  let openings = 0;

  function $(id) {
    return document.getElementById(id);
  }
  function noop() {}

  // ---- Messages and status lines ----

  function fmt(text, rec) {
    return String(text).replace(/\{(\w+)\}/g, function (m, key) {
      const v = rec ? rec[key] : undefined;
      return v === undefined || v === null ? '' : String(v);
    });
  }

  function baseName(name) {
    return String(name).replace(/\.pub$/i, '');
  }

  function showPanel(id) {
    ['home', 'viewer', 'batch'].forEach(function (p) {
      $(p).hidden = p !== id;
    });
  }

  function statusLines() {
    return [$('status'), $('vstatus')];
  }

  function setBusy(msg) {
    const on = !!msg;
    statusLines().forEach(function (el) {
      el.textContent = on ? msg : '';
      el.classList.toggle('busy', on);
      el.classList.remove('err', 'warn');
    });
    document.body.classList.toggle('is-busy', on);
    if (on) $('reveal').hidden = true;
  }

  function setErr(msg) {
    setBusy('');
    statusLines().forEach(function (el) {
      el.textContent = msg;
      el.classList.add('err');
    });
  }

  // The message of a conversion error code (stage.js, shared with the converter pages).
  function errorText(code) {
    return FolStage.errorText(code);
  }

  function showError(name, code) {
    $('error-title').textContent = fmt(T.errTitle, { name: name });
    $('error-text').textContent = errorText(code);
    $('error').hidden = false;
    showPanel('home');
  }

  // ---- Host client ----

  async function api(path, opts) {
    opts = opts || {};
    const init = {};
    Object.keys(opts).forEach(function (k) {
      if (k !== 'post') init[k] = opts[k];
    });
    init.method = 'body' in opts || opts.post ? 'POST' : 'GET';
    const res = await fetch('/api/' + path, init);
    let data = null;
    if ((res.headers.get('Content-Type') || '').indexOf('json') >= 0) {
      try {
        data = await res.json();
      } catch (e) {
        if (res.ok) throw e;
      }
    }
    if (res.status < 200 || res.status > 299) {
      throw new Error(data && data.error ? data.error : 'HTTP ' + res.status);
    }
    return data;
  }

  function json(path, rec) {
    return api(path, {
      body: JSON.stringify(rec || {}),
      headers: { 'Content-Type': 'application/json' },
    });
  }

  function startHeartbeat() {
    const ping = function () {
      fetch('/api/ping?w=' + WIN, { cache: 'no-store' }).catch(noop);
    };
    ping();
    setInterval(ping, 5000);
    window.addEventListener('pagehide', function () {
      try {
        navigator.sendBeacon('/api/bye?w=' + WIN);
      } catch (e) {
        /* the host times the window out */
      }
    });
  }

  // Outside links go through the host, which hands them to the system; the window never leaves
  // its page. A link in a document's pages is handed over only when it leads to a web page or a
  // message (what the page builder keeps); the host opens those its rules accept, and the status
  // line says when it refused one. No other link of a page is followed, by any button.
  function onLinkClick(e) {
    // Of the other buttons, only the middle one follows links.
    if (e.type === 'auxclick' && e.button !== 1) return;
    const el =
      e.target && e.target.closest ? e.target.closest('a[data-external], [data-go], #pages a') : null;
    if (!el) return;
    e.preventDefault();
    if (el.closest('#pages')) {
      openPageLink(el.getAttribute('href'));
      return;
    }
    const url = el.hasAttribute('data-go') ? state[el.getAttribute('data-go')] : el.getAttribute('href');
    if (typeof url === 'string' && url) json('external', { url: url }).catch(noop);
  }

  // A page link has no context menu, whose commands would open it in the browser.
  function onContextMenu(e) {
    if (e.target && e.target.closest && e.target.closest('#pages a')) e.preventDefault();
  }

  function openPageLink(href) {
    if (FolRender.linkHref(href) === '#') return;
    json('external', { url: href }).catch(function () {
      setErr(fmt(T.linkRefused, { url: href }));
    });
  }

  function newWindow() {
    json('new-window', {}).catch(noop);
  }

  async function refreshState() {
    const s = await api('state');
    state = s && typeof s === 'object' ? s : {};
    $('about-version').textContent = state.version ? String(state.version) : '';
    if (state.os === 'darwin') document.querySelector('.hint').textContent = HINT_DARWIN;
  }

  // The files named in the page address: the first opens here, each further one in a window of
  // its own. The list is used once, and the address loses it so that a reload opens nothing.
  async function startPending() {
    if (!pendingOpen && !pendingList) return;
    let ids = (pendingOpen || '').split(',').filter(Boolean);
    const list = pendingList;
    pendingOpen = null;
    pendingList = null;
    history.replaceState(null, '', '/');
    if (list) {
      // The host answers a list once; asked again, or for a list it never made: null.
      const reply = await api('open-list?id=' + encodeURIComponent(list));
      ids = reply && Array.isArray(reply.files) ? reply.files.map(String).filter(Boolean) : [];
    }
    if (!ids.length) return;
    const files = await describe(ids);
    if (!files.length) return;
    await openOne(files[0]);
    await askWindows(files.slice(1));
  }

  // Ids of host files to their records ({ id, name, size }), those the host still has, in order;
  // asked a hundred at a time, so that no request address grows with the list.
  const DESCRIBE_IDS = 100;

  async function describe(ids) {
    let files = [];
    for (let i = 0; i < ids.length; i += DESCRIBE_IDS) {
      const reply = await api('describe?ids=' + encodeURIComponent(ids.slice(i, i + DESCRIBE_IDS).join(',')));
      files = files.concat((reply && reply.files) || []);
    }
    return files;
  }

  // One new-window-file request per file, in order; failures are silent.
  async function askWindows(files) {
    for (let i = 0; i < files.length; i++) {
      try {
        await json('new-window-file', { id: files[i].id });
      } catch (e) {
        /* silent */
      }
    }
  }

  // ---- Opening and showing ----

  // The bytes of a host file. With a guard (a batch file), every piece that arrives is progress,
  // and the guard's signal breaks the request off.
  async function fetchFile(id, guard) {
    const res = await fetch('/api/file?id=' + encodeURIComponent(id), {
      cache: 'no-store',
      signal: guard ? guard.signal : undefined,
    });
    if (res.status < 200 || res.status > 299) throw new Error('HTTP ' + res.status);
    if (!guard || !res.body) return res.arrayBuffer();
    const reader = res.body.getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const piece = await reader.read();
      if (piece.done) break;
      guard.progress();
      parts.push(piece.value);
      size += piece.value.length;
    }
    const bytes = new Uint8Array(size);
    let at = 0;
    parts.forEach(function (p) {
      bytes.set(p, at);
      at += p.length;
    });
    return bytes.buffer;
  }

  // Reads and converts one source; never throws, always answers a result record. A guard, when
  // given, hears of the progress and can break the reading and the conversion off.
  async function readSource(src, guard) {
    let buffer;
    try {
      buffer = src.file ? await src.file.arrayBuffer() : await fetchFile(src.id, guard);
    } catch (e) {
      return { ok: false, error: 'read' };
    }
    if (guard) guard.progress();
    return FolConvert.convert(buffer, guard ? guard.signal : undefined);
  }

  // Builds and lays out the pages of a drawing-operation list (stage.js, shared with the
  // converter pages).
  function renderInto(container, jsonText) {
    return FolStage.renderInto(container, jsonText, function (n, total) {
      return fmt(T.pageLabel, { n: n, total: total });
    });
  }

  async function openOne(src) {
    const mine = ++openings;
    const stale = function () {
      return mine !== openings;
    };
    $('error').hidden = true;
    showPanel('home');
    setBusy(fmt(T.reading, { name: src.name }));
    const started = performance.now();

    const res = await readSource(src);
    if (stale()) return;
    if (!res.ok) {
      setBusy('');
      showError(src.name, res.error);
      return;
    }

    setBusy(T.rendering);
    showPanel('viewer');
    let svgs;
    try {
      svgs = await renderInto($('pages'), res.json);
    } catch (e) {
      console.error(e);
      if (stale()) return;
      // The viewer no longer holds the previous document either.
      $('pages').textContent = '';
      current = null;
      document.title = 'Folvan';
      setBusy('');
      showError(src.name, 'exception');
      return;
    }
    if (stale()) return;

    current = { name: src.name, svgs: svgs, srcId: src.file ? '' : String(src.id || '') };
    const n = svgs.length;
    const seconds = ((performance.now() - started) / 1000).toFixed(1).replace('.', ',');
    $('doc-name').textContent = src.name;
    $('doc-name').title = src.name;
    $('doc-meta').textContent =
      fmt(n > 1 ? T.pagesMany : T.pagesOne, { n: n }) + ' · ' + fmt(T.openedIn, { s: seconds });
    document.title = src.name + ' — Folvan';
    setBusy('');
    window.scrollTo(0, 0);
  }

  function cmdOpen() {
    if (batchRunning) return;
    if (!state.dialogs) {
      $('pick-files').click();
      return;
    }
    json('open-dialog', {}).then(
      function (reply) {
        openList((reply && reply.files) || []);
      },
      function (e) {
        setErr(e.message);
      },
    );
  }

  function openList(files) {
    if (!files.length) return;
    openOne(files[0]);
    if (files.length > 1) askWindows(files.slice(1));
  }

  function browserEntries(files) {
    return files.map(function (f) {
      return { file: f, name: f.name };
    });
  }

  function onPickFiles() {
    const input = $('pick-files');
    const files = Array.from(input.files || []).filter(function (f) {
      return f.size > 0;
    });
    input.value = '';
    openBrowserFiles(files, 'fichiers choisis');
  }

  function openBrowserFiles(files, source) {
    // Files dropped while a folder is converted are left alone.
    if (!files.length || batchRunning) return;
    if (files.length === 1) {
      openOne({ file: files[0], name: files[0].name });
      return;
    }
    prepareBatch({ folder: null, source: source, out: T.zipOut, files: browserEntries(files) });
  }

  // Drag and drop over the whole window.
  let dragDepth = 0;

  function draggingFiles(e) {
    const types = e.dataTransfer ? Array.from(e.dataTransfer.types || []) : [];
    return types.indexOf('Files') >= 0;
  }

  function onDragEnter(e) {
    if (!draggingFiles(e)) return;
    e.preventDefault();
    if (batchRunning) return;
    dragDepth++;
    document.body.classList.add('dragging');
  }

  function onDragOver(e) {
    if (document.body.classList.contains('dragging') || (batchRunning && draggingFiles(e)))
      e.preventDefault();
  }

  function onDragLeave() {
    dragDepth--;
    if (dragDepth <= 0) {
      dragDepth = 0;
      document.body.classList.remove('dragging');
    }
  }

  function onDrop(e) {
    const dropped = e.dataTransfer && e.dataTransfer.files ? Array.from(e.dataTransfer.files) : [];
    if (!dropped.length) return;
    e.preventDefault();
    dragDepth = 0;
    document.body.classList.remove('dragging');
    const files = dropped.filter(function (f) {
      return f.size > 0 && /\.pub$/i.test(f.name);
    });
    openBrowserFiles(files, 'fichiers déposés');
  }

  function toggleZoom() {
    const on = document.body.classList.toggle('zoom-actual');
    $('btn-zoom').setAttribute('aria-pressed', on ? 'true' : 'false');
  }

  function closeDoc() {
    current = null;
    $('pages').textContent = '';
    // Nothing is shown any more: the pictures of the closed document need not be kept.
    if (window.FolRender) FolRender.releasePictures();
    document.title = 'Folvan';
    showPanel('home');
    setBusy('');
  }

  // Prints the open document through a PDF in an invisible frame, so that the browser's print
  // dialog shows exactly what the PDF export writes.
  async function printDoc() {
    if (!current) return;
    const doc = current;
    setBusy(T.preparingPrint);
    try {
      const blob = await FolExport.toPdf(doc.svgs, { title: baseName(doc.name) });
      const url = URL.createObjectURL(blob);
      const frame = document.createElement('iframe');
      frame.className = 'print-frame';
      frame.setAttribute('aria-hidden', 'true');
      frame.addEventListener('load', function () {
        try {
          frame.contentWindow.focus();
          frame.contentWindow.print();
        } catch (e) {
          setErr(e.message);
        }
      });
      frame.src = url;
      document.body.appendChild(frame);
      setBusy('');
      warnMissing(doc, T.inPrint);
      setTimeout(function () {
        frame.remove();
        URL.revokeObjectURL(url);
      }, PRINT_FRAME_LIFE);
    } catch (e) {
      console.error(e);
      setErr(fmt(T.errExport, { msg: errMessage(e) }));
    }
  }

  // ---- Saving and exporting ----

  // The writers by kind: each takes the open document record and resolves to the file as a Blob;
  // what the user should know of the file (pages made smaller to fit a PDF) goes to `notes`.
  const exporters = {
    pdf: function (doc, notes) {
      return pdfOf(doc.svgs, baseName(doc.name), notes);
    },
    pptx: function (doc) {
      return FolPptx.build(doc.svgs, { title: baseName(doc.name) });
    },
    txt: function (doc) {
      return FolExport.toText(doc.svgs);
    },
  };

  // The full path of the last file saved through the host: what "Afficher dans le dossier" shows.
  let lastSaved = null;

  function errMessage(e) {
    return e && e.message ? e.message : e;
  }

  // A PDF of live pages; a note for each document whose pages had to be made smaller.
  function pdfOf(svgs, title, notes, onProgress) {
    return FolExport.toPdf(svgs, {
      title: title,
      onProgress: onProgress,
      onScaled: function (list) {
        notes.push(FolExport.scaledNote(list, svgs.length));
      },
    });
  }

  async function exportAs(kind) {
    if (!current) return;
    // The document as it is now: opening another one meanwhile does not change what is saved.
    const doc = current;
    const base = baseName(doc.name);
    const notes = [];
    setBusy(T.making[kind]);
    try {
      let written = true;
      if (kind === 'png') written = await exportPng(doc, base);
      else written = await saveBlob(await exporters[kind](doc, notes), base + '.' + kind, doc.srcId);
      if (written) addNotes(notes);
      if (written && (kind === 'pdf' || kind === 'png')) warnMissing(doc, T.inFile);
    } catch (e) {
      console.error(e);
      setErr(fmt(T.errExport, { msg: errMessage(e) }));
    }
  }

  // One page: one PNG image. Several: one image per page in a ZIP archive, named by page number.
  async function exportPng(doc, base) {
    const dpi = Number($('png-dpi').value) || 150;
    const svgs = doc.svgs;
    if (svgs.length === 1) {
      return saveBlob(await FolExport.toPng(svgs[0], { dpi: dpi, page: 1 }), base + '.png', doc.srcId);
    }
    const zip = new JSZip();
    for (let i = 0; i < svgs.length; i++) {
      setBusy(fmt(T.makingPngN, { n: i + 1, total: svgs.length }));
      const num = String(i + 1).padStart(2, '0');
      zip.file(base + '-' + num + '.png', await FolExport.toPng(svgs[i], { dpi: dpi, page: i + 1 }));
    }
    return saveBlob(await zip.generateAsync({ type: 'blob' }), base + '-images.zip', doc.srcId);
  }

  // Hands a finished file to the host's Save As dialog, or, without host dialogs, to the
  // browser's downloads. srcId names the source document, whose folder the dialog opens in.
  // Resolves to whether the file was saved (false: the dialog was cancelled).
  async function saveBlob(blob, name, srcId) {
    if (!state.dialogs) {
      download(blob, name);
      setBusy('');
      statusLines().forEach(function (el) {
        el.textContent = fmt(T.savedDownloads, { name: name });
      });
      return true;
    }
    setBusy(T.saving);
    const reply = await api(
      'save?name=' + encodeURIComponent(name) + '&src=' + encodeURIComponent(srcId || ''),
      { body: blob },
    );
    if (reply && reply.cancel) {
      setBusy('');
      return false;
    }
    if (!reply || !reply.path) throw new Error('le programme n’a pas indiqué où le fichier a été écrit');
    setSaved(reply.path);
    return true;
  }

  // The notes of a saved file, after the status that says where it went.
  function addNotes(notes) {
    if (!notes.length) return;
    statusLines().forEach(function (el) {
      el.textContent += ' ' + notes.join(' ');
    });
  }

  // A browser download of a file in memory; its object address is released once the browser has
  // had time to take the file.
  function download(blob, name) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    a.hidden = true;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () {
      URL.revokeObjectURL(url);
    }, 60000);
  }

  // The pages that hold characters which no face of the program can draw, as the status names
  // them: "page 3", "pages 2, 5 et 7".
  function pageList(pages) {
    if (pages.length === 1) return 'page ' + pages[0];
    return 'pages ' + pages.slice(0, -1).join(', ') + ' et ' + pages[pages.length - 1];
  }

  // The warning that names the pages of `svgs` whose characters no face can draw and how many
  // they are, missing from `what`; '' when there are none.
  function missingText(svgs, what) {
    const missing = FolExport.missingCharacters(svgs);
    if (!missing.length) return '';
    const n = missing.reduce(function (sum, m) {
      return sum + m.count;
    }, 0);
    return fmt(n === 1 ? T.missingOne : T.missingMany, {
      n: n,
      pages: pageList(
        missing.map(function (m) {
          return m.page;
        }),
      ),
      what: what,
    });
  }

  // After a PDF, an image or a print: says, beside the status, which pages lost characters that
  // no face can draw (the writers leave them out), so that no character goes missing unseen.
  function warnMissing(doc, what) {
    const msg = missingText(doc.svgs, what);
    if (!msg) return;
    statusLines().forEach(function (el) {
      el.textContent = el.textContent ? el.textContent + ' ' + msg : msg;
      el.classList.add('warn');
    });
  }

  function setSaved(path) {
    setBusy('');
    lastSaved = path;
    statusLines().forEach(function (el) {
      el.textContent = fmt(T.saved, { path: path });
    });
    $('reveal').hidden = false;
  }

  function revealSaved() {
    if (!lastSaved) return;
    json('reveal', { path: lastSaved }).catch(function (e) {
      setErr(e.message);
    });
  }

  // ---- Batch panel ----

  function cmdFolder() {
    if (batchRunning) return;
    if (!state.dialogs) {
      $('pick-folder').click();
      return;
    }
    json('folder-dialog', {}).then(
      function (reply) {
        if (!reply || reply.cancel) return;
        prepareBatch({
          folder: reply.folder,
          source: reply.source,
          out: reply.out,
          files: reply.files || [],
        });
      },
      function (e) {
        setErr(e.message);
      },
    );
  }

  function onPickFolder() {
    const input = $('pick-folder');
    const all = Array.from(input.files || []);
    input.value = '';
    const files = all.filter(function (f) {
      return f.size > 0 && /\.pub$/i.test(f.name);
    });
    files.sort(function (a, b) {
      return a.webkitRelativePath.localeCompare(b.webkitRelativePath);
    });
    const first = files.length ? files[0].webkitRelativePath : all.length ? all[0].webkitRelativePath : '';
    const source = first.split('/')[0];
    prepareBatch({
      folder: null,
      source: source,
      out: T.zipOut,
      files: files.map(function (f) {
        return { file: f, name: f.name, rel: f.webkitRelativePath.split('/').slice(1).join('/') };
      }),
    });
  }

  function prepareBatch(newJob) {
    if (batchRunning) return;
    // An opening still under way gives way to the batch: it will not take the window back.
    openings++;
    setBusy('');
    job = newJob;
    job.rows = [];
    stopRequested = false;
    showPanel('batch');
    const n = job.files.length;
    if (n) showFound(job);
    else $('batch-src').textContent = T.batchNone;
    $('batch-setup').hidden = !n;
    $('batch-start').hidden = false;
    $('batch-done').hidden = !!n;
    $('batch-reveal').hidden = true;
    $('batch-rescue').hidden = true;
    $('batch-progress').textContent = '';
    const list = $('batch-list');
    list.textContent = '';
    job.files.slice(0, BATCH_ROWS).forEach(function (entry) {
      const li = document.createElement('li');
      const name = document.createElement('span');
      name.className = 'b-name';
      name.textContent = entry.rel || entry.name;
      const st = document.createElement('span');
      st.className = 'b-state';
      st.textContent = T.batchWaiting;
      li.appendChild(name);
      li.appendChild(st);
      list.appendChild(li);
      job.rows.push({ entry: entry, li: li, state: st });
    });
  }

  // While a run is under way, the commands that would start another batch or an opening in this
  // window wait for it; their tooltip says why.
  const RUN_GUARDED = ['m-open', 'b-open', 'm-folder', 'b-folder'];
  let batchRunning = false;

  function setRunning(on) {
    batchRunning = on;
    RUN_GUARDED.forEach(function (id) {
      const el = $(id);
      el.disabled = on;
      if (on) el.title = T.batchBusy;
      else el.removeAttribute('title');
    });
    $('batch-run').hidden = !on;
    $('batch-stop').disabled = false;
    $('batch-stop').textContent = T.batchStop;
  }

  // Closing the window during a run asks first: the run, and with it an archive not yet made,
  // would be lost.
  function onBeforeUnload(e) {
    if (!batchRunning) return;
    e.preventDefault();
    e.returnValue = '';
  }

  // "Arrêter" gives the file under way up at once: its requests are broken off, its conversion
  // ended, and nothing more of it is written.
  function stopBatch() {
    if (!batchRunning) return;
    stopRequested = true;
    $('batch-stop').disabled = true;
    $('batch-stop').textContent = T.batchStopping;
    if (fileUnderWay) {
      const stop = rowError(T.batchRowStopped);
      stop.stopped = true;
      fileUnderWay.fail(stop);
    }
  }

  // What a batch row says of its file when the file, not the program, is the reason: no trace
  // in the console.
  function rowError(message) {
    const e = new Error(message);
    e.expected = true;
    return e;
  }

  // The guard of the batch file under way, for "Arrêter".
  let fileUnderWay = null;

  // The watch over one batch file. `progress()` says that something moved; after BATCH_STALL_MS
  // without it, or on fail(reason), the file is given up: `failed` rejects with the reason,
  // `signal` breaks the file's requests and conversion off, and `check()` throws from then on,
  // so that what was still under way for the file stops at its next step.
  function fileGuard() {
    const control = new AbortController();
    let timer = 0;
    let reject = noop;
    const guard = {
      signal: control.signal,
      reason: null,
      failed: new Promise(function (resolve, rej) {
        reject = rej;
      }),
      progress: function () {
        if (guard.reason) return;
        clearTimeout(timer);
        timer = setTimeout(function () {
          guard.fail(rowError(T.batchStalled));
        }, BATCH_STALL_MS);
      },
      fail: function (reason) {
        if (guard.reason) return;
        guard.reason = reason;
        clearTimeout(timer);
        reject(reason);
        control.abort();
      },
      check: function () {
        if (guard.reason) throw guard.reason;
      },
      end: function () {
        clearTimeout(timer);
      },
    };
    guard.failed.catch(noop);
    guard.progress();
    return guard;
  }

  // The file of one kind made from the stage's pages, as a Blob; notes as for a saved file, and
  // each page written is progress.
  function batchFile(kind, svgs, title, notes, guard) {
    if (kind === 'pptx') return FolPptx.build(svgs, { title: title, onProgress: guard.progress });
    return pdfOf(svgs, title, notes, guard.progress);
  }

  // The output file's path below the output folder (or in the archive): the entry's relative
  // path, or its name, with the kind's extension in place of ".pub".
  function batchRel(entry, kind) {
    return String(entry.rel || entry.name).replace(/\.pub$/i, '') + '.' + kind;
  }

  // The output paths of a run's rows, one per kind, in `row.out`. Two outputs whose paths differ
  // only in letter case would be one file where letter case does not count (Windows, and most
  // disks of macOS): the later one gets " (2)", " (3)"… before its extension, and `row.renamed`
  // lists its new names. The paths that files keep are taken first, so that a new name is never
  // the path of another file of the run. Refused files have none.
  function outputNames(rows, kinds) {
    const key = function (rel) {
      return rel.toLowerCase();
    };
    const taken = new Set();
    const clashes = [];
    rows.forEach(function (row) {
      row.out = {};
      row.renamed = [];
      if (row.entry.refused) return;
      kinds.forEach(function (kind) {
        const rel = batchRel(row.entry, kind);
        if (taken.has(key(rel))) {
          clashes.push([row, kind, rel]);
          return;
        }
        taken.add(key(rel));
        row.out[kind] = rel;
      });
    });
    clashes.forEach(function (clash) {
      const row = clash[0];
      const kind = clash[1];
      const stem = clash[2].slice(0, -(kind.length + 1));
      let rel = '';
      for (let n = 2; !rel || taken.has(key(rel)); n++) rel = stem + ' (' + n + ').' + kind;
      taken.add(key(rel));
      row.out[kind] = rel;
      row.renamed.push(rel.split('/').pop());
    });
  }

  function writeOut(folder, rel, blob, signal) {
    return api('write-out?folder=' + encodeURIComponent(folder) + '&rel=' + encodeURIComponent(rel), {
      body: blob,
      signal: signal,
    });
  }

  // The list follows the row under way, scrolling itself (not the window) just enough to show it;
  // once a frame at most, so that a run of quick rows does not lay the long list out for each.
  let followed = null;

  function followRow(li) {
    if (!followed) requestAnimationFrame(scrollToFollowed);
    followed = li;
  }

  function scrollToFollowed() {
    const li = followed;
    followed = null;
    const list = $('batch-list');
    if (!li || !list.contains(li)) return;
    const box = list.getBoundingClientRect();
    const r = li.getBoundingClientRect();
    const pad = 12;
    if (r.top < box.top + pad) list.scrollTop -= box.top + pad - r.top;
    else if (r.bottom > box.bottom - pad) list.scrollTop += r.bottom - (box.bottom - pad);
  }

  function setRow(row, cls, text) {
    row.li.classList.remove('working', 'done', 'failed', 'warn');
    if (cls) row.li.classList.add(cls);
    row.state.textContent = text;
  }

  // One file of a batch, read, converted, laid out on the off-screen stage and written in each
  // kind; resolves to its row's text and whether the PDF lacks characters that no face can draw
  // (the row then names their pages, as the window does for a saved file), or throws what its
  // row says. Every step checks the guard, so that a file given up meanwhile goes no further.
  async function convertFile(run, row, kinds, zip, guard) {
    if (row.entry.refused) throw rowError(String(row.entry.refused));
    let res = await readSource(row.entry, guard);
    guard.check();
    if (!res.ok) throw rowError(errorText(res.error));
    const svgs = await renderInto($('stage'), res.json);
    res = null;
    guard.check();
    guard.progress();
    const title = baseName(row.entry.name);
    const notes = [];
    for (let k = 0; k < kinds.length; k++) {
      const rel = row.out[kinds[k]];
      const blob = await batchFile(kinds[k], svgs, title, notes, guard);
      guard.check();
      if (zip) zip.file(rel, blob);
      else await writeOut(run.folder, rel, blob, guard.signal);
      guard.check();
      guard.progress();
    }
    if (row.renamed.length) {
      const names = row.renamed
        .map(function (n) {
          return '« ' + n + ' »';
        })
        .join(' et ');
      notes.push(fmt(T.batchRenamed, { names: names }));
    }
    const missing = kinds.indexOf('pdf') >= 0 ? missingText(svgs, T.inPdf) : '';
    if (missing) notes.push(missing);
    return {
      text: [fmt(svgs.length > 1 ? T.pagesMany : T.pagesOne, { n: svgs.length })].concat(notes).join(' · '),
      warned: !!missing,
    };
  }

  // The kinds of file that the format chosen makes.
  function kindsOf(format) {
    return format === 'both' ? ['pdf', 'pptx'] : [format === 'pptx' ? 'pptx' : 'pdf'];
  }

  // The output folder of a host job for what it will hold: the host names it after the chosen
  // folder and the format ("… - PDF", "… - PowerPoint", "… - PDF et PowerPoint"; with `fresh`,
  // the first "… (2)", "… (3)" that does not exist) and answers { out, exists }. A host without
  // this request keeps the folder of its dialog.
  async function folderOut(run, format, fresh) {
    const query =
      'folder=' +
      encodeURIComponent(run.folder) +
      '&holds=' +
      encodeURIComponent(format) +
      '&fresh=' +
      (fresh ? 1 : 0);
    try {
      const reply = await json('folder-out?' + query, {});
      if (reply && typeof reply.out === 'string') {
        run.out = reply.out;
        showFound(run);
        return !!reply.exists;
      }
    } catch (e) {
      if (e.message !== 'HTTP 404') throw e;
    }
    return false;
  }

  function showFound(run) {
    $('batch-src').textContent = fmt(T.batchFound, { n: run.files.length, src: run.source, out: run.out });
  }

  // Asks whether to replace the results that an earlier conversion left in `out`, or to write a
  // new folder; resolves to "replace", "new" or "cancel".
  function askReplace(out) {
    const dialog = $('replace');
    $('replace-text').textContent = fmt(T.batchExists, { out: out });
    dialog.returnValue = '';
    return new Promise(function (resolve) {
      dialog.addEventListener(
        'close',
        function () {
          resolve(dialog.returnValue || 'cancel');
        },
        { once: true },
      );
      dialog.showModal();
    });
  }

  // "Lancer la conversion": a host job first settles its output folder for the format chosen,
  // asking first when that folder exists already; then the run starts.
  let starting = false;

  async function startBatch() {
    if (!job || batchRunning || starting) return;
    const run = job;
    const format = $('batch-format').value;
    starting = true;
    $('batch-start').disabled = true;
    try {
      if (run.folder && (await folderOut(run, format, false))) {
        const choice = await askReplace(run.out);
        if (choice === 'cancel') return;
        if (choice === 'new') await folderOut(run, format, true);
      }
    } catch (e) {
      $('batch-progress').textContent = e.message;
      return;
    } finally {
      starting = false;
      $('batch-start').disabled = false;
    }
    if (job === run) await runBatch();
  }

  // The heading names the output folder for the format chosen.
  function onFormatChange() {
    if (!job || !job.folder || batchRunning || starting) return;
    folderOut(job, $('batch-format').value, false).catch(noop);
  }

  // Converts the prepared job file by file on the off-screen stage: each file's pages and pictures
  // are let go before the next one, so that memory stays level over long runs. A file that makes
  // no progress for BATCH_STALL_MS fails its row, and "Arrêter" gives the file under way up.
  async function runBatch() {
    if (!job || batchRunning) return;
    const run = job;
    const kinds = kindsOf($('batch-format').value);
    const stage = $('stage');
    const zip = run.folder ? null : new JSZip();
    const total = run.rows.length;
    let ok = 0;
    let failed = 0;
    let warned = 0;
    $('batch-setup').hidden = true;
    setRunning(true);
    try {
      outputNames(run.rows, kinds);
      for (let i = 0; i < total && !stopRequested; i++) {
        const row = run.rows[i];
        $('batch-progress').textContent = fmt(T.batchProgress, { n: i + 1, total: total });
        setRow(row, 'working', T.batchWorking);
        followRow(row.li);
        const guard = fileGuard();
        fileUnderWay = guard;
        const work = convertFile(run, row, kinds, zip, guard);
        work.catch(noop);
        try {
          const done = await Promise.race([work, guard.failed]);
          setRow(row, 'done', done.text);
          if (done.warned) {
            row.li.classList.add('warn');
            warned++;
          }
          ok++;
        } catch (e) {
          if (e && e.stopped) {
            setRow(row, '', T.batchRowStopped);
            break;
          }
          if (!(e && e.expected)) console.error(e);
          const msg = e && e.message && e.message !== 'read' ? e.message : FolStage.errorText('exception');
          setRow(row, 'failed', msg);
          failed++;
        } finally {
          guard.end();
          fileUnderWay = null;
          stage.textContent = '';
          // Pictures are kept by the page builder for the pages of one document.
          if (window.FolRender) FolRender.releasePictures();
        }
      }
      run.summary = stopRequested
        ? T.batchStopped
        : fmt(warned ? T.batchDoneWarned : T.batchDone, { ok: ok, total: total, warned: warned });
      $('batch-progress').textContent = run.summary;
      if (zip && ok) await downloadZip(zip, run);
    } catch (e) {
      console.error(e);
      run.summary =
        $('batch-progress').textContent + ' ' + fmt(T.errExport, { msg: e && e.message ? e.message : e });
      $('batch-progress').textContent = run.summary;
    } finally {
      setRunning(false);
    }
    $('batch-rescue').hidden = !failed;
    $('batch-done').hidden = false;
    $('batch-reveal').hidden = !(ok && run.folder);
  }

  // The results of a batch from the browser: one archive, downloaded by the browser.
  async function downloadZip(zip, run) {
    const name = (run.source || 'folvan') + ' - convertis.zip';
    $('batch-progress').textContent = run.summary + ' ' + T.batchZipping;
    const blob = await zip.generateAsync({ type: 'blob' });
    download(blob, name);
    run.summary += ' ' + fmt(T.savedDownloads, { name: name });
    $('batch-progress').textContent = run.summary;
  }

  // The status lines are not on the batch panel: a failure shows after the summary as well.
  function revealBatch() {
    if (!job || !job.out) return;
    const run = job;
    json('reveal', { path: run.out }).catch(function (e) {
      setErr(e.message);
      $('batch-progress').textContent = (run.summary ? run.summary + ' ' : '') + e.message;
    });
  }

  // ---- Keyboard and buttons ----

  function onKeyDown(e) {
    if (!e.ctrlKey || e.altKey) return;
    const key = String(e.key || '').toLowerCase();
    // During a run these keys do nothing, and Ctrl+W does not close the window under it.
    if (batchRunning && ['o', 's', 'p', 'w'].indexOf(key) >= 0) {
      e.preventDefault();
      return;
    }
    if (key === 'o') cmdOpen();
    else if (key === 's' && current) exportAs('pdf');
    else if (key === 'p' && current) printDoc();
    else if (key === 'w' && current) closeDoc();
    else return;
    e.preventDefault();
  }

  function on(id, fn) {
    $(id).addEventListener('click', function () {
      fn();
    });
  }

  // The sticky toolbar sits right under the header, whose height changes when its bar wraps.
  function trackHeaderHeight() {
    const header = document.querySelector('.topbar');
    const set = function () {
      document.documentElement.style.setProperty('--head-h', header.offsetHeight + 'px');
    };
    set();
    if (window.ResizeObserver) new ResizeObserver(set).observe(header);
  }

  function installListeners() {
    document.addEventListener('click', onLinkClick);
    document.addEventListener('auxclick', onLinkClick);
    document.addEventListener('contextmenu', onContextMenu);
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('dragenter', onDragEnter);
    window.addEventListener('dragover', onDragOver);
    window.addEventListener('dragleave', onDragLeave);
    window.addEventListener('drop', onDrop);
    window.addEventListener('beforeunload', onBeforeUnload);
    $('pick-files').addEventListener('change', onPickFiles);
    $('pick-folder').addEventListener('change', onPickFolder);
    on('m-open', cmdOpen);
    on('b-open', cmdOpen);
    on('m-folder', cmdFolder);
    on('b-folder', cmdFolder);
    on('m-window', newWindow);
    on('m-about', function () {
      $('about').showModal();
    });
    on('btn-pdf', function () {
      exportAs('pdf');
    });
    on('btn-pptx', function () {
      exportAs('pptx');
    });
    on('btn-png', function () {
      exportAs('png');
    });
    on('btn-txt', function () {
      exportAs('txt');
    });
    on('btn-print', printDoc);
    on('reveal', revealSaved);
    on('btn-zoom', toggleZoom);
    on('btn-close', closeDoc);
    on('batch-start', startBatch);
    $('batch-format').addEventListener('change', onFormatChange);
    on('batch-stop', stopBatch);
    on('batch-reveal', revealBatch);
    on('batch-cancel', closeDoc);
    on('btn-batch-close', closeDoc);
    trackHeaderHeight();
  }

  // ---- Start-up ----

  FolStage.setUp();
  startHeartbeat();
  installListeners();
  refreshState().then(
    function () {
      return startPending().catch(function (e) {
        setErr(e.message);
      });
    },
    function (e) {
      setErr(e.message);
    },
  );
  try {
    FolConvert.start();
  } catch (e) {
    console.error(e);
  }

  window.FolvanDesktop = Object.freeze({
    openOne: openOne,
    prepareBatch: prepareBatch,
    runBatch: startBatch,
    get current() {
      return current;
    },
    get state() {
      return state;
    },
  });
})();
