'use strict';
// When the frame that shows a window's first page is on screen, its pictures drawn, read from the
// browser's own frame timing: a trace of the few categories that carry the frames, taken while
// the window opens, so that nothing runs in the window to watch it.
//
// The window's own figure ("fol-first-page") is taken in the animation frame that will show
// page 1, before the browser has drawn it: that frame's pictures are still to be decoded and its
// tiles drawn on the raster threads, then the compositor activates the new tree, draws it and
// hands it to the display. In the trace, that main frame is the window's last
// BeginMainThreadFrame before the figure, and the compositor's PipelineReporter that carries its
// update (STATE_PRESENTED_ALL) ends when the display presented it.

const CATEGORIES = ['disabled-by-default-devtools.timeline.frame', 'blink.user_timing'];

async function startFrameTrace(browser) {
  await browser.startTracing(undefined, { categories: CATEGORIES });
}

async function stopFrameTrace(browser) {
  const trace = JSON.parse(await browser.stopTracing());
  return trace.traceEvents || trace;
}

// The window's time (ms since its time origin) at which the frame that page 1 first appeared in
// was presented, or NaN when the trace does not show it. `events`: the trace; `mark`: the name
// and the window's time of one of its performance marks (to set the trace's clock to the
// window's); `shown`: the window's time of its "fol-first-page".
function pageDrawn(events, [markName, markAt], shown) {
  const mark = events.find((e) => e.name === markName && e.cat.includes('blink.user_timing'));
  if (!mark) return NaN;
  const toWindow = (ts) => markAt + (ts - mark.ts) / 1000;
  const all = events.filter((e) => e.pid === mark.pid).sort((a, b) => a.ts - b.ts);
  const byTime = all.filter((e) => toWindow(e.ts) >= markAt);
  const begun = byTime.filter(
    (e) => e.name === 'BeginMainThreadFrame' && e.tid === mark.tid && toWindow(e.ts) <= shown,
  );
  const main = begun[begun.length - 1];
  if (!main) return NaN;
  // The compositor asked for that main frame at one of its BeginFrames before it (the main
  // thread may have been busy for a few): of the reporters that carry a main thread's update,
  // that of the latest sequence asked for by then is this frame's, and ends when the display
  // presented it.
  const tree = main.args.layerTreeId;
  let best = null;
  // A reporter's end pairs with the earliest open begin of the same id.
  const open = new Map();
  for (const e of all) {
    if (e.name !== 'PipelineReporter') continue;
    const id = e.id2 ? e.id2.local || e.id2.global : e.id;
    if (e.ph === 'b') {
      if (!open.has(id)) open.set(id, []);
      open.get(id).push(e);
    } else if (e.ph === 'e') {
      const begin = (open.get(id) || []).shift();
      const r = begin && begin.args.frame_reporter;
      if (
        r &&
        r.layer_tree_host_id === tree &&
        r.state === 'STATE_PRESENTED_ALL' &&
        begin.ts <= main.ts &&
        (!best || r.frame_sequence > best.sequence)
      )
        best = { sequence: r.frame_sequence, end: e.ts };
    }
  }
  return best && toWindow(best.end) >= shown ? toWindow(best.end) : NaN;
}

module.exports = { startFrameTrace, stopFrameTrace, pageDrawn };
