/* FolExport: the PDF, PNG and plain-text writers, on the flattened live pages (flatten.js). The
 * PDF writer draws the shape layers with svg2pdf.js and the runs as real text, shaped, in subsets
 * of the same TrueType faces as the screen (pdf_text.js), its pictures prepared by
 * pdf_pictures.js; the PNG writer draws the same layers and runs on a canvas. The text writer
 * reads the frames' paragraphs.
 *
 * Needs, loaded before it: families.js (FolFamilies), flatten.js, pdf_pictures.js and
 * pdf_streams.js (FolExport), pdf_text.js (FolPdfText); jsPDF (window.jspdf) and svg2pdf.js for
 * toPdf. */
(function (global) {
  'use strict';

  const FolExport = global.FolExport;
  const { flattenPage, ensureFonts } = FolExport;
  const { rotatePoint, loadFontBytes, canvasFits } = FolExport._flatten;
  const Pictures = FolExport._pictures;
  const Streams = FolExport._streams;
  const PdfText = global.FolPdfText;

  /* ---------------------------------------------------------------- PDF */

  // The horizontal scale that gives a run its width on screen; runs that the screen does not
  // stretch on purpose are only corrected within limits, WordArt (`free`) is stretched as far as
  // its box takes it.
  function fitScale(width, natural, free) {
    if (!(natural > 0)) return 1;
    const s = width / natural;
    if (free) return s > 0 ? s : 1;
    return s > 0.5 && s < 2 ? s : 1;
  }

  function setOpacity(doc, a) {
    doc.setGState(new doc.GState({ opacity: a, 'stroke-opacity': a }));
  }

  // A PDF page is 14,400 units a side at most: readers refuse larger pages, and jsPDF would cut
  // them there without a word. A larger page is drawn scaled down to that size, its proportions
  // kept, and the writer says so (options.onScaled).
  const PDF_MAX_SIDE = 14400;

  // The scale at which a flattened page fits into a PDF page: 1, or less for a page too large.
  function pdfScale(flat) {
    const side = Math.max(flat.w, flat.h);
    return side > PDF_MAX_SIDE ? PDF_MAX_SIDE / side : 1;
  }

  function pdfFormat(flat, k) {
    return [Math.min(PDF_MAX_SIDE, flat.w * k), Math.min(PDF_MAX_SIDE, flat.h * k)];
  }

  // What the window says of the pages that a PDF holds smaller than they are: `scaled` lists
  // { page, scale } (page numbers from 1), `pages` is the number of pages of the document.
  function scaledNote(scaled, pages) {
    if (!scaled || !scaled.length) return '';
    const limit = 'la taille maximale d’une page PDF (5,08 m de côté)';
    if (scaled.length === 1) {
      const which = pages > 1 ? 'La page ' + scaled[0].page : 'La page';
      return (
        which + ' dépasse ' + limit + ' : elle y est réduite à ' + Math.floor(scaled[0].scale * 100) + ' %.'
      );
    }
    const nums = scaled.map((s) => s.page);
    const list = nums.slice(0, -1).join(', ') + ' et ' + nums[nums.length - 1];
    return 'Les pages ' + list + ' dépassent ' + limit + ' : elles y sont réduites pour y tenir.';
  }

  // Each run is its own text object (pdf_text.js) but the horizontal scale (Tz) is part of the
  // graphics state and outlives it, so `state.tz` remembers the scale in force on this page: a run
  // after a stretched one sets 100 % again instead of inheriting the stretch. `k` is the page's
  // scale in the PDF; `text` the document's shaped text.
  function drawTextPdf(doc, runs, state, k, text) {
    for (const run of runs) {
      const c = run.color;
      const scale = fitScale(run.w, text.width(run), run.fit);
      const at = rotatePoint({ x: run.x, y: run.y }, run.rot);
      const tz = Math.abs(scale - 1) > 0.01 ? scale : 1;
      if (run.outline) {
        // Outlined glyphs are stroked, in the stroke colour and width of the graphics state.
        doc.setDrawColor(c.r, c.g, c.b);
        doc.setLineWidth(0.04 * run.size * k);
      } else if (run.stroke) {
        const sc = run.stroke.color;
        doc.setDrawColor(sc.r, sc.g, sc.b);
        doc.setLineWidth(run.stroke.width * k);
      }
      const translucent = c.a < 1 && typeof doc.GState === 'function';
      if (translucent) setOpacity(doc, c.a);
      text.show(doc, run, at, k, tz !== state.tz ? tz : null);
      state.tz = tz;
      if (translucent) setOpacity(doc, 1);
      if (run.deco.under || run.deco.strike) {
        doc.setDrawColor(c.r, c.g, c.b);
        doc.setLineWidth(Math.max(0.05 * run.size, 0.3) * k);
        const line = (dy) => {
          const a = rotatePoint({ x: run.x, y: run.y + dy }, run.rot);
          const b = rotatePoint({ x: run.x + run.w, y: run.y + dy }, run.rot);
          doc.line(a.x * k, a.y * k, b.x * k, b.y * k);
        };
        if (run.deco.under) line(0.12 * run.size);
        if (run.deco.strike) line(-0.28 * run.size);
      }
    }
  }

  // Link annotations over the runs of a page that are links: one rectangle per line of a link
  // (neighbouring runs of one address on one line merged), in the page's scale `k`. A rotated
  // frame's run gets the upright rectangle around it.
  function drawLinksPdf(doc, flat, k) {
    const boxes = [];
    for (const runs of flat.text) {
      for (const run of runs) {
        if (!run.link) continue;
        const corners = [
          [run.x, run.top],
          [run.x + run.w, run.top],
          [run.x, run.top + run.h],
          [run.x + run.w, run.top + run.h],
        ].map(([x, y]) => rotatePoint({ x, y }, run.rot));
        const x0 = Math.min(...corners.map((c) => c.x));
        const x1 = Math.max(...corners.map((c) => c.x));
        const y0 = Math.min(...corners.map((c) => c.y));
        const y1 = Math.max(...corners.map((c) => c.y));
        const prev = boxes[boxes.length - 1];
        if (prev && prev.url === run.link && Math.abs(prev.y0 - y0) < 1 && x0 - prev.x1 < run.h) {
          prev.x1 = Math.max(prev.x1, x1);
          prev.y1 = Math.max(prev.y1, y1);
        } else {
          boxes.push({ url: run.link, x0, x1, y0, y1 });
        }
      }
    }
    for (const b of boxes) doc.link(b.x0 * k, b.y0 * k, (b.x1 - b.x0) * k, (b.y1 - b.y0) * k, { url: b.url });
  }

  function orientation(flat) {
    return flat.w > flat.h ? 'l' : 'p';
  }

  // One PDF of the live pages of a document, in page order. options: title, onProgress(n, total)
  // after each page drawn, onScaled(list) once with the pages drawn smaller ({ page, scale }),
  // when there are any.
  async function toPdf(pages, options) {
    const opts = options || {};
    if (!pages || !pages.length) throw new Error('aucune page à enregistrer');
    const JsPDF = global.jspdf && global.jspdf.jsPDF;
    if (!JsPDF) throw new Error('le module PDF n’est pas chargé');
    const flats = [];
    for (const page of pages) {
      await ensureFonts(page);
      flats.push(flattenPage(page));
    }
    Pictures.addPictureReader(JsPDF);
    PdfText.hookJsPdf(JsPDF);
    const first = flats[0];
    const doc = new JsPDF({
      unit: 'pt',
      format: pdfFormat(first, pdfScale(first)),
      orientation: orientation(first),
      // The streams are deflated after jsPDF has written the file (pdf_streams.js).
      compress: false,
      putOnlyUsedFonts: true,
    });
    if (opts.title) doc.setProperties({ title: String(opts.title), creator: 'Folvan' });
    const text = await PdfText.prepare(flats, loadFontBytes);
    await text.embed(doc);
    const pictures = await Pictures.preparePictures(flats);
    try {
      Pictures.usePictures(doc, pictures);
      await drawPages(doc, flats, text, opts.onProgress);
      const scaled = flats.map((f, i) => ({ page: i + 1, scale: pdfScale(f) })).filter((s) => s.scale < 1);
      if (scaled.length && opts.onScaled) opts.onScaled(scaled);
      const bytes = await Streams.compressStreams(doc.output());
      return new Blob([bytes], { type: 'application/pdf' });
    } finally {
      Pictures.releaseUse(pictures);
    }
  }

  // A PDF text string of any characters: UTF-16BE after its byte order mark, in hexadecimal.
  function pdfTextString(s) {
    let hex = 'FEFF';
    for (let i = 0; i < s.length; i++) hex += s.charCodeAt(i).toString(16).toUpperCase().padStart(4, '0');
    return '<' + hex + '>';
  }

  async function drawPages(doc, flats, text, onProgress) {
    for (let i = 0; i < flats.length; i++) {
      const flat = flats[i];
      const k = pdfScale(flat);
      if (i > 0) doc.addPage(pdfFormat(flat, k), orientation(flat));
      const state = { tz: 1 };
      for (const layer of flat.layers) {
        if (layer.type === 'text') {
          drawTextPdf(doc, flat.text[layer.index] || [], state, k, text);
          continue;
        }
        // Shapes drawn after a stretched run (pictures converted from metafiles may hold text)
        // start from the normal horizontal scale.
        if (state.tz !== 1) doc.internal.write('100 Tz');
        state.tz = 1;
        // A picture with an alternative text is marked content, a figure with that text.
        if (layer.alt) doc.internal.write('/Figure <</Alt ' + pdfTextString(layer.alt) + '>> BDC');
        await doc.svg(layer.svg, { x: 0, y: 0, width: flat.w * k, height: flat.h * k });
        if (layer.alt) doc.internal.write('EMC');
      }
      drawLinksPdf(doc, flat, k);
      if (onProgress) onProgress(i + 1, flats.length);
    }
  }

  /* ---------------------------------------------------------------- PNG */

  const OFFERED_DPI = [300, 150, 96];

  // Page number of a live page in the viewer (its sheet among the document's sheets), or 0.
  function pageNumber(svg) {
    const sheet = svg.closest && svg.closest('.sheet');
    if (!sheet || !sheet.parentElement) return 0;
    return (
      Array.from(sheet.parentElement.children)
        .filter((el) => el.classList.contains('sheet'))
        .indexOf(sheet) + 1
    );
  }

  function tooLarge(flat, dpi, w, h, num) {
    const which = num ? 'la page ' + num : 'la page';
    let msg =
      which +
      ' est trop grande pour une image à ' +
      dpi +
      ' ppp (' +
      w +
      ' × ' +
      h +
      ' pixels, au-delà de ce que le navigateur peut dessiner)';
    // A lower resolution is suggested only when one of those offered fits.
    const lower = OFFERED_DPI.find(
      (d) => d < dpi && canvasFits(Math.round((flat.w * d) / 72), Math.round((flat.h * d) / 72)),
    );
    if (lower) msg += ' ; choisissez une résolution plus basse, ' + lower + ' ppp au plus';
    else msg += ' ; aucune des résolutions proposées ne convient : enregistrez-la en PDF';
    return new Error(msg);
  }

  function svgToImage(svg) {
    const xml = new XMLSerializer().serializeToString(svg);
    const url = URL.createObjectURL(new Blob([xml], { type: 'image/svg+xml' }));
    return new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => {
        URL.revokeObjectURL(url);
        resolve(img);
      };
      img.onerror = () => {
        URL.revokeObjectURL(url);
        reject(new Error('une partie de la page n’a pas pu être dessinée'));
      };
      img.src = url;
    });
  }

  function drawTextCanvas(ctx, runs, k) {
    for (const run of runs) {
      const c = run.color;
      ctx.save();
      ctx.scale(k, k);
      const at = rotatePoint({ x: run.x, y: run.y }, run.rot);
      ctx.translate(at.x, at.y);
      if (run.rot) ctx.rotate((run.rot.a * Math.PI) / 180);
      ctx.font =
        (run.style.includes('I') ? 'italic ' : '') +
        (run.style.includes('B') ? 'bold ' : '') +
        run.size +
        "px 'fv-" +
        run.fam +
        "'";
      const natural = ctx.measureText(run.text).width;
      const sx = fitScale(run.w, natural, run.fit);
      ctx.scale(sx, 1);
      const rgba = 'rgba(' + c.r + ',' + c.g + ',' + c.b + ',' + c.a + ')';
      if (run.outline) {
        ctx.strokeStyle = rgba;
        ctx.lineWidth = 0.04 * run.size;
        ctx.strokeText(run.text, 0, 0);
      } else {
        ctx.fillStyle = rgba;
        ctx.fillText(run.text, 0, 0);
      }
      if (run.stroke) {
        const sc = run.stroke.color;
        ctx.strokeStyle = 'rgba(' + sc.r + ',' + sc.g + ',' + sc.b + ',' + sc.a + ')';
        // Stretched with the letters, as on screen.
        ctx.lineWidth = run.stroke.width;
        ctx.strokeText(run.text, 0, 0);
      }
      const t = Math.max(0.05 * run.size, 0.3);
      ctx.fillStyle = rgba;
      if (run.deco.under) ctx.fillRect(0, 0.12 * run.size - t / 2, natural, t);
      if (run.deco.strike) ctx.fillRect(0, -0.28 * run.size - t / 2, natural, t);
      ctx.restore();
    }
  }

  // One live page as a PNG image at the chosen resolution, on white.
  async function toPng(svg, options) {
    const opts = options || {};
    const dpi = Number(opts.dpi) || 150;
    const k = dpi / 72;
    await ensureFonts(svg);
    const flat = flattenPage(svg);
    const w = Math.round(flat.w * k);
    const h = Math.round(flat.h * k);
    const num = opts.page || pageNumber(svg);
    if (!canvasFits(w, h)) throw tooLarge(flat, dpi, w, h, num);
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    try {
      const ctx = canvas.getContext('2d');
      if (!ctx) throw tooLarge(flat, dpi, w, h, num);
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, w, h);
      // A canvas that the browser could not allocate draws nothing: never save it as a blank image.
      if (ctx.getImageData(w - 1, h - 1, 1, 1).data[3] !== 255) throw tooLarge(flat, dpi, w, h, num);
      for (const layer of flat.layers) {
        if (layer.type === 'shapes') ctx.drawImage(await svgToImage(layer.svg), 0, 0, w, h);
        else drawTextCanvas(ctx, flat.text[layer.index] || [], k);
      }
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
      if (!blob) throw tooLarge(flat, dpi, w, h, num);
      return withResolution(blob, dpi);
    } finally {
      // Give the pixel memory back at once rather than at the next collection.
      canvas.width = 0;
      canvas.height = 0;
    }
  }

  // The PNG file with its resolution: a pHYs chunk (pixels per metre, the same both ways) right
  // after the header chunk, which the canvas does not write, so that other programs show and
  // print the image at its size.
  async function withResolution(blob, dpi) {
    const png = new Uint8Array(await blob.arrayBuffer());
    const ppm = Math.round(dpi / 0.0254);
    const chunk = new Uint8Array(21);
    const view = new DataView(chunk.buffer);
    view.setUint32(0, 9);
    chunk.set([0x70, 0x48, 0x59, 0x73], 4); // "pHYs"
    view.setUint32(8, ppm);
    view.setUint32(12, ppm);
    chunk[16] = 1; // the unit is the metre
    view.setUint32(17, crc32(chunk.subarray(4, 17)));
    // The signature (8 bytes), then the header chunk: length, type, 13 bytes of data, CRC.
    const at = 8 + 4 + 4 + 13 + 4;
    return new Blob([png.subarray(0, at), chunk, png.subarray(at)], { type: 'image/png' });
  }

  let crcTable = null;

  // The CRC-32 of PNG chunks (that of zlib).
  function crc32(bytes) {
    if (!crcTable) {
      crcTable = new Uint32Array(256);
      for (let n = 0; n < 256; n++) {
        let c = n;
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        crcTable[n] = c >>> 0;
      }
    }
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  /* ---------------------------------------------------------------- plain text */

  // A list paragraph's label is followed by a space, as its inline block shows it apart.
  function paraText(p) {
    const text = p.innerText.replace(/\s+$/, '');
    const label = p.querySelector('.fol-bullet');
    const head = label ? label.textContent : '';
    return head && text.startsWith(head) ? head + ' ' + text.slice(head.length) : text;
  }

  function frameText(tf) {
    const paras = Array.from(tf.querySelectorAll('p'), paraText);
    return paras.join('\n').trim();
  }

  // The text of a document's pages, frame by frame in reading order (column by column, each from
  // top to bottom, as linked stories flow), as one UTF-8 text file. Repeated copies of one text
  // on a page (labels, tickets, cards) are written once.
  function toText(pages) {
    const many = pages.length > 1;
    const texts = Array.from(pages, (svg, i) => {
      const fos = Array.from(svg.querySelectorAll('foreignObject'));
      const boxes = fos.map((fo) => {
        const n = (a) => parseFloat(fo.getAttribute(a));
        return { x: n('x'), y: n('y'), w: n('width'), h: n('height') };
      });
      const frames = [];
      const seen = new Set();
      for (const k of global.FolRender.readingOrder(boxes)) {
        for (const tf of fos[k].querySelectorAll('.fol-tf')) {
          const t = frameText(tf);
          if (t && !seen.has(t)) frames.push(t);
          seen.add(t);
        }
      }
      const body = frames.join('\n\n');
      return many ? '--- ' + (i + 1) + ' ---\n' + body : body;
    });
    return new Blob([texts.join('\n\n')], { type: 'text/plain;charset=utf-8' });
  }

  Object.assign(FolExport, { toPdf, toPng, toText, scaledNote, PDF_MAX_SIDE });
})(typeof window !== 'undefined' ? window : globalThis);
