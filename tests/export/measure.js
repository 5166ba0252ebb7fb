'use strict';
// What the shown document holds, for comparing a written file against it: page sizes, the faces
// that its text runs use, the words of its frames (the text writer's words) and the words drawn
// on its pages (flattened runs, touching pieces joined as the eye reads them).

async function measure(page) {
  return page.evaluate(() => {
    const svgs = Array.from(document.querySelectorAll('#pages .paper > svg'));
    const faces = new Set();
    const shownWords = [];
    const sizes = [];
    for (const svg of svgs) {
      const flat = FolExport.flattenPage(svg);
      sizes.push([flat.w, flat.h]);
      for (const runs of flat.text) {
        let word = '';
        let end = null;
        for (const r of runs) {
          faces.add(r.fam + '-' + r.style);
          const touches = end && Math.abs(r.y - end.y) < 0.5 && Math.abs(r.x - end.x) < 0.5;
          if (!touches && word) {
            shownWords.push(word);
            word = '';
          }
          word += r.text;
          end = { x: r.x + r.w, y: r.y };
        }
        if (word) shownWords.push(word);
      }
    }
    return FolExport.toText(svgs)
      .text()
      .then((text) => ({
        sizes,
        faces: Array.from(faces),
        shownWords: shownWords.flatMap((w) => w.split(/\s+/)).filter(Boolean),
        docWords: text
          .split('\n')
          .filter((l) => !/^--- \d+ ---$/.test(l))
          .join(' ')
          .split(/\s+/)
          .filter(Boolean),
      }));
  });
}

// Share of the expected words (a multiset) found in `text`: first as whole words, then, for the
// rest, inside the words that are left, since a reader of the PDF joins pieces that touch (table
// cells of one letter, a word and its superscript) into one word.
function recall(expected, text) {
  if (!expected.length) return 1;
  const pool = new Map();
  for (const w of text.split(/\s+/).filter(Boolean)) pool.set(w, (pool.get(w) || 0) + 1);
  let found = 0;
  const rest = [];
  for (const w of expected) {
    const n = pool.get(w) || 0;
    if (n > 0) {
      found++;
      pool.set(w, n - 1);
    } else rest.push(w);
  }
  const left = [];
  for (const [w, n] of pool) for (let i = 0; i < n; i++) left.push(w);
  for (const w of rest) {
    const i = left.findIndex((l) => l.includes(w));
    if (i < 0) continue;
    found++;
    left[i] = left[i].replace(w, '\u0000');
  }
  return found / expected.length;
}

module.exports = { measure, recall };
