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
    opening: 'Ouverture…',
    rendering: 'Mise en page…',
    pagesOne: '{n} page',
    pagesMany: '{n} pages',
    openedIn: 'ouvert en {s} s',
    // Under a tenth of a second, the time is not written as zero.
    openedQuick: '< 0,1',
    errTitle: '« {name} » ne peut pas être ouvert',
    dropNotPubOne: '{names} n’est pas un fichier Publisher (.pub) : il n’a pas été ouvert.',
    dropNotPubMany: '{names} ne sont pas des fichiers Publisher (.pub) : ils n’ont pas été ouverts.',
    making: {
      pdf: 'Création du PDF…',
      pptx: 'Création du PowerPoint…',
      png: 'Création des images…',
      txt: 'Création du texte…',
    },
    makingPngN: 'Image {n} sur {total}…',
    saving: 'Enregistrement…',
    saved: 'Enregistré : {path}',
    // The browser alone knows where its downloads go (a folder, or one the user is asked for).
    savedDownloads: 'Téléchargé par le navigateur : {name}',
    missingOne:
      'Attention : 1 caractère n’a aucune police pour être dessiné ({pages}) ; il manque dans {what}.',
    missingMany:
      'Attention : {n} caractères n’ont aucune police pour être dessinés ({pages}) ; ils manquent dans {what}.',
    inFile: 'le fichier',
    inPrint: 'l’impression',
    inPdf: 'le PDF',
    errExport: 'L’enregistrement a échoué : {msg}',
    preparingPrint: 'Préparation de l’impression…',
    errPrint: 'L’impression a échoué : {msg}',
    batchWaiting: 'en attente',
    batchWorking: 'conversion…',
    batchProgress: 'Fichier {n} sur {total}',
    convertedOne: '{n} fichier converti',
    convertedMany: '{n} fichiers convertis',
    batchDone: 'Terminé : {converted} sur {total}.',
    batchDoneWarned:
      'Terminé : {converted} sur {total}, dont {warned} avec un avertissement (voir la liste).',
    foundOne: '{n} fichier .pub trouvé',
    foundMany: '{n} fichiers .pub trouvés',
    batchFound: '{found} dans {src}.\nLes fichiers convertis iront dans : {out}',
    zipOut: 'un fichier ZIP, téléchargé par le navigateur',
    batchNone: 'Aucun fichier .pub dans ce dossier ni dans ses sous-dossiers.',
    batchStopped: 'Conversion arrêtée : {converted} sur {total}.',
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

  // "{n} …" in the singular form for 0 and 1, the plural one from 2 on, as French counts.
  function count(n, one, many) {
    return fmt(n > 1 ? many : one, { n: n });
  }

  // A number with one decimal and a decimal comma: 29,7.
  function decimal(x) {
    return x.toFixed(1).replace('.', ',');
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
    // What is no Publisher file at all, or an empty one, cannot be recovered: no offer to try.
    $('error-help').hidden = code === 'unsupported' || code === 'zero';
    const box = $('error');
    box.hidden = false;
    box.scrollIntoView({ block: 'start' });
  }

  function dismissError() {
    $('error').hidden = true;
    keepFocus(panelFocus());
  }

  // ---- Focus ----

  // Where the keyboard goes in the panel shown: the open document's name, the batch's control
  // under way, or the first home choice.
  function panelFocus() {
    if (!$('viewer').hidden) return $('doc-name');
    if (!$('batch').hidden) {
      const shown = ['batch-stop', 'batch-start', 'btn-batch-close'].map($).filter(function (el) {
        return !el.closest('[hidden]');
      });
      if (shown.length) return shown[0];
    }
    return $('b-open');
  }

  // Focus left on a control that is now hidden or disabled (or on nothing) goes to `el`, so that
  // the keyboard and screen readers never find themselves on the page's body.
  function keepFocus(el) {
    const at = document.activeElement;
    if (!at || at === document.body || at.disabled || at.closest('[hidden]')) el.focus();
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
    try {
      await openPending();
    } finally {
      // Nothing opened (the files are gone): the window says nothing more.
      if (!current && !openings) setBusy('');
      drawWindow();
    }
  }

  // A window opened on a file is drawn once it shows the file's reading (early.js).
  function drawWindow() {
    document.documentElement.classList.remove('fol-opening');
  }

  async function openPending() {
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
    const files = await (list ? describe(ids) : describing);
    if (!files.length) return;
    await openOne(files[0], 0);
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
    // The first file of the address is being read and converted since the window's first script.
    const early = !src.file && !guard && window.FolEarly ? FolEarly.take(src.id) : null;
    if (early) return early;
    let buffer;
    try {
      buffer = src.file ? await src.file.arrayBuffer() : await fetchFile(src.id, guard);
    } catch (e) {
      return { ok: false, error: 'read' };
    }
    if (guard) guard.progress();
    if (!buffer.byteLength) return { ok: false, error: 'zero' };
    return FolConvert.convert(buffer, guard ? guard.signal : undefined);
  }

  // The next frame, or a tenth of a second when the window draws none (stage.js).
  const nextFrame = FolStage.nextFrame;

  // Builds and lays out the pages of a drawing-operation list (stage.js, shared with the
  // converter pages). Pages for the reader (`onFirst` given or not) are sized by the viewer's
  // zoom; those of the batch's stage by the stage. The document's own fonts are looked up first:
  // the names that a bundled family draws instead are kept in `substitutions` for the document's
  // information.
  let substitutions = [];

  function renderInto(container, jsonText, onFirst) {
    return FolStage.renderInto(container, jsonText, {
      label: function (n, total) {
        return fmt(T.pageLabel, { n: n, total: total });
      },
      onFirst: onFirst,
      sized: container !== $('stage'),
      fonts: function (list) {
        substitutions = list;
      },
    });
  }

  // `since` is when the opening counts from: by default its start; for the file that the window
  // was opened on, the moment its address started loading (0, the page's time origin).
  async function openOne(src, since) {
    performance.mark('fol-open-start');
    const mine = ++openings;
    const stale = function () {
      return mine !== openings;
    };
    $('error').hidden = true;
    // An open document stays on screen, whole, until the new one is ready: an opening that fails
    // leaves it as it was, and it can still be saved and printed. A window opened on the file
    // shows the (empty) viewer at once, so that its toolbar is laid out while the file is read
    // and converted, not after.
    const onAddress = typeof since === 'number';
    if (!current) showPanel(onAddress ? 'viewer' : 'home');
    setBusy(fmt(T.reading, { name: src.name }));
    drawWindow();
    const started = onAddress ? since : performance.now();
    let firstShown = 0;

    const res = await readSource(src);
    performance.mark('fol-converted');
    if (stale()) return;
    if (!res.ok) {
      if (!current) showPanel('home');
      setBusy('');
      showError(src.name, res.error);
      return;
    }

    setBusy(T.rendering);
    // Over an open document the new pages are laid out off screen and take its place when done.
    const over = !!current;
    const target = over ? offStage() : $('pages');
    if (!over) {
      showPanel('viewer');
      if (window.FolViewer) FolViewer.clear();
      // Page 1 goes in at its own size and is laid out before the viewer sizes it at the zoom:
      // the pages stay hidden meanwhile, so that the browser draws a poster's large pictures
      // once, at the zoom, rather than first at their own size (drawing that held up the frames).
      target.style.visibility = 'hidden';
    }
    // In a window that shows nothing yet, the first page is shown as soon as it is laid out; the
    // opening time is taken when it has been painted.
    const onFirst = over
      ? null
      : async function (fig) {
          target.style.visibility = '';
          if (stale()) return;
          if (window.FolViewer) FolViewer.show([fig]);
          $('doc-name').textContent = src.name;
          await nextFrame();
          firstShown = performance.now();
          document.dispatchEvent(new CustomEvent('fol-first-page', { detail: { at: firstShown } }));
        };
    let svgs;
    let replaced;
    try {
      svgs = await renderInto(target, res.json, onFirst);
      replaced = substitutions;
    } catch (e) {
      console.error(e);
      if (over) target.remove();
      if (stale()) return;
      if (!over) {
        $('pages').textContent = '';
        showPanel('home');
      }
      setBusy('');
      showError(src.name, 'exception');
      return;
    } finally {
      if (!over) target.style.visibility = '';
    }
    if (over) {
      if (!stale()) {
        if (window.FolViewer) FolViewer.clear();
        $('pages').replaceChildren.apply($('pages'), Array.from(target.childNodes));
      }
      target.remove();
    }
    if (stale()) return;
    performance.mark('fol-laid-out');
    if (window.FolDocFonts) FolDocFonts.shownNow();
    if (window.FolViewer) {
      FolViewer.show($('pages').children);
      FolViewer.laidOut();
    }
    if (!firstShown) {
      await nextFrame();
      if (stale()) return;
      firstShown = performance.now();
      document.dispatchEvent(new CustomEvent('fol-first-page', { detail: { at: firstShown } }));
    }

    showPanel('viewer');
    current = { name: src.name, svgs: svgs, srcId: src.file ? '' : String(src.id || '') };
    $('doc-damaged').textContent = res.damaged ? FolStage.DAMAGED : '';
    $('doc-damaged').hidden = !res.damaged;
    const seconds = (firstShown - started) / 1000;
    $('doc-name').textContent = src.name;
    $('doc-name').title = src.name;
    $('doc-meta').textContent =
      count(svgs.length, T.pagesOne, T.pagesMany) +
      ' · ' +
      fmt(T.openedIn, { s: seconds < 0.1 ? T.openedQuick : decimal(seconds) }) +
      (replaced.length ? ' · ' + FolStage.substitutionText(replaced) : '');
    // The line is cut to the toolbar's width: the whole of it is its tooltip.
    $('doc-meta').title = $('doc-meta').textContent;
    document.title = src.name + ' — Folvan';
    if (window.FolMemory) FolMemory.opened(current.srcId);
    setBusy('');
    window.scrollTo(0, 0);
    keepFocus(panelFocus());
  }

  // A place off screen where the pages of a document are laid out while another one is shown.
  function offStage() {
    const el = document.createElement('div');
    el.className = 'off-stage';
    el.setAttribute('aria-hidden', 'true');
    document.body.appendChild(el);
    return el;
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

  // Every file chosen in the browser's picker gets its answer, an empty one too: the first opens
  // here, each other in a window of its own, as with the host's dialog.
  function onPickFiles() {
    const input = $('pick-files');
    const files = Array.from(input.files || []);
    input.value = '';
    if (!files.length || batchRunning) return;
    openOne({ file: files[0], name: files[0].name });
    handOver(files.slice(1));
  }

  // Browser files for other windows. A browser file has no host id, so the host opens a window on
  // its home screen ("new-window") for each; a window that starts without files of its own says so
  // on a channel that the windows of the browser share, and is given one file through it.
  const channel = window.BroadcastChannel ? new BroadcastChannel('folvan-files') : null;
  const handOut = [];

  function handOver(files) {
    if (!channel) return;
    files.forEach(function (f) {
      handOut.push(f);
      newWindow();
    });
  }

  function onChannel(e) {
    const msg = e.data || {};
    if (msg.ready && handOut.length) channel.postMessage({ to: msg.ready, file: handOut.shift() });
    else if (msg.to === WIN && msg.file && !batchRunning) openOne({ file: msg.file, name: msg.file.name });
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
    const others = dropped.filter(function (f) {
      return !/\.pub$/i.test(f.name);
    });
    if (!files.length && others.length && !batchRunning) {
      const names = others.map(function (f) {
        return '« ' + f.name + ' »';
      });
      setErr(fmt(others.length > 1 ? T.dropNotPubMany : T.dropNotPubOne, { names: names.join(', ') }));
      return;
    }
    openBrowserFiles(files, 'fichiers déposés');
  }

  function closeDoc() {
    current = null;
    if (window.FolMemory) FolMemory.refresh();
    if (window.FolViewer) FolViewer.clear();
    $('pages').textContent = '';
    // Nothing is shown any more: the pictures of the closed document need not be kept.
    if (window.FolRender) FolRender.releasePictures();
    if (window.FolExport && FolExport.releasePictures) FolExport.releasePictures();
    document.title = 'Folvan';
    showPanel('home');
    setBusy('');
    keepFocus(panelFocus());
  }

  // "Annuler" and "Terminer" of the batch panel: back to the open document, or the home panel.
  function closeBatch() {
    showPanel(current ? 'viewer' : 'home');
    setBusy('');
    keepFocus(panelFocus());
  }

  // Prints the open document through a PDF in an invisible frame, so that the browser's print
  // dialog shows exactly what the PDF export writes.
  async function printDoc() {
    if (!current) return;
    const doc = current;
    const before = document.activeElement;
    setBusy(T.preparingPrint);
    try {
      await loadExportLibraries();
      const blob = await FolExport.toPdf(doc.svgs, { title: baseName(doc.name) });
      const url = URL.createObjectURL(blob);
      const frame = document.createElement('iframe');
      frame.className = 'print-frame';
      frame.setAttribute('aria-hidden', 'true');
      frame.tabIndex = -1;
      frame.addEventListener('load', function () {
        const back = function () {
          focusBack(frame, before);
        };
        try {
          frame.contentWindow.addEventListener('afterprint', back);
          frame.contentWindow.focus();
          frame.contentWindow.print();
        } catch (e) {
          setErr(fmt(T.errPrint, { msg: errMessage(e) }));
        }
        // The print dialog has closed, printed or cancelled (or, where it is shown apart, its
        // "afterprint" comes later).
        back();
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
      setErr(fmt(T.errPrint, { msg: errMessage(e) }));
    }
  }

  // After printing, the keyboard is the window's again, where it was before: the print frame can
  // take it no more, so that Tab, Ctrl+S and Ctrl+W never reach the hidden PDF viewer.
  function focusBack(frame, before) {
    frame.inert = true;
    window.focus();
    const el = before && before !== document.body && document.contains(before) ? before : null;
    if (el && !el.closest('[hidden]') && !el.disabled) el.focus({ preventScroll: true });
    else panelFocus().focus({ preventScroll: true });
  }

  // ---- Saving and exporting ----

  // The writers' libraries (jsPDF, svg2pdf.js, JSZip), which the window does not evaluate while it
  // opens: loaded in their order the first time that an export, a print or a batch needs them,
  // after the writers' own code.
  let exportScripts = null;

  function loadExportLibraries() {
    if (!exportScripts) {
      exportScripts = loadLateScripts().then(function () {
        return loadInOrder(scriptsOf('#export-scripts'));
      });
      // A failed load is tried again by the next command.
      exportScripts.catch(function () {
        exportScripts = null;
      });
    }
    return exportScripts;
  }

  // The writers' own code (PDF, text and PowerPoint writers), which nothing before the first page
  // needs: loaded once it is shown, or by the first export.
  let lateScripts = null;

  function loadLateScripts() {
    if (!lateScripts) {
      lateScripts = loadInOrder(scriptsOf('template.late-scripts'));
      lateScripts.catch(function () {
        lateScripts = null;
      });
    }
    return lateScripts;
  }

  // The addresses of the scripts held in the templates that `selector` finds, in page order.
  function scriptsOf(selector) {
    return Array.from(document.querySelectorAll(selector)).flatMap(function (tpl) {
      return Array.from(tpl.content.querySelectorAll('script'), function (s) {
        return s.getAttribute('src');
      });
    });
  }

  function loadInOrder(srcs) {
    return srcs.reduce(function (p, src) {
      return p.then(function () {
        return loadScript(src);
      });
    }, Promise.resolve());
  }

  function loadScript(src) {
    const there = Array.from(document.scripts).some(function (s) {
      return s.getAttribute('src') === src;
    });
    if (there) return Promise.resolve();
    return new Promise(function (resolve, reject) {
      const el = document.createElement('script');
      el.src = src;
      el.onload = function () {
        resolve();
      };
      el.onerror = function () {
        reject(new Error('le programme n’a pas pu charger ' + src));
      };
      document.head.appendChild(el);
    });
  }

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

  // The open document with the pages that an export of this kind takes: PDF and PNG follow the
  // range chosen in the export menu; `numbers` are the pages' own numbers.
  function chosenPages(doc, kind) {
    const all = doc.svgs.map(function (s, i) {
      return i;
    });
    const pick =
      (kind === 'pdf' || kind === 'png') && window.FolViewer ? FolViewer.range(doc.svgs.length) : all;
    return {
      name: doc.name,
      srcId: doc.srcId,
      total: doc.svgs.length,
      svgs: pick.map(function (i) {
        return doc.svgs[i];
      }),
      numbers: pick.map(function (i) {
        return i + 1;
      }),
    };
  }

  async function exportAs(kind) {
    if (!current) return;
    // The document as it is now: opening another one meanwhile does not change what is saved.
    const doc = chosenPages(current, kind);
    const base = baseName(doc.name);
    const notes = [];
    setBusy(T.making[kind]);
    try {
      await loadExportLibraries();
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
    const numbers =
      doc.numbers ||
      svgs.map(function (s, i) {
        return i + 1;
      });
    const pageName = function (i) {
      return base + '-' + String(numbers[i]).padStart(2, '0') + '.png';
    };
    if (svgs.length === 1) {
      const name = (doc.total || 1) === 1 ? base + '.png' : pageName(0);
      return saveBlob(await FolExport.toPng(svgs[0], { dpi: dpi, page: numbers[0] }), name, doc.srcId);
    }
    const zip = new JSZip();
    for (let i = 0; i < svgs.length; i++) {
      setBusy(fmt(T.makingPngN, { n: i + 1, total: svgs.length }));
      zip.file(pageName(i), await FolExport.toPng(svgs[i], { dpi: dpi, page: numbers[i] }));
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
    $('error').hidden = true;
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
    keepFocus(panelFocus());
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
  // kind; resolves to its row's text and whether it carries a warning: the document was damaged
  // and read only in part, or the PDF lacks characters that no face can draw (the row then names
  // their pages, as the window does for a saved file). Throws what its row says. Every step checks the guard, so that a file given up meanwhile goes no further.
  // `early`, when given, is this file's reading begun ahead (readAhead); `onRead` is called once
  // the file has been read and converted, for the next file's reading to begin.
  async function convertFile(run, row, kinds, zip, guard, early, onRead) {
    if (row.entry.refused) throw rowError(String(row.entry.refused));
    let res = await (early ? early.take(guard) : readSource(row.entry, guard));
    guard.check();
    onRead();
    if (!res.ok) throw rowError(errorText(res.error));
    const notes = [];
    // A document read only in part is converted, with a warning.
    const damaged = Boolean(res.damaged);
    if (damaged) notes.push(FolStage.DAMAGED);
    const svgs = await renderInto($('stage'), res.json);
    res = null;
    guard.check();
    guard.progress();
    const title = baseName(row.entry.name);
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
      warned: damaged || !!missing,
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
    $('batch-src').textContent = fmt(T.batchFound, {
      found: count(run.files.length, T.foundOne, T.foundMany),
      src: run.source,
      out: run.out,
    });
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

  // The reading and conversion of a batch's next file, begun while the file before it is laid out
  // and written (the conversion worker has nothing to do then). The file's guard takes it over
  // when its turn comes: the guard's signal then breaks it off.
  function readAhead(row) {
    const control = new AbortController();
    const result = readSource(row.entry, { signal: control.signal, progress: noop });
    return {
      row: row,
      control: control,
      take: function (guard) {
        if (guard.signal.aborted) control.abort();
        guard.signal.addEventListener(
          'abort',
          function () {
            control.abort();
          },
          { once: true },
        );
        guard.progress();
        return result;
      },
    };
  }

  // Converts the prepared job file by file on the off-screen stage: each file's pages and pictures
  // are let go before the next one, so that memory stays level over long runs. A file that makes
  // no progress for BATCH_STALL_MS fails its row, and "Arrêter" gives the file under way up.
  async function runBatch() {
    if (!job || batchRunning) return;
    const run = job;
    const kinds = kindsOf($('batch-format').value);
    const stage = $('stage');
    let zip = null;
    const total = run.rows.length;
    let ok = 0;
    let failed = 0;
    let warned = 0;
    let ahead = null; // the next file's reading, begun early (readAhead)
    $('batch-setup').hidden = true;
    setRunning(true);
    keepFocus(panelFocus());
    try {
      await loadExportLibraries();
      if (!run.folder) zip = new JSZip();
      outputNames(run.rows, kinds);
      for (let i = 0; i < total && !stopRequested; i++) {
        const row = run.rows[i];
        $('batch-progress').textContent = fmt(T.batchProgress, { n: i + 1, total: total });
        setRow(row, 'working', T.batchWorking);
        followRow(row.li);
        const guard = fileGuard();
        fileUnderWay = guard;
        const early = ahead && ahead.row === row ? ahead : null;
        ahead = null;
        const next = run.rows[i + 1];
        const work = convertFile(run, row, kinds, zip, guard, early, function () {
          if (next && !next.entry.refused && !stopRequested && !guard.reason) ahead = readAhead(next);
        });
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
          // Pictures and the document's own fonts are kept for the pages of one document.
          FolStage.release();
        }
      }
      run.summary = fmt(stopRequested ? T.batchStopped : warned ? T.batchDoneWarned : T.batchDone, {
        converted: count(ok, T.convertedOne, T.convertedMany),
        total: total,
        warned: warned,
      });
      $('batch-progress').textContent = run.summary;
      if (zip && ok) await downloadZip(zip, run);
    } catch (e) {
      console.error(e);
      run.summary =
        $('batch-progress').textContent + ' ' + fmt(T.errExport, { msg: e && e.message ? e.message : e });
      $('batch-progress').textContent = run.summary;
    } finally {
      // A file read ahead of a stopped batch is not converted.
      if (ahead) ahead.control.abort();
      setRunning(false);
    }
    $('batch-rescue').hidden = !failed;
    $('batch-done').hidden = false;
    $('batch-reveal').hidden = !(ok && run.folder);
    keepFocus(panelFocus());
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
    const docKey = ['s', 'p', 'w'].concat(e.shiftKey ? ['e', 'g', 'x'] : []).indexOf(key) >= 0;
    // During a run these keys do nothing, and Ctrl+W does not close the window under it. The
    // document's commands act on the document shown: under the batch panel its pages are hidden
    // and cannot be measured, so there its keys do nothing either (nor the browser's own).
    if ((batchRunning && (docKey || key === 'o')) || (docKey && current && $('viewer').hidden)) {
      e.preventDefault();
      return;
    }
    if (key === 'o') cmdOpen();
    else if (e.shiftKey && key === 'e' && current) exportAs('pptx');
    else if (e.shiftKey && key === 'g' && current) exportAs('png');
    else if (e.shiftKey && key === 'x' && current) exportAs('txt');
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
    // The observer reports the first height at the first frame, without a layout forced now.
    if (window.ResizeObserver) new ResizeObserver(set).observe(header);
    else set();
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
    on('btn-close', closeDoc);
    on('batch-start', startBatch);
    $('batch-format').addEventListener('change', onFormatChange);
    on('batch-stop', stopBatch);
    on('batch-reveal', revealBatch);
    on('batch-cancel', closeBatch);
    on('btn-batch-close', closeBatch);
    on('error-close', dismissError);
    if (channel) channel.addEventListener('message', onChannel);
    trackHeaderHeight();
  }

  // ---- Start-up ----

  FolStage.setUp();
  document.addEventListener(
    'fol-first-page',
    function () {
      loadLateScripts().catch(noop);
    },
    { once: true },
  );
  startHeartbeat();
  installListeners();
  // The window was opened on files: it says so at once, while it asks the host about them.
  if (pendingOpen || pendingList) setBusy(T.opening);
  // A window that starts without files of its own may be one asked for to show a browser file.
  if (channel && !pendingOpen && !pendingList) channel.postMessage({ ready: WIN });
  // The files of the address are described while the host's state is asked for.
  const describing = pendingOpen ? describe(pendingOpen.split(',').filter(Boolean)) : null;
  if (describing) describing.catch(noop);
  // Settles once the host's state is known (or its failure shown), before the files of the
  // address are opened: what is done in the window from then on is not overtaken by start-up.
  const started = refreshState().then(
    function () {
      startPending().catch(function (e) {
        setErr(e.message);
      });
    },
    function (e) {
      drawWindow();
      setErr(e.message);
    },
  );
  try {
    FolConvert.start();
  } catch (e) {
    console.error(e);
  }

  window.FolvanDesktop = Object.freeze({
    started: started,
    openOne: openOne,
    prepareBatch: prepareBatch,
    loadExportLibraries: loadExportLibraries,
    runBatch: startBatch,
    get current() {
      return current;
    },
    get state() {
      return state;
    },
  });
})();
