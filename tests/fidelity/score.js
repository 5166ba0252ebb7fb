'use strict';
// The two fidelity scores of a page against a reference rendering of it, as pure functions:
// how much of the ink agrees (images), and how many of the reference's words are where the
// reference has them (word boxes of pdftotext -bbox).

// A pixel is ink when some channel is more than INK_LEVEL below white: the paper is white, and the
// faint fringes that anti-aliasing leaves around strokes are not ink.
const INK_LEVEL = 32;
// Two colours agree when no channel differs by more than COLOUR_TOLERANCE (of 255): room for two
// rasterisers' anti-aliasing and colour handling, not for a different colour.
const COLOUR_TOLERANCE = 48;

const isInk = (d, i) => Math.min(d[i], d[i + 1], d[i + 2]) < 255 - INK_LEVEL;

// The image smoothed by a 3 x 3 box blur: thin strokes and glyph edges, which two rasterisers
// cover differently (one draws a hairline black and whole, the other grey over two pixels), come
// out alike.
function blur({ w, h, data }) {
  const out = new Uint8Array(data.length);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      for (let ch = 0; ch < 3; ch++) {
        let sum = 0;
        let n = 0;
        for (let yy = Math.max(0, y - 1); yy <= Math.min(h - 1, y + 1); yy++) {
          for (let xx = Math.max(0, x - 1); xx <= Math.min(w - 1, x + 1); xx++) {
            sum += data[(yy * w + xx) * 3 + ch];
            n++;
          }
        }
        out[(y * w + x) * 3 + ch] = Math.round(sum / n);
      }
    }
  }
  return { w, h, data: out };
}

// Whether the colour at byte offset `i` of `src` has a match within one pixel of (x, y) in `other`:
// the other image dilated by one pixel, so that a shift of up to a pixel does not count.
function matchesNear(src, i, other, x, y) {
  const { w, h, data } = other;
  for (let yy = Math.max(0, y - 1); yy <= Math.min(h - 1, y + 1); yy++) {
    for (let xx = Math.max(0, x - 1); xx <= Math.min(w - 1, x + 1); xx++) {
      const j = (yy * w + xx) * 3;
      if (
        Math.abs(data[j] - src[i]) <= COLOUR_TOLERANCE &&
        Math.abs(data[j + 1] - src[i + 1]) <= COLOUR_TOLERANCE &&
        Math.abs(data[j + 2] - src[i + 2]) <= COLOUR_TOLERANCE
      )
        return true;
    }
  }
  return false;
}

// Ink score of two RGB images of one size ({ w, h, data }), 0..1, or null when neither has ink.
// Only the pixels that are ink in either image count, so empty paper earns nothing: a blank page
// against a full one scores 0. Such a pixel agrees when, in the blurred images, each one's colour
// there is found within the colour tolerance in the other within one pixel of it. Both ways: a
// line moved by one pixel still agrees, a line drawn in only one image does not (its colour is
// missing from the other), nor does a fill of another colour.
function inkScore(a, b) {
  if (a.w !== b.w || a.h !== b.h) throw new Error(`sizes differ: ${a.w}x${a.h} against ${b.w}x${b.h}`);
  const sa = blur(a);
  const sb = blur(b);
  let inked = 0;
  let agreed = 0;
  for (let y = 0; y < a.h; y++) {
    for (let x = 0; x < a.w; x++) {
      const i = (y * a.w + x) * 3;
      if (!isInk(a.data, i) && !isInk(b.data, i)) continue;
      inked++;
      if (matchesNear(sa.data, i, sb, x, y) && matchesNear(sb.data, i, sa, x, y)) agreed++;
    }
  }
  return inked ? agreed / inked : null;
}

// Words compare after compatibility normalisation (a ligature glyph reads as its letters).
const wordKey = (w) => w.normalize('NFKC');
const centre = (w) => [(w.xMin + w.xMax) / 2, (w.yMin + w.yMax) / 2];

// Text located: the share of the reference page's words (pdftotext -bbox boxes, in points) that
// `ours` has within `reach` points of the same place, measured between the centres of the
// reference word and our nearest word of the same text. `scale` maps our coordinates onto the
// reference page ([sx, sy], when the page sizes differ). null when the reference page has no words.
function textLocated(reference, ours, { reach = 36, scale = [1, 1] } = {}) {
  if (!reference.length) return null;
  const byText = new Map();
  for (const w of ours) {
    const k = wordKey(w.word);
    const [cx, cy] = centre(w);
    if (!byText.has(k)) byText.set(k, []);
    byText.get(k).push([cx * scale[0], cy * scale[1]]);
  }
  let found = 0;
  for (const w of reference) {
    const [cx, cy] = centre(w);
    const near = (byText.get(wordKey(w.word)) || []).some(([x, y]) => Math.hypot(x - cx, y - cy) <= reach);
    if (near) found++;
  }
  return found / reference.length;
}

module.exports = { inkScore, textLocated, INK_LEVEL, COLOUR_TOLERANCE };
