// What the window remembers through the host, in its data folder: the recent documents of the
// home screen (the host keeps their paths and names, never their contents) and the window's size
// and place, which the next window opens with. Without a host that keeps them (the requests
// fail), the list stays hidden and nothing is said.
(function () {
  'use strict';

  const T = {
    clear: 'Effacer la liste',
  };

  function $(id) {
    return document.getElementById(id);
  }

  function post(path, rec, keepalive) {
    return fetch('/api/' + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(rec || {}),
      keepalive: !!keepalive,
    });
  }

  // The list as the host has it now: entries whose files have gone are left out by the host.
  async function refresh() {
    let files = [];
    try {
      const res = await fetch('/api/recent', { cache: 'no-store' });
      if (!res.ok) throw new Error('HTTP ' + res.status);
      const data = await res.json();
      files = data && Array.isArray(data.files) ? data.files : [];
    } catch (e) {
      files = [];
    }
    show(files);
  }

  function show(files) {
    const list = $('recent-list');
    list.textContent = '';
    files.forEach(function (f) {
      if (!f || typeof f.id !== 'string' || typeof f.name !== 'string') return;
      const li = document.createElement('li');
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'recent-item';
      b.textContent = f.name;
      b.addEventListener('click', function () {
        if (window.FolvanDesktop) FolvanDesktop.openOne({ id: f.id, name: f.name });
      });
      li.appendChild(b);
      list.appendChild(li);
    });
    $('recent').hidden = !list.children.length;
  }

  // A host file shown in the window goes to the top of the list.
  function opened(id) {
    if (id) post('recent-add', { id: id }).catch(function () {});
  }

  function clear() {
    post('recent-clear', {})
      .then(refresh)
      .catch(function () {});
    show([]);
    const first = document.getElementById('b-open');
    if (first) first.focus();
  }

  // ---- The window's size and place ----

  let last = '';

  // The window's outer bounds, kept inside the screen's free area.
  function bounds() {
    const s = window.screen || {};
    const left = Number(s.availLeft) || 0;
    const top = Number(s.availTop) || 0;
    const aw = Number(s.availWidth) || window.outerWidth;
    const ah = Number(s.availHeight) || window.outerHeight;
    const width = Math.min(window.outerWidth, aw);
    const height = Math.min(window.outerHeight, ah);
    const x = Math.min(Math.max(window.screenX, left), left + aw - width);
    const y = Math.min(Math.max(window.screenY, top), top + ah - height);
    return { x: Math.round(x), y: Math.round(y), width: Math.round(width), height: Math.round(height) };
  }

  function reportBounds(leaving) {
    const b = bounds();
    if (b.width < 480 || b.height < 360) return;
    const key = JSON.stringify(b);
    if (key === last) return;
    last = key;
    post('window-bounds', b, leaving).catch(function () {});
  }

  let resizeTimer = 0;
  function install() {
    $('recent-clear').textContent = T.clear;
    $('recent-clear').addEventListener('click', clear);
    window.addEventListener('resize', function () {
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(function () {
        reportBounds(false);
      }, 500);
    });
    // A move fires no event: the place is looked at now and then, and when the window goes.
    setInterval(function () {
      reportBounds(false);
    }, 5000);
    window.addEventListener('pagehide', function () {
      reportBounds(true);
    });
    refresh();
  }

  install();

  window.FolMemory = Object.freeze({ refresh: refresh, opened: opened });
})();
