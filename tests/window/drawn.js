'use strict';
// When the frame that shows a window's first page is on screen, its pictures drawn, read from the
// browser's own frame timing: a trace of the few categories that carry the frames, taken while
// the window opens, so that nothing runs in the window to watch it.
//
// The window's own figure ("fol-first-page") is taken in the animation frame after page 1 was
// made visible, before the browser has drawn the frame that shows it: that frame's pictures are
// still to be decoded and its tiles drawn on the raster threads, then the compositor activates
// the new tree, draws it and hands it to the display. In the trace, the compositor's
// PipelineReporter that carries that main frame's update (STATE_PRESENTED_ALL) ends when the
// display presented it. (The presentation time of an Element Timing entry on page 1's caption
// agrees with it within its 4 ms rounding, on every corpus document.)

//
// Tracing slows the opening it watches (by 10 to 50 ms at the median in runs one after the
// other, more for the largest documents), so it is taken only when asked for (BENCH_DRAWN=1),
// in a run of its own whose other figures are then slower too.

const CATEGORIES = ['disabled-by-default-devtools.timeline.frame', 'blink.user_timing'];
const TRACED = process.env.BENCH_DRAWN === '1';

async function startFrameTrace(browser) {
  if (TRACED) await browser.startTracing(undefined, { categories: CATEGORIES });
}

async function stopFrameTrace(browser) {
  if (!TRACED) return [];
  const trace = JSON.parse(await browser.stopTracing());
  return trace.traceEvents || trace;
}

// The window's time (ms since its time origin) at which the frame that page 1 first appeared in
// was presented, or NaN when the trace does not show it. `events`: the trace; `laidOut`: the
// window's time of its "fol-first-laid-out" mark, set just before page 1 is made visible.
function pageDrawn(events, laidOut) {
  const mark = events.find((e) => e.name === 'fol-first-laid-out' && e.cat.includes('blink.user_timing'));
  if (!mark) return NaN;
  const toWindow = (ts) => laidOut + (ts - mark.ts) / 1000;
  const all = events.filter((e) => e.pid === mark.pid).sort((a, b) => a.ts - b.ts);
  // Page 1 is in the main frame under way when it was made visible (the window's work then ran
  // in that frame's animation callbacks, before its paint and commit), else in the next one.
  const frames = all.filter((e) => e.name === 'BeginMainThreadFrame' && e.tid === mark.tid);
  const before = frames.filter((e) => e.ts <= mark.ts).pop();
  const after = frames.find((e) => e.ts > mark.ts);
  const commit = before && all.find((e) => e.name === 'Commit' && e.ph === 'b' && e.ts > before.ts);
  const under = commit && commit.ts > mark.ts && !(after && after.ts < commit.ts);
  const main = under ? before : after;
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
  return best ? toWindow(best.end) : NaN;
}

module.exports = { TRACED, startFrameTrace, stopFrameTrace, pageDrawn };
