/* FolStage: the pages of a drawing-operation list built into a container and laid out, shared by
 * the window (its viewer and its batch stage) and the converter pages (ui/convert.html), so that
 * a converted file has exactly the window's pages. */
(function (global) {
  'use strict';

  // What a reader is told when a document cannot be read or converted, by error code (the
  // worker's words, and "read" for a file that could not be read from the disk).
  const ERRORS = {
    unsupported: 'Ce fichier n’est pas un fichier Publisher (.pub), ou son format n’est pas reconnu.',
    parse_failed: 'Le fichier semble endommagé : sa lecture a échoué.',
    empty: 'Le fichier a été lu, mais aucune page n’a pu en être extraite.',
    read: 'Le fichier n’a pas pu être lu sur le disque.',
    zero: 'Le fichier est vide : il ne contient aucun octet.',
    internal:
      'Une erreur s’est produite pendant la lecture (fichier endommagé ou trop lourd pour la mémoire de l’ordinateur).',
  };

  function errorText(code) {
    return Object.prototype.hasOwnProperty.call(ERRORS, code) && code !== 'internal'
      ? ERRORS[code]
      : ERRORS.internal;
  }

  // What a document converted all the same is told: read only in part, and the font names that a
  // bundled family draws instead of the document's own ({ from, to }, FolDocFonts).
  const DAMAGED = 'Ce fichier est endommagé : une partie de son contenu manque.';

  function substitutionText(list) {
    return list.length
      ? 'Polices remplacées : ' +
          list
            .map(function (x) {
              return x.from + ' → ' + x.to;
            })
            .join(', ')
      : '';
  }

  // What a page that converts documents sets once at its start: where the writers find the
  // document fonts, and quiet picture converters.
  function setUp() {
    if (global.FolExport) FolExport.setFontBase('/app/fonts/');
    try {
      WMFJS.loggingEnabled(false);
      EMFJS.loggingEnabled(false);
    } catch (e) {
      /* the picture converters log, that is all */
    }
  }

  // A length in centimetres with one decimal, written the French way ("21,0").
  function cm(points) {
    return ((points / 72) * 2.54).toFixed(1).replace('.', ',');
  }

  // The next frame, or a tenth of a second when the page draws none (a hidden window, a headless
  // converter page).
  function nextFrame() {
    return new Promise(function (resolve) {
      requestAnimationFrame(function () {
        resolve();
      });
      setTimeout(resolve, 100);
    });
  }

  // A layout first, so that the browser has asked for every face the text needs (the fallback
  // faces are fetched only for the characters that use them) before the font set is waited for:
  // the layout pass must measure the text in the faces it is drawn in.
  async function fontsFor(container) {
    void container.getBoundingClientRect();
    await document.fonts.ready;
    await nextFrame();
  }

  // Builds the pages of a drawing-operation list into the container, lays them out, and answers
  // the live page elements in page order. Options:
  // - `label(n, total)` (required) names a page for its caption and for assistive technology;
  // - `onFirst(figure)`: the first page goes in alone, is laid out and handed to it (the reader
  //   sees it), then the others follow; each page's linked frames are its own, so a page can be
  //   laid out by itself;
  // - `sized`: each page gets its size in pixels (a reader's pages, which the viewer's zoom
  //   scales), else the container sizes them;
  // - `fonts(substitutions)` hears which of the document's font names a bundled family draws
  //   instead: its own fonts are looked up first (FolDocFonts, within its budget).
  async function renderInto(container, jsonText, options) {
    const opts = options || {};
    // A reader's opening marks the end of each step (performance marks, read by the benchmark).
    const mark = opts.onFirst ? (name) => performance.mark(name) : () => {};
    const ops = JSON.parse(jsonText);
    const substitutions = global.FolDocFonts ? await FolDocFonts.prepare(ops) : [];
    mark('fol-doc-fonts');
    if (opts.fonts) opts.fonts(substitutions);
    // A reader's page 1 is built alone and the others once it is shown; other pages are built
    // at once.
    const steps = FolRender.pageSteps(ops);
    const total = FolRender.pageCount(ops);
    const pages = [];
    for (let p = steps.next(); p; p = opts.onFirst ? null : steps.next()) pages.push(p);
    mark('fol-built');
    // The PDF's pictures are prepared in the background while the pages are laid out and drawn;
    // a reader's once its first page is shown, so that the work does not delay that page.
    const prepare = function () {
      if (global.FolExport && FolExport.schedulePictures) FolExport.schedulePictures(steps.placements());
    };
    if (!opts.onFirst) prepare();
    container.textContent = '';
    const figure = function (p, i) {
      const name = opts.label(i + 1, total);
      const fig = document.createElement('figure');
      fig.className = 'sheet';
      const paper = document.createElement('div');
      paper.className = 'paper';
      paper.innerHTML = p.svg;
      paper.style.aspectRatio = p.width + ' / ' + p.height;
      const svg = paper.firstElementChild;
      svg.setAttribute('width', String(Math.round((p.width * 96) / 72)));
      svg.setAttribute('height', String(Math.round((p.height * 96) / 72)));
      if (opts.sized) {
        paper.style.width = svg.getAttribute('width') + 'px';
        paper.style.height = svg.getAttribute('height') + 'px';
      }
      svg.setAttribute('role', 'img');
      svg.setAttribute('aria-label', name);
      const caption = document.createElement('figcaption');
      caption.textContent = name + ' · ' + cm(p.width) + ' × ' + cm(p.height) + ' cm';
      fig.appendChild(paper);
      fig.appendChild(caption);
      return fig;
    };
    const figs = pages.map(figure);
    const svgs = figs.map(function (fig) {
      return fig.querySelector('.paper > svg');
    });
    // A later call may have replaced these pages while the fonts loaded: lay out only live ones.
    // A long layout lets the event loop run now and then, and stops if the pages are replaced.
    const live = function () {
      return svgs.every(function (s) {
        return container.contains(s);
      });
    };
    if (opts.onFirst && figs.length) {
      container.appendChild(figs[0]);
      await fontsFor(container);
      mark('fol-first-fonts');
      if (!container.contains(svgs[0])) return svgs;
      await FolRender.layout(figs[0]);
      mark('fol-first-laid-out');
      if (!container.contains(svgs[0])) return svgs;
      await opts.onFirst(figs[0]);
      if (!container.contains(svgs[0])) return svgs;
      for (let p = steps.next(); p; p = steps.next()) {
        const fig = figure(p, figs.length);
        figs.push(fig);
        svgs.push(fig.querySelector('.paper > svg'));
      }
      prepare();
      if (figs.length === 1) return svgs;
      figs.slice(1).forEach(function (fig) {
        container.appendChild(fig);
      });
      await fontsFor(container);
      // The other pages in one pass, so that their frames are measured together.
      if (live()) await FolRender.layout(figs.slice(1));
      return svgs;
    }
    figs.forEach(function (fig) {
      container.appendChild(fig);
    });
    await fontsFor(container);
    if (live()) await FolRender.layout(container);
    return svgs;
  }

  // What a page lets go of once a document's pages have left it unshown (the converter's file
  // written, a batch file done): the page builder's pictures, those prepared for the PDF, and the
  // document's own fonts.
  function release() {
    if (global.FolRender) FolRender.releasePictures();
    if (global.FolExport && FolExport.releasePictures) FolExport.releasePictures();
    if (global.FolDocFonts) FolDocFonts.release();
  }

  global.FolStage = { setUp, renderInto, release, nextFrame, errorText, DAMAGED, substitutionText };
})(typeof window !== 'undefined' ? window : globalThis);
