// The viewer's reading tools: zoom, the page number and its navigation, the thumbnails, the search
// box and the export menu. The controller (desktop.js) calls `show` when a document's pages are in
// the window and `clear` when it closes; everything here works on the live pages of #pages.
(function () {
  'use strict';

  // Zoom steps, as a share of the actual size (96 px per inch).
  const STEPS = [0.25, 0.33, 0.5, 0.67, 0.75, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4];
  const MIN = STEPS[0];
  const MAX = STEPS[STEPS.length - 1];
  // The zoom is the window's: a document opened next, or a reload, keeps it.
  const KEY = 'folvan-zoom';

  const T = {
    pageTotal: 'sur {total}',
    thumb: 'Page {n}',
    findCount: '{n} sur {total}',
    findNone: 'Aucun résultat',
    percent: '{n} %',
  };

  function $(id) {
    return document.getElementById(id);
  }
  function fmt(text, rec) {
    return String(text).replace(/\{(\w+)\}/g, function (m, k) {
      return rec[k] === undefined ? '' : String(rec[k]);
    });
  }

  let sheets = [];
  let sizes = [];
  let currentPage = 0;
  let zoom = readZoom();

  function readZoom() {
    try {
      const z = JSON.parse(sessionStorage.getItem(KEY) || 'null');
      if (z && ['width', 'page', 'actual', 'custom'].indexOf(z.mode) >= 0) {
        return { mode: z.mode, scale: clamp(Number(z.scale) || 1) };
      }
    } catch (e) {
      /* no storage: the default */
    }
    return { mode: 'width', scale: 1 };
  }

  function keepZoom() {
    try {
      sessionStorage.setItem(KEY, JSON.stringify(zoom));
    } catch (e) {
      /* kept for this page only */
    }
  }

  function clamp(z) {
    return Math.min(MAX, Math.max(MIN, z));
  }

  function shown() {
    return !$('viewer').hidden && sheets.length > 0;
  }

  // ---- Zoom ----

  // Where the pages start under the header and the toolbar; the thumbnails and the scroll margin
  // of each page follow it.
  function viewTop() {
    const head = document.querySelector('.topbar');
    const bar = document.querySelector('#viewer .toolbar');
    return (head ? head.offsetHeight : 0) + (bar ? bar.offsetHeight : 0);
  }

  function trackViewTop() {
    const set = function () {
      document.documentElement.style.setProperty('--view-top', viewTop() + 'px');
    };
    // An observer reports its elements' first sizes at the first frame: setting the offset now
    // as well would lay the whole window out while its scripts are still loading.
    if (window.ResizeObserver) {
      const ro = new ResizeObserver(set);
      ro.observe(document.querySelector('.topbar'));
      ro.observe(document.querySelector('#viewer .toolbar'));
    } else {
      set();
    }
  }

  // The scale that a fit mode gives: the widest page across the page area, or also the tallest
  // in the window's height.
  function fitScale(mode) {
    const area = $('pages');
    const cs = getComputedStyle(area);
    const room = area.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
    const widest = Math.max.apply(null, sizes.map((s) => s.w).concat([1]));
    let z = room / widest;
    if (mode === 'page') {
      const tallest = Math.max.apply(null, sizes.map((s) => s.h).concat([1]));
      // Room for the caption under the page and the gaps around it.
      const high = window.innerHeight - viewTop() - 28 - 36;
      z = Math.min(z, high / tallest);
    }
    return clamp(z);
  }

  function scaleNow() {
    if (zoom.mode === 'actual') return 1;
    if (zoom.mode === 'width' || zoom.mode === 'page') return fitScale(zoom.mode);
    return zoom.scale;
  }

  // Sizes every paper at the zoom; the page under way stays where the reader was.
  function applyZoom(keepPlace) {
    const z = scaleNow();
    zoom.scale = z;
    const anchor = keepPlace && sheets[currentPage] ? placeOf(currentPage) : null;
    let wide = false;
    const area = $('pages');
    sheets.forEach(function (fig, i) {
      const paper = fig.firstElementChild;
      const w = Math.round(sizes[i].w * z);
      paper.style.width = w + 'px';
      paper.style.height = Math.round(sizes[i].h * z) + 'px';
      if (w > area.clientWidth - 48) wide = true;
    });
    area.classList.toggle('wide', wide);
    showZoom(z);
    if (anchor) restorePlace(currentPage, anchor);
  }

  function placeOf(i) {
    const r = sheets[i].getBoundingClientRect();
    return (viewTop() - r.top) / Math.max(1, r.height);
  }

  function restorePlace(i, share) {
    const r = sheets[i].getBoundingClientRect();
    window.scrollBy(0, r.top + share * r.height - viewTop());
  }

  function showZoom(z) {
    const select = $('zoom-select');
    const custom = select.querySelector('option[value=custom]');
    custom.textContent = fmt(T.percent, { n: Math.round(z * 100) });
    select.value = zoom.mode;
    $('btn-zoom-out').disabled = z <= MIN + 1e-3;
    $('btn-zoom-in').disabled = z >= MAX - 1e-3;
    // The select names the mode; its accessible name says the percentage as well.
    select.title = custom.textContent;
  }

  function setMode(mode) {
    zoom.mode = mode;
    keepZoom();
    if (shown()) applyZoom(true);
    else showZoom(zoom.scale);
  }

  function step(dir) {
    const z = scaleNow();
    let next = z;
    if (dir > 0) next = STEPS.find((s) => s > z + 1e-3) || MAX;
    else
      next =
        STEPS.slice()
          .reverse()
          .find((s) => s < z - 1e-3) || MIN;
    zoom = { mode: next === 1 ? 'actual' : 'custom', scale: next };
    keepZoom();
    if (shown()) applyZoom(true);
  }

  // Ctrl+wheel: one step per notch (touchpads send many small deltas, summed up).
  let wheelSum = 0;
  function onWheel(e) {
    if (!e.ctrlKey) return;
    e.preventDefault();
    if (!shown()) return;
    wheelSum += e.deltaY;
    if (Math.abs(wheelSum) < 40) return;
    step(wheelSum < 0 ? 1 : -1);
    wheelSum = 0;
  }

  // ---- Page number and navigation ----

  // The page at the top third of the window's page area.
  function pageAtView() {
    const line = viewTop() + (window.innerHeight - viewTop()) / 3;
    let lo = 0;
    let hi = sheets.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (sheets[mid].getBoundingClientRect().top <= line) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  function setCurrent(i) {
    if (i === currentPage && $('page-num').dataset.n === String(i + 1)) return;
    const old = thumbButton(currentPage);
    if (old) old.removeAttribute('aria-current');
    currentPage = i;
    if (document.activeElement !== $('page-num')) $('page-num').value = String(i + 1);
    $('page-num').dataset.n = String(i + 1);
    const b = thumbButton(i);
    if (b) {
      b.setAttribute('aria-current', 'page');
      if (!$('thumbs').hidden) b.scrollIntoView({ block: 'nearest' });
    }
  }

  let scrollQueued = false;
  function onScroll() {
    if (scrollQueued || !shown()) return;
    scrollQueued = true;
    requestAnimationFrame(function () {
      scrollQueued = false;
      if (shown()) setCurrent(pageAtView());
    });
  }

  function goTo(i) {
    if (!sheets.length) return;
    i = Math.max(0, Math.min(sheets.length - 1, i));
    const top = sheets[i].getBoundingClientRect().top + window.scrollY - viewTop() - 12;
    window.scrollTo(0, Math.max(0, top));
    setCurrent(i);
  }

  function onPageNum(e) {
    if (e.key === 'Enter') {
      e.preventDefault();
      const n = parseInt($('page-num').value, 10);
      if (Number.isFinite(n)) goTo(n - 1);
      $('page-num').value = String(currentPage + 1);
      $('page-num').select();
    } else if (e.key === 'Escape') {
      $('page-num').value = String(currentPage + 1);
    }
  }

  // ---- Thumbnails ----

  let thumbObserver = null;

  function thumbButton(i) {
    return $('thumb-list').children[i] ? $('thumb-list').children[i].firstElementChild : null;
  }

  function buildThumbs() {
    const list = $('thumb-list');
    list.textContent = '';
    if (thumbObserver) thumbObserver.disconnect();
    if ($('thumbs').hidden) return;
    thumbObserver = window.IntersectionObserver
      ? new IntersectionObserver(fillThumbs, { root: $('thumbs'), rootMargin: '300px 0px' })
      : null;
    sheets.forEach(function (fig, i) {
      const li = document.createElement('li');
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'thumb';
      b.dataset.page = String(i);
      const paper = document.createElement('div');
      paper.className = 'thumb-paper';
      paper.style.height = Math.round((120 * sizes[i].h) / sizes[i].w) + 'px';
      const label = document.createElement('span');
      label.textContent = fmt(T.thumb, { n: i + 1 });
      b.appendChild(paper);
      b.appendChild(label);
      if (i === currentPage) b.setAttribute('aria-current', 'page');
      li.appendChild(b);
      list.appendChild(li);
      if (thumbObserver) thumbObserver.observe(b);
      else fillThumb(b);
    });
  }

  function fillThumbs(entries) {
    entries.forEach(function (en) {
      if (en.isIntersecting) {
        fillThumb(en.target);
        thumbObserver.unobserve(en.target);
      }
    });
  }

  // A thumbnail is a copy of the live page, drawn small; screen readers hear its label only.
  function fillThumb(b) {
    const fig = sheets[Number(b.dataset.page)];
    const paper = b.firstElementChild;
    if (!fig || paper.firstChild) return;
    const svg = fig.querySelector('.paper > svg').cloneNode(true);
    svg.removeAttribute('role');
    svg.removeAttribute('aria-label');
    svg.setAttribute('aria-hidden', 'true');
    svg.querySelectorAll('a').forEach(function (a) {
      a.removeAttribute('href');
      a.setAttribute('tabindex', '-1');
    });
    paper.appendChild(svg);
  }

  function toggleThumbs() {
    const on = $('thumbs').hidden;
    $('thumbs').hidden = !on;
    document.body.classList.toggle('thumbs-on', on);
    $('btn-thumbs').setAttribute('aria-pressed', on ? 'true' : 'false');
    buildThumbs();
    if (shown()) applyZoom(true);
    const b = thumbButton(currentPage);
    if (on && b) b.scrollIntoView({ block: 'nearest' });
  }

  function onThumbClick(e) {
    const b = e.target.closest && e.target.closest('.thumb');
    if (b) goTo(Number(b.dataset.page));
  }

  // ---- Search ----

  // Text in matching form: letter case and accents set aside, the ligatures œ and æ spelt out,
  // typographic apostrophes and spaces as plain ones.
  function foldChar(ch) {
    let f = ch
      .normalize('NFD')
      .replace(/[\u0300-\u036f]/g, '')
      .toLowerCase();
    if (f === 'œ') f = 'oe';
    else if (f === 'æ') f = 'ae';
    else if (f === '’' || f === 'ʼ' || f === '‘') f = "'";
    else if (/\s/.test(f)) f = ' ';
    return f;
  }

  function fold(text) {
    let out = '';
    for (const ch of text) out += foldChar(ch);
    return out;
  }

  // Each page's text as one folded string, with where each folded character came from; a
  // paragraph ends with a line break, so that no match runs from one paragraph into the next.
  let index = null;

  function buildIndex() {
    index = sheets.map(function (fig) {
      const svg = fig.querySelector('.paper > svg');
      const nodes = [];
      const starts = [];
      let text = '';
      let lastBlock = null;
      const walk = document.createTreeWalker(svg, NodeFilter.SHOW_TEXT, {
        acceptNode: function (n) {
          return n.parentElement && n.parentElement.closest('foreignObject')
            ? NodeFilter.FILTER_ACCEPT
            : NodeFilter.FILTER_REJECT;
        },
      });
      for (let n = walk.nextNode(); n; n = walk.nextNode()) {
        const block = n.parentElement.closest('p, li, td, th, div');
        if (block !== lastBlock) {
          text += '\n';
          nodes.push(null);
          starts.push(0);
          lastBlock = block;
        }
        const s = n.data;
        for (let k = 0; k < s.length; ) {
          const cp = s.codePointAt(k);
          const len = cp > 0xffff ? 2 : 1;
          const f = foldChar(s.substr(k, len));
          for (let j = 0; j < f.length; j++) {
            nodes.push(n);
            starts.push(k);
          }
          text += f;
          k += len;
        }
      }
      return { text: text, nodes: nodes, starts: starts };
    });
  }

  let matches = [];
  let at = -1;

  function runSearch() {
    const needle = fold($('find-input').value).replace(/\s+/g, ' ').trim();
    matches = [];
    at = -1;
    if (needle && shown()) {
      if (!index) buildIndex();
      index.forEach(function (pg, p) {
        for (let i = pg.text.indexOf(needle); i >= 0; i = pg.text.indexOf(needle, i + needle.length)) {
          const r = rangeOf(pg, i, i + needle.length);
          if (r) matches.push({ page: p, range: r });
        }
      });
    }
    if (matches.length) {
      at = nearestMatch();
    }
    paint(false);
  }

  function rangeOf(pg, from, to) {
    const a = pg.nodes[from];
    const b = pg.nodes[to - 1];
    if (!a || !b) return null;
    const r = document.createRange();
    r.setStart(a, pg.starts[from]);
    const endStart = pg.starts[to - 1];
    const cp = b.data.codePointAt(endStart);
    r.setEnd(b, endStart + (cp > 0xffff ? 2 : 1));
    return r;
  }

  // The first match on the page shown or after it.
  function nearestMatch() {
    for (let i = 0; i < matches.length; i++) if (matches[i].page >= currentPage) return i;
    return 0;
  }

  function paint(scroll) {
    const count = $('find-count');
    if (!$('find-input').value.trim()) count.textContent = '';
    else if (!matches.length) count.textContent = T.findNone;
    else count.textContent = fmt(T.findCount, { n: at + 1, total: matches.length });
    $('find-prev').disabled = matches.length < 2;
    $('find-next').disabled = matches.length < 2;
    if (!window.CSS || !CSS.highlights || typeof Highlight !== 'function') return;
    if (!matches.length) {
      CSS.highlights.delete('fv-find');
      CSS.highlights.delete('fv-find-current');
      return;
    }
    const others = matches.filter((m, i) => i !== at).map((m) => m.range);
    CSS.highlights.set('fv-find', new Highlight(...others));
    CSS.highlights.set('fv-find-current', new Highlight(matches[at].range));
    if (scroll) showMatch(matches[at]);
  }

  function showMatch(m) {
    const r = m.range.getBoundingClientRect();
    const top = viewTop() + 40;
    const bottom = window.innerHeight - 40;
    if (r.height === 0 && r.width === 0) {
      goTo(m.page);
      return;
    }
    if (r.top < top || r.bottom > bottom) window.scrollBy(0, r.top - (top + (bottom - top) / 3));
    if (r.left < 0 || r.right > window.innerWidth) {
      $('pages').scrollLeft += r.left - window.innerWidth / 3;
    }
    setCurrent(m.page);
  }

  function findMove(dir) {
    if (!matches.length) return;
    at = (at + dir + matches.length) % matches.length;
    paint(true);
  }

  let searchTimer = 0;
  function onFindInput() {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(function () {
      runSearch();
      if (matches.length) paint(true);
    }, 120);
  }

  function onFindKey(e) {
    if (e.key === 'Enter') {
      e.preventDefault();
      clearTimeout(searchTimer);
      if (!matches.length || searchTimer) runSearch();
      findMove(e.shiftKey ? -1 : 1);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closeFind();
    }
  }

  function openFind() {
    if (!shown()) return;
    $('find-bar').hidden = false;
    $('btn-find').setAttribute('aria-expanded', 'true');
    $('find-input').focus();
    $('find-input').select();
  }

  function closeFind() {
    $('find-bar').hidden = true;
    $('btn-find').setAttribute('aria-expanded', 'false');
    matches = [];
    at = -1;
    $('find-input').value = '';
    paint(false);
    $('btn-find').focus();
  }

  // ---- Export menu ----

  function menuOpen() {
    return !$('save-menu').hidden;
  }

  function toggleMenu(open) {
    const on = open === undefined ? !menuOpen() : open;
    $('save-menu').hidden = !on;
    $('btn-more').setAttribute('aria-expanded', on ? 'true' : 'false');
    if (on) $('btn-pptx').focus();
  }

  function onMenuKey(e) {
    if (e.key === 'Escape' && menuOpen()) {
      e.preventDefault();
      toggleMenu(false);
      $('btn-more').focus();
    }
  }

  function onDocClick(e) {
    if (menuOpen() && !e.target.closest('.save-more')) toggleMenu(false);
  }

  // The pages that an export of PDF or PNG takes, as indices: all, or those of the range chosen.
  function range(total) {
    const all = Array.from({ length: total }, (v, i) => i);
    if (!$('range-some').checked) return all;
    let from = parseInt($('range-from').value, 10) || 1;
    let to = parseInt($('range-to').value, 10) || total;
    from = Math.max(1, Math.min(total, from));
    to = Math.max(from, Math.min(total, to));
    return all.slice(from - 1, to);
  }

  // ---- Keyboard ----

  function typing(el) {
    return el && (el.isContentEditable || /^(input|select|textarea)$/i.test(el.tagName));
  }

  function onKeyDown(e) {
    if (document.querySelector('dialog[open]')) return;
    const key = e.key;
    if (key === 'F3' || (e.ctrlKey && !e.altKey && (key === 'f' || key === 'F'))) {
      if (!shown()) return;
      e.preventDefault();
      if (key === 'F3' && !$('find-bar').hidden && $('find-input').value) {
        if (!matches.length) runSearch();
        findMove(e.shiftKey ? -1 : 1);
      } else openFind();
      return;
    }
    if (e.ctrlKey && !e.altKey && !e.shiftKey && (key === 'g' || key === 'G')) {
      if (!shown()) return;
      e.preventDefault();
      $('page-num').focus();
      $('page-num').select();
      return;
    }
    if (e.ctrlKey && !e.altKey && ['+', '=', '-', '_', '0', '1', '9'].indexOf(key) >= 0) {
      e.preventDefault();
      if (!shown()) return;
      if (key === '+' || key === '=') step(1);
      else if (key === '-' || key === '_') step(-1);
      else setMode(key === '0' ? 'width' : key === '9' ? 'page' : 'actual');
      return;
    }
    if (e.ctrlKey || e.altKey || e.metaKey || !shown() || typing(document.activeElement)) return;
    if (key === 'PageDown') goTo(currentPage + 1);
    else if (key === 'PageUp') goTo(currentPage - 1);
    else if (key === 'Home') goTo(0);
    else if (key === 'End') goTo(sheets.length - 1);
    else return;
    e.preventDefault();
  }

  // ---- The document ----

  // The pages of the document now shown: `figs` are their figures in #pages, each holding its
  // paper and SVG, whose width and height attributes are its size at 96 px per inch.
  function show(figs) {
    sheets = Array.from(figs);
    sizes = sheets.map(function (fig) {
      const svg = fig.querySelector('.paper > svg');
      return {
        w: Number(svg.getAttribute('width')) || 816,
        h: Number(svg.getAttribute('height')) || 1056,
      };
    });
    index = null;
    currentPage = 0;
    $('page-total').textContent = fmt(T.pageTotal, { total: sheets.length });
    $('page-num').value = '1';
    $('range-from').max = $('range-to').max = String(sheets.length);
    $('range-from').value = '1';
    $('range-to').value = String(sheets.length);
    applyZoom(false);
    buildThumbs();
    setCurrent(0);
    if (!$('find-bar').hidden && $('find-input').value) runSearch();
  }

  // More pages of the same document, once the first were shown before the rest.
  function grow(figs) {
    show(figs);
  }

  // The layout pass has moved text from frame to frame: the search reads the pages anew.
  function laidOut() {
    index = null;
    if (!$('find-bar').hidden && $('find-input').value) runSearch();
  }

  function clear() {
    sheets = [];
    sizes = [];
    index = null;
    matches = [];
    $('thumb-list').textContent = '';
    if (!$('find-bar').hidden) {
      $('find-bar').hidden = true;
      $('btn-find').setAttribute('aria-expanded', 'false');
      $('find-input').value = '';
    }
    paint(false);
    toggleMenu(false);
  }

  function install() {
    trackViewTop();
    showZoom(zoom.scale);
    window.addEventListener('wheel', onWheel, { passive: false });
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('scroll', onScroll, { passive: true });
    window.addEventListener('resize', function () {
      if (shown() && (zoom.mode === 'width' || zoom.mode === 'page')) applyZoom(true);
    });
    $('zoom-select').addEventListener('change', function () {
      setMode($('zoom-select').value === 'custom' ? 'custom' : $('zoom-select').value);
    });
    $('btn-zoom-in').addEventListener('click', function () {
      step(1);
    });
    $('btn-zoom-out').addEventListener('click', function () {
      step(-1);
    });
    $('page-num').addEventListener('keydown', onPageNum);
    $('page-num').addEventListener('blur', function () {
      $('page-num').value = String(currentPage + 1);
    });
    $('btn-thumbs').addEventListener('click', toggleThumbs);
    $('thumb-list').addEventListener('click', onThumbClick);
    $('btn-find').addEventListener('click', function () {
      if ($('find-bar').hidden) openFind();
      else closeFind();
    });
    $('find-input').addEventListener('input', onFindInput);
    $('find-input').addEventListener('keydown', onFindKey);
    $('find-next').addEventListener('click', function () {
      findMove(1);
    });
    $('find-prev').addEventListener('click', function () {
      findMove(-1);
    });
    $('find-close').addEventListener('click', closeFind);
    $('btn-more').addEventListener('click', function () {
      toggleMenu();
    });
    $('save-menu').addEventListener('keydown', onMenuKey);
    $('btn-more').addEventListener('keydown', onMenuKey);
    ['btn-pptx', 'btn-png', 'btn-txt'].forEach(function (id) {
      $(id).addEventListener('click', function () {
        toggleMenu(false);
        $('btn-more').focus();
      });
    });
    ['range-from', 'range-to'].forEach(function (id) {
      $(id).addEventListener('input', function () {
        $('range-some').checked = true;
      });
    });
    document.addEventListener('click', onDocClick);
  }

  install();

  window.FolViewer = Object.freeze({
    show: show,
    grow: grow,
    laidOut: laidOut,
    clear: clear,
    range: range,
    goTo: goTo,
    get page() {
      return currentPage;
    },
    get zoom() {
      return { mode: zoom.mode, scale: zoom.scale };
    },
  });
})();
