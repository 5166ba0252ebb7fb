/* The page builder's live layout pass (part of FolRender): once the pages built by render.js are in
 * the window and laid out by the browser, it flows linked stories from frame to frame at the first
 * word that does not fit, and shrinks the text of overflowing single frames. A long pass gives the
 * window back to the event loop now and then, so that the window stays responsive meanwhile.
 *
 * Needs, loaded before it: render.js (FolRender). */
(function (global) {
  'use strict';

  const FolRender = global.FolRender;
  const { r } = FolRender;

  function px(v) {
    const n = parseFloat(v);
    return isNaN(n) ? 0 : n;
  }

  // Bottom of the text area of a content element's outer box, in client coordinates.
  function frameLimit(content) {
    const outer = content.parentElement;
    const rect = outer.getBoundingClientRect();
    const h = px(outer.style.height);
    const scale = h > 0 ? rect.height / h : 1;
    return rect.bottom - px(outer.style.paddingBottom) * scale;
  }

  // Right edge of the text area, for frames set in columns: text that does not fit there goes on
  // in further columns to the right of the box rather than below it.
  function frameRight(content) {
    if (!content.style.columnCount) return Infinity;
    const outer = content.parentElement;
    const rect = outer.getBoundingClientRect();
    const w = px(outer.style.width);
    const scale = w > 0 ? rect.width / w : 1;
    return rect.right - px(outer.style.paddingRight) * scale;
  }

  // Whether the last client rectangle of a range lies beyond the limits (none counts as inside).
  function pastLimit(rects, bottom, right) {
    if (!rects.length) return false;
    const last = rects[rects.length - 1];
    return last.bottom > bottom || last.left >= right;
  }

  // Where the text that does not fit above limitBottom (or left of limitRight) begins:
  // {node, offset} or null.
  function cutPoint(content, limitBottom, limitRight) {
    const doc = content.ownerDocument;
    const walker = doc.createTreeWalker(content, 4 /* NodeFilter.SHOW_TEXT */);
    const range = doc.createRange();
    const lim = limitBottom + 0.5;
    const right = limitRight === undefined ? Infinity : limitRight - 0.5;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const len = node.data.length;
      if (!len) continue;
      range.selectNodeContents(node);
      if (!pastLimit(range.getClientRects(), lim, right)) continue;
      let lo = 0;
      let hi = len - 1;
      let ans = len - 1;
      while (lo <= hi) {
        const mid = (lo + hi) >> 1;
        range.setStart(node, mid);
        range.setEnd(node, mid + 1);
        if (pastLimit(range.getClientRects(), lim, right)) {
          ans = mid;
          hi = mid - 1;
        } else {
          lo = mid + 1;
        }
      }
      while (ans > 0 && !/\s/.test(node.data[ans - 1])) ans--;
      return { node, offset: ans };
    }
    return null;
  }

  function wrapFloats(content) {
    return Array.from(content.children).filter((c) => c.classList.contains('fol-wrap'));
  }

  // Reading order of boxes on a page ({x, y, w, h}, page units): column by column from left to
  // right, each from top to bottom. The boxes are cut where a vertical strip of the page is free
  // of them (columns), else where a horizontal strip is (bands, such as a masthead above the
  // columns), and each part is ordered the same way; boxes that no strip parts go by their tops.
  // Bands that lie one under the other and are each set in columns are read together, so that a
  // column runs on past the gaps between the stories of a row. Boxes that overlap by less than
  // SLACK are taken as side by side. Answers the indices of the boxes in that order.
  const SLACK = 2;

  function stripCut(items, lo, hi) {
    const sorted = items.slice().sort((a, b) => lo(a) - lo(b));
    const parts = [];
    let end = -Infinity;
    for (const it of sorted) {
      if (!parts.length || lo(it) > end - SLACK) parts.push([]);
      parts[parts.length - 1].push(it);
      end = Math.max(end, hi(it));
    }
    return parts;
  }

  function readingOrder(boxes) {
    const order = (items) => {
      if (items.length < 2) return items;
      const cols = stripCut(
        items,
        (b) => b.x,
        (b) => b.x + b.w,
      );
      if (cols.length > 1) return cols.flatMap(order);
      const rows = stripCut(
        items,
        (b) => b.y,
        (b) => b.y + b.h,
      );
      if (rows.length > 1) {
        const groups = [];
        for (const row of rows) {
          const set =
            stripCut(
              row,
              (b) => b.x,
              (b) => b.x + b.w,
            ).length > 1;
          const last = groups[groups.length - 1];
          if (set && last && last.set) last.items.push(...row);
          else groups.push({ set, items: row.slice() });
        }
        // Bands whose columns do not line up are read one after the other.
        if (groups.length === 1) return rows.flatMap(order);
        return groups.flatMap((g) => order(g.items));
      }
      return items.slice().sort((a, b) => a.y - b.y || a.x - b.x);
    };
    const items = boxes.map((b, i) => ({
      i,
      x: Number.isFinite(b.x) ? b.x : 0,
      y: Number.isFinite(b.y) ? b.y : 0,
      w: Number.isFinite(b.w) ? Math.max(0, b.w) : 0,
      h: Number.isFinite(b.h) ? Math.max(0, b.h) : 0,
    }));
    return order(items).map((b) => b.i);
  }

  // The box of a text frame's content element on its page: its foreignObject's place.
  function frameBox(content) {
    const fo = content.closest('foreignObject');
    const n = (a) => parseFloat(fo && fo.getAttribute(a));
    return { x: n('x'), y: n('y'), w: n('width'), h: n('height') };
  }

  // Flows every chain's story through its frames (each chain's members in reading order), one
  // frame of every chain per round: all the cut points of a round are read, then all the text
  // is moved, so that the browser lays the pages out once per round rather than once per frame.
  // Chains do not affect each other's layout. Answers false when the pages left the document
  // meanwhile (`pause`).
  async function flowChains(chains, pause) {
    let open = chains.map((members) => ({
      members,
      k: 0,
      saved: members.map((m) => m.parentElement.style.justifyContent),
    }));
    while (open.length) {
      for (const c of open) c.members[c.k].parentElement.style.justifyContent = 'flex-start';
      const cuts = open.map((c) => {
        const cur = c.members[c.k];
        return cutPoint(cur, frameLimit(cur), frameRight(cur));
      });
      open.forEach((c, i) => {
        c.done = !moveRest(c, cuts[i]);
        c.k++;
      });
      open = open.filter((c) => !c.done && c.k < c.members.length - 1);
      if (!(await pause())) return false;
    }
    return true;
  }

  // Moves the text after a chain's cut in its frame k into frame k + 1; answers false when the
  // story ended in frame k (no cut): the frames after it are emptied, or, when the whole story
  // fits the first frame, the chain is undone.
  function moveRest(c, cut) {
    const { members, k } = c;
    const cur = members[k];
    const next = members[k + 1];
    if (!cut) {
      if (k === 0) {
        members.forEach((m, i) => {
          m.removeAttribute('data-chain');
          m.parentElement.style.justifyContent = c.saved[i];
        });
      } else {
        for (let j = k + 1; j < members.length; j++) members[j].replaceChildren();
      }
      return false;
    }
    const range = cur.ownerDocument.createRange();
    range.setStart(cut.node, cut.offset);
    range.setEnd(cur, cur.childNodes.length);
    const moved = range.extractContents();
    moved.querySelectorAll('.fol-wrap').forEach((el) => el.remove());
    next.replaceChildren(...wrapFloats(next), moved);
    const first = Array.from(next.children).find((c) => c.tagName.toLowerCase() === 'p');
    if (first) first.style.textIndent = '0';
    return true;
  }

  function setZoom(content, z, floats) {
    if (z >= 1) content.style.removeProperty('zoom');
    else content.style.zoom = z.toFixed(2);
    for (const f of floats) {
      f.el.style.width = f.w / z + 'px';
      f.el.style.height = f.h / z + 'px';
    }
  }

  // Whether the text is taller than the box's text area (zoom included). What counts is the text
  // down to the end of its last paragraph that shows something: empty paragraphs at the end of a
  // frame (each a line of its mark's size) take no room that the reader sees.
  function tallerThanBox(content) {
    const outer = content.parentElement;
    const cs = getComputedStyle(outer);
    const avail = outer.clientHeight - px(cs.paddingTop) - px(cs.paddingBottom);
    const kids = Array.from(content.children).filter((c) => !c.classList.contains('fol-wrap'));
    let last = kids.length - 1;
    while (last >= 0 && !/\S/.test(kids[last].textContent)) last--;
    if (last < 0) return false;
    if (last === kids.length - 1) {
      // offsetHeight is in the content's own units, before its zoom.
      return content.offsetHeight * (px(content.style.zoom) || 1) > avail + 1;
    }
    const scale = outer.offsetHeight > 0 ? outer.getBoundingClientRect().height / outer.offsetHeight : 1;
    const used =
      (kids[last].getBoundingClientRect().bottom - content.getBoundingClientRect().top) / (scale || 1);
    return used > avail + 1;
  }

  // Which frames overflow: too tall, or holding a word wider than the frame once words may no
  // longer be split. Frames do not affect each other's layout, so all are measured together: the
  // reads first, then one change of every frame for the word test, so that the browser lays the
  // pages out twice in all rather than twice per frame.
  function overflowing(list) {
    const tall = list.map(tallerThanBox);
    for (const el of list) el.style.overflowWrap = 'normal';
    const res = list.map((el, i) => tall[i] || el.scrollWidth > el.clientWidth + 1);
    for (const el of list) el.style.removeProperty('overflow-wrap');
    return res;
  }

  // The zooms tried on an overflowing frame, from the largest: 0.98, 0.96, ... 0.72.
  const ZOOMS = Array.from({ length: 14 }, (_, i) => Math.round((0.98 - 0.02 * i) * 100) / 100);

  // Gives every overflowing frame the largest of ZOOMS at which its text fits; a frame that still
  // overflows at 0.72 goes back to full size and is clipped. Text only gets smaller as the zoom
  // goes down, so the smallest zoom is tried first (a frame that overflows even there is put back
  // at once) and the others by bisection: four rounds of measurements instead of up to fourteen.
  // All frames are measured together in each round; between rounds the pass may pause, and it
  // stops when the pages have left the window meanwhile (`pause` answers false then).
  async function shrinkFrames(list, pause) {
    const over = overflowing(list);
    if (!(await pause())) return;
    let active = list
      .filter((_, i) => over[i])
      .map((el) => ({
        el,
        lo: 0,
        hi: ZOOMS.length - 1,
        mid: 0,
        floats: wrapFloats(el).map((f) => ({ el: f, w: px(f.style.width), h: px(f.style.height) })),
      }));
    for (const a of active) setZoom(a.el, ZOOMS[a.hi], a.floats);
    const hopeless = overflowing(active.map((a) => a.el));
    if (!(await pause())) return;
    active = active.filter((a, i) => {
      if (hopeless[i]) setZoom(a.el, 1, a.floats);
      return !hopeless[i];
    });
    let open = active.filter((a) => a.lo < a.hi);
    while (open.length) {
      for (const a of open) {
        a.mid = (a.lo + a.hi) >> 1;
        setZoom(a.el, ZOOMS[a.mid], a.floats);
      }
      const still = overflowing(open.map((a) => a.el));
      if (!(await pause())) return;
      open.forEach((a, i) => {
        if (still[i]) a.lo = a.mid + 1;
        else a.hi = a.mid;
      });
      open = open.filter((a) => a.lo < a.hi);
    }
    for (const a of active) setZoom(a.el, ZOOMS[a.hi], a.floats);
  }

  // A horizontally scaled span is drawn narrower (or wider) than the room that the line keeps for
  // it, since a transform does not change the layout: its right margin gives the difference back,
  // so that the text after it follows on without a gap.
  function fitScaledSpans(root) {
    const spans = Array.from(root.querySelectorAll('.fol-tf span[style*="scaleX("]'));
    const widths = spans.map((el) => el.offsetWidth);
    spans.forEach((el, i) => {
      const m = /scaleX\(([0-9.]+)\)/.exec(el.style.transform);
      const k = m ? parseFloat(m[1]) : 1;
      if (k > 0 && k !== 1) el.style.marginRight = r((k - 1) * widths[i]) + 'px';
    });
  }

  // WordArt lines (render.js sets each at its share of its frame's height, on one line) are
  // stretched across the frame's width: scaled horizontally from their natural width, which is
  // read for all of them first, so that the pages are laid out once.
  function fitWordArt(root) {
    const lines = [];
    for (const content of root.querySelectorAll('.fol-tf[data-wordart]')) {
      const outer = content.parentElement;
      const width = px(outer.style.width) - px(outer.style.paddingLeft) - px(outer.style.paddingRight);
      for (const p of content.children) if (p.localName === 'p') lines.push({ p, width });
    }
    for (const l of lines) l.p.style.width = 'max-content';
    const natural = lines.map((l) => l.p.offsetWidth);
    lines.forEach((l, i) => {
      if (!(natural[i] > 0) || !(l.width > 0)) return;
      l.p.style.transformOrigin = '0 0';
      l.p.style.transform = 'scaleX(' + (l.width / natural[i]).toFixed(4) + ')';
    });
  }

  // Tabs of paragraphs with tab stops (data-tabs, points from the left edge of the text area,
  // set by render.js): each tab (span "fol-tab") becomes an inline block that reaches the first
  // stop beyond where it starts; a tab past the last stop keeps the frame's default tab width.
  // Tabs are sized in order, each measured after those before it in its paragraph. A turned
  // frame is measured unturned: the client boxes of turned text are not along its lines.
  function setTabStops(root) {
    for (const p of root.querySelectorAll('.fol-tf p[data-tabs]')) {
      const tabs = p.querySelectorAll('.fol-tab');
      if (!tabs.length || !p.offsetWidth) continue;
      const turned = p.closest('foreignObject[transform]');
      const turn = turned && turned.getAttribute('transform');
      if (turned) turned.removeAttribute('transform');
      sizeTabs(p, tabs);
      if (turned) turned.setAttribute('transform', turn);
    }
  }

  function sizeTabs(p, tabs) {
    const stops = p
      .getAttribute('data-tabs')
      .split(' ')
      .map(Number)
      .filter((v) => isFinite(v));
    for (const tab of tabs) {
      tab.style.removeProperty('display');
      tab.style.removeProperty('width');
    }
    for (const tab of tabs) {
      const pr = p.getBoundingClientRect();
      // Client pixels per pixel of the paragraph's own units (page zoom and shrink included).
      const k = pr.width / p.offsetWidth;
      const origin = pr.left - px(p.style.marginLeft) * k;
      tab.style.display = 'inline-block';
      tab.style.width = '0px';
      const x = (tab.getBoundingClientRect().left - origin) / k;
      const stop = stops.find((v) => v > x + 0.5);
      if (stop === undefined) {
        tab.style.removeProperty('display');
        tab.style.removeProperty('width');
      } else {
        tab.style.width = r(stop - x) + 'px';
      }
    }
  }

  // How long the pass may hold the window before it lets the event loop run (input, painting,
  // timers such as the heartbeat to the host): a short pass never pauses, so pages that lay out
  // quickly are never shown half done.
  const SLICE_MS = 40;

  // The next turn of the event loop. A message posted to itself, unlike a timer, is not slowed
  // down by the browser while the window is hidden, and timers already due run before it.
  function nextTurn() {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }

  // The pass's pause: lets the event loop run once the pass has held the window for SLICE_MS,
  // and answers whether the pages are still in the document (another document may have replaced
  // them meanwhile: the pass then stops).
  function pauser(roots) {
    const first = roots[0].querySelector('.fol-tf') || roots[0];
    let since = performance.now();
    return async () => {
      if (performance.now() - since >= SLICE_MS) {
        await nextTurn();
        since = performance.now();
      }
      return first.isConnected;
    };
  }

  // Flows the linked frames of every page under root (an element, or a list of them laid out in
  // one pass: their frames are measured together), then shrinks overflowing single frames.
  // Resolves once done, or once the pages have left the document.
  async function layout(root) {
    const roots = Array.isArray(root) ? root : [root];
    if (!roots.length) return;
    const all = (selector) => roots.flatMap((el) => Array.from(el.querySelectorAll(selector)));
    const pause = pauser(roots);
    roots.forEach(fitScaledSpans);
    roots.forEach(fitWordArt);
    if (!(await pause())) return;
    const groups = new Map();
    for (const el of all('.fol-tf[data-chain]')) {
      const id = el.getAttribute('data-chain');
      if (!groups.has(id)) groups.set(id, []);
      groups.get(id).push(el);
    }
    // The last frame of each chain is shrunk like a single frame when the rest of the story
    // overflows it: a story that Publisher fitted runs longer in the document fonts.
    const chains = [];
    for (const members of groups.values()) {
      if (members.length < 2) {
        members[0].removeAttribute('data-chain');
        continue;
      }
      // The file does not say in which order a story runs through its frames (libmspub repeats
      // the story in each, in drawing order): it is read in their reading order on the page.
      chains.push(readingOrder(members.map(frameBox)).map((i) => members[i]));
    }
    if (!(await flowChains(chains, pause))) return;
    const lasts = chains.map((c) => c[c.length - 1]).filter((last) => last.hasAttribute('data-chain'));
    roots.forEach(setTabStops);
    if (!(await pause())) return;
    // WordArt is fitted to its box already.
    await shrinkFrames(all('.fol-tf:not([data-chain]):not([data-wordart])').concat(lasts), pause);
  }

  Object.assign(FolRender, { layout, frameLimit, cutPoint, readingOrder });
})(typeof globalThis !== 'undefined' ? globalThis : this);
