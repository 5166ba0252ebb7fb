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
    internal:
      'Une erreur s’est produite pendant la lecture (fichier endommagé ou trop lourd pour la mémoire de l’ordinateur).',
  };

  function errorText(code) {
    return Object.prototype.hasOwnProperty.call(ERRORS, code) && code !== 'internal'
      ? ERRORS[code]
      : ERRORS.internal;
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

  function cm(points) {
    return ((points / 72) * 2.54).toFixed(1);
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

  // Builds the pages of a drawing-operation list into the container, lays them out, and answers
  // the live page elements in page order. `label(n, total)` names a page for its caption and
  // for assistive technology.
  async function renderInto(container, jsonText, label) {
    const pages = FolRender.renderPages(JSON.parse(jsonText));
    container.textContent = '';
    const total = pages.length;
    const svgs = pages.map(function (p, i) {
      const name = label(i + 1, total);
      const fig = document.createElement('figure');
      fig.className = 'sheet';
      const paper = document.createElement('div');
      paper.className = 'paper';
      paper.innerHTML = p.svg;
      paper.style.aspectRatio = p.width + ' / ' + p.height;
      const svg = paper.firstElementChild;
      svg.setAttribute('width', String(Math.round((p.width * 96) / 72)));
      svg.setAttribute('height', String(Math.round((p.height * 96) / 72)));
      svg.setAttribute('role', 'img');
      svg.setAttribute('aria-label', name);
      const caption = document.createElement('figcaption');
      caption.textContent = name + ' · ' + cm(p.width) + ' × ' + cm(p.height) + ' cm';
      fig.appendChild(paper);
      fig.appendChild(caption);
      container.appendChild(fig);
      return svg;
    });
    // A layout first, so that the browser has asked for every face the text needs (the fallback
    // faces are fetched only for the characters that use them) before the font set is waited for:
    // the layout pass must measure the text in the faces it is drawn in.
    void container.getBoundingClientRect();
    await document.fonts.ready;
    await nextFrame();
    // A later call may have replaced these pages while the fonts loaded: lay out only live ones.
    // A long layout lets the event loop run now and then, and stops if the pages are replaced.
    if (
      svgs.every(function (s) {
        return container.contains(s);
      })
    )
      await FolRender.layout(container);
    return svgs;
  }

  global.FolStage = { setUp, renderInto, nextFrame, errorText };
})(typeof window !== 'undefined' ? window : globalThis);
