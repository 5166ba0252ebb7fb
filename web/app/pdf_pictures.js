/* The PDF writer's pictures (part of FolExport). jsPDF decodes a PNG picture, splits off its
 * transparency and compresses both again in JavaScript (at its slowest setting when the document
 * is compressed): seconds for one large photograph. The pictures of the pages are therefore
 * decoded by the browser before drawing, their colour and transparency compressed by the browser's
 * own deflate with the PNG "up" predictor, and handed to jsPDF ready to write when svg2pdf.js asks
 * for them. A picture that the browser cannot decode this way goes through jsPDF's own path, with
 * its fast setting.
 *
 * A recoloured picture reaches the writers as an SVG picture with a colour-matrix filter (see
 * render.js), which svg2pdf.js and PowerPoint cannot draw: its change is baked into the pixels of
 * a PNG picture first, once per picture, in the same workers.
 *
 * Needs, loaded before it: bytes.js (FolBytes), render.js (FolRender), flatten.js (FolExport). */
(function (global) {
  'use strict';

  const Bytes = global.FolBytes;
  const Render = global.FolRender;
  const FolExport = global.FolExport;
  const { canvasFits, CANVAS_SIDE, CANVAS_AREA } = FolExport._flatten;

  // The jsPDF release that the plug-in and the addImage wrapper below were written for: they lean
  // on its internals (the image record that its writer reads, the name of a format's reader, the
  // arguments addImage passes on). A test fails when the installed jsPDF is another one.
  const JSPDF_VERSION = '4.2.1';

  const PIXELS = 'FOLVANPIXELS';
  const PICTURE_COMPRESSION = 'FAST';
  const prepared = new Map(); // token number -> { width, height, channels, rgb, alpha }
  let preparedSeq = 0;

  function pictureKey(b64) {
    return b64.length + ':' + b64.slice(0, 64) + b64.slice(-64);
  }

  function base64Of(url) {
    const comma = url.indexOf(',');
    return comma < 0 ? '' : url.slice(comma + 1);
  }

  async function deflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // Length of what a zlib stream inflates to, or -1 when it is broken.
  async function inflatedLength(bytes) {
    try {
      const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate')).getReader();
      let n = 0;
      for (let r = await reader.read(); !r.done; r = await reader.read()) n += r.value.byteLength;
      return n;
    } catch {
      return -1;
    }
  }

  // The chunks of a PNG file: its header fields, whether it has a transparency chunk, and its
  // image data (the zlib stream of filtered rows, the IDAT chunks end to end); null when the
  // file is not a well-formed PNG.
  function pngChunks(bytes) {
    const sig = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
    if (bytes.length < 33 || sig.some((b, i) => bytes[i] !== b)) return null;
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const type = (at) => String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
    if (type(12) !== 'IHDR') return null;
    const png = {
      width: view.getUint32(16),
      height: view.getUint32(20),
      depth: bytes[24],
      colour: bytes[25],
      interlace: bytes[28],
      transparency: false,
      data: null,
    };
    const parts = [];
    let total = 0;
    for (let at = 8; at + 12 <= bytes.length; ) {
      const len = view.getUint32(at);
      const name = type(at + 4);
      if (at + 12 + len > bytes.length) return null;
      if (name === 'IDAT') {
        parts.push(bytes.subarray(at + 8, at + 8 + len));
        total += len;
      } else if (name === 'tRNS') {
        png.transparency = true;
      } else if (name === 'IEND') {
        break;
      }
      at += 12 + len;
    }
    if (!total) return null;
    png.data = new Uint8Array(total);
    for (let i = 0, o = 0; i < parts.length; o += parts[i].length, i++) png.data.set(parts[i], o);
    return png;
  }

  // An opaque 8-bit colour or grey PNG without interlacing: its image data is already what a
  // PDF picture with the PNG predictors holds, and goes in as it is once it inflates to the
  // expected size. Null for any other picture.
  async function passThrough(png) {
    const channels = png.colour === 2 ? 3 : png.colour === 0 ? 1 : 0;
    if (!channels || png.depth !== 8 || png.interlace !== 0 || png.transparency) return null;
    if ((await inflatedLength(png.data)) !== (png.width * channels + 1) * png.height) return null;
    return { width: png.width, height: png.height, channels, rgb: png.data, alpha: null };
  }

  // The colour and transparency planes of decoded pixels (RGBA bytes), each row prefixed with
  // the PNG filter type 2 ("up": each byte less the one above it); no transparency plane for an
  // opaque picture. Works on whole pixels: the four differences of a pixel come from one 32-bit
  // subtraction that keeps each byte's borrow to itself (the filter wants them modulo 256).
  function splitPlanes(px, w, h) {
    const words = new Uint32Array(px.buffer, px.byteOffset, w * h);
    let opaque = true;
    for (let i = 0; i < words.length; i++) {
      if (words[i] < 0xff000000) {
        opaque = false;
        break;
      }
    }
    const rgb = new Uint8Array((w * 3 + 1) * h);
    const alpha = opaque ? null : new Uint8Array((w + 1) * h);
    const HIGH = 0x80808080;
    for (let y = 0, o = 0, oa = 0, j = 0; y < h; y++) {
      rgb[o++] = 2;
      if (alpha) alpha[oa++] = 2;
      for (let x = 0; x < w; x++, j++) {
        const a = words[j];
        let d = a;
        if (y > 0) {
          const b = words[j - w];
          d = ((a | HIGH) - (b & ~HIGH)) ^ ((a ^ ~b) & HIGH);
        }
        // Typed arrays keep the low eight bits of what they are given.
        rgb[o] = d;
        rgb[o + 1] = d >>> 8;
        rgb[o + 2] = d >>> 16;
        o += 3;
        if (alpha) alpha[oa++] = d >>> 24;
      }
    }
    return { rgb, alpha };
  }

  // One PNG picture ready for the PDF: its colour (and transparency) planes with the PNG "up"
  // filter, deflated, or its own image data when that can go in as it is; null for a picture to
  // leave to jsPDF (not a PNG, a palette PNG that jsPDF keeps indexed, one too large for a
  // canvas). The browser decodes the picture once, from its bytes. Runs in the picture workers
  // (see below) as well as in the page.
  async function decodePlanes(bytes) {
    const png = pngChunks(bytes);
    if (!png || png.colour === 3) return null;
    const w = png.width;
    const h = png.height;
    if (!canvasFits(w, h)) return null;
    const direct = await passThrough(png);
    if (direct) return direct;
    const bmp = await createImageBitmap(new Blob([bytes], { type: 'image/png' }), {
      premultiplyAlpha: 'none',
      colorSpaceConversion: 'none',
    });
    const canvas = new OffscreenCanvas(w, h);
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    ctx.drawImage(bmp, 0, 0);
    bmp.close();
    const px = ctx.getImageData(0, 0, w, h).data;
    canvas.width = 0;
    canvas.height = 0;
    const planes = splitPlanes(px, w, h);
    const [rgbZ, alphaZ] = await Promise.all([
      deflate(planes.rgb),
      planes.alpha ? deflate(planes.alpha) : null,
    ]);
    return { width: w, height: h, channels: 3, rgb: rgbZ, alpha: alphaZ };
  }

  // Applies a colour matrix (the 20 numbers of feColorMatrix, on values from 0 to 1, colours not
  // premultiplied) to RGBA pixels, in place. With a key colour ("#rrggbb"), the pixels that have
  // exactly that colour before the change become fully transparent.
  function applyMatrix(px, m, key) {
    const k = 1 / 255;
    const to = (v) => (v <= 0 ? 0 : v >= 1 ? 255 : Math.round(v * 255));
    const keyed = typeof key === 'string' && /^#[0-9a-f]{6}$/i.test(key);
    const kr = keyed ? parseInt(key.slice(1, 3), 16) : -1;
    const kg = keyed ? parseInt(key.slice(3, 5), 16) : -1;
    const kb = keyed ? parseInt(key.slice(5, 7), 16) : -1;
    for (let i = 0; i < px.length; i += 4) {
      const cut = px[i] === kr && px[i + 1] === kg && px[i + 2] === kb;
      const r = px[i] * k;
      const g = px[i + 1] * k;
      const b = px[i + 2] * k;
      const a = px[i + 3] * k;
      px[i] = to(m[0] * r + m[1] * g + m[2] * b + m[3] * a + m[4]);
      px[i + 1] = to(m[5] * r + m[6] * g + m[7] * b + m[8] * a + m[9]);
      px[i + 2] = to(m[10] * r + m[11] * g + m[12] * b + m[13] * a + m[14]);
      px[i + 3] = cut ? 0 : to(m[15] * r + m[16] * g + m[17] * b + m[18] * a + m[19]);
    }
  }

  // A decoded picture (anything drawImage takes) with the colour matrix (and key colour) applied,
  // as PNG bytes at the given size; null when no canvas that large can be had.
  async function matrixPng(source, w, h, matrix, key) {
    if (!canvasFits(w, h)) return null;
    const canvas = new OffscreenCanvas(w, h);
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    ctx.drawImage(source, 0, 0, w, h);
    const data = ctx.getImageData(0, 0, w, h);
    applyMatrix(data.data, matrix, key);
    ctx.putImageData(data, 0, 0);
    const blob = await canvas.convertToBlob({ type: 'image/png' });
    canvas.width = 0;
    canvas.height = 0;
    return new Uint8Array(await blob.arrayBuffer());
  }

  // A raster picture's bytes recoloured, at its own size (runs in the workers).
  async function bakeBytes(bytes, type, matrix, key) {
    const bmp = await createImageBitmap(new Blob([bytes], { type }), {
      premultiplyAlpha: 'none',
      colorSpaceConversion: 'none',
    });
    try {
      return await matrixPng(bmp, bmp.width, bmp.height, matrix, key);
    } finally {
      bmp.close();
    }
  }

  // The same in the page, for any picture the browser loads (an SVG picture, a converted
  // metafile, is drawn 1000 px on its larger side: its own size is only nominal).
  const SVG_BAKE_SIDE = 1000;
  async function bakeInPage(href, matrix, key) {
    const img = new Image();
    img.src = href;
    await img.decode();
    let w = img.naturalWidth || SVG_BAKE_SIDE;
    let h = img.naturalHeight || SVG_BAKE_SIDE;
    const big = Math.max(w, h);
    if (/^data:image\/svg/i.test(href) && big < SVG_BAKE_SIDE) {
      w = Math.max(1, Math.round((w * SVG_BAKE_SIDE) / big));
      h = Math.max(1, Math.round((h * SVG_BAKE_SIDE) / big));
    }
    return matrixPng(img, w, h, matrix, key);
  }

  const RASTER_DATA_RE = /^data:(image\/(?:png|jpeg|jpg|gif|bmp|webp));base64,/i;

  // The URL of a picture that a writer can take for the one shown: a recoloured picture as a PNG
  // picture with the change in its pixels; any other URL as it is. A picture that cannot be baked
  // stays as it was (drawn without its change).
  async function bakedUrl(href) {
    const adj = Render && Render.pictureAdjustment(href);
    if (!adj) return href;
    let png = null;
    const raster = RASTER_DATA_RE.exec(adj.href);
    if (raster) {
      const pool = pictureWorkers();
      const bytes = Bytes.base64ToBytes(base64Of(adj.href));
      const worker = pool.length ? pool[workerSeq % pool.length] : null;
      png = worker
        ? await inWorker(worker, { bake: adj.matrix, key: adj.key, type: raster[1], bytes })
        : undefined;
    }
    if (!png) png = await bakeInPage(adj.href, adj.matrix, adj.key).catch(() => null);
    return png ? 'data:image/png;base64,' + Bytes.bytesToBase64(png) : href;
  }

  // Bakes the recoloured pictures of the flattened pages' shape layers (their own copies), each
  // picture once.
  async function bakePictures(flats) {
    const done = new Map();
    const images = [];
    for (const flat of flats) {
      for (const layer of flat.layers) {
        if (layer.type !== 'shapes') continue;
        for (const img of layer.svg.querySelectorAll('image')) {
          const href = hrefOf(img);
          if (!href.startsWith('data:image/svg+xml')) continue;
          if (!done.has(href)) done.set(href, bakedUrl(href));
          images.push([img, href]);
        }
      }
    }
    for (const [img, href] of images) {
      const url = await done.get(href);
      if (url === href) continue;
      img.removeAttributeNS(XLINK, 'href');
      img.setAttribute('href', url);
    }
  }

  /* Decoding, splitting and compressing a large picture takes a good part of a second, mostly in
   * the browser's deflate, which runs on the thread that asks for it. The pictures of a document
   * are therefore prepared side by side in a few workers, built from the functions above, with a
   * bound on the pixels held at once; where no worker can be started the page does the work. */
  const WORKER_PIXELS = 48 * 1024 * 1024;
  let workerPool = null;

  function workerSource() {
    const parts = [
      canvasFits,
      deflate,
      inflatedLength,
      pngChunks,
      passThrough,
      splitPlanes,
      decodePlanes,
      applyMatrix,
      matrixPng,
      bakeBytes,
    ];
    return (
      "'use strict';\nconst CANVAS_SIDE = " +
      CANVAS_SIDE +
      ';\nconst CANVAS_AREA = ' +
      CANVAS_AREA +
      ';\n' +
      parts.map(String).join('\n') +
      '\n' +
      'self.onmessage = async (e) => {\n' +
      '  let rec = null;\n' +
      '  const job = e.data.job;\n' +
      '  if (job.bake) {\n' +
      '    try { rec = await bakeBytes(job.bytes, job.type, job.bake, job.key); } catch (err) { rec = null; }\n' +
      '    self.postMessage({ id: e.data.id, rec }, rec ? [rec.buffer] : []);\n' +
      '    return;\n' +
      '  }\n' +
      '  try { rec = await decodePlanes(job.bytes); } catch (err) { rec = null; }\n' +
      '  self.postMessage({ id: e.data.id, rec }, rec ? [rec.rgb.buffer].concat(rec.alpha ? [rec.alpha.buffer] : []) : []);\n' +
      '};\n'
    );
  }

  function pictureWorkers() {
    if (workerPool) return workerPool;
    workerPool = [];
    try {
      if (typeof Worker !== 'function' || typeof OffscreenCanvas !== 'function') return workerPool;
      const url = URL.createObjectURL(new Blob([workerSource()], { type: 'text/javascript' }));
      const n = Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1));
      for (let i = 0; i < n; i++) workerPool.push(new Worker(url));
    } catch {
      for (const w of workerPool) w.terminate();
      workerPool = [];
    }
    return workerPool;
  }

  // One job in a worker (a picture's bytes to decode, or with `bake` its colour matrix, to
  // recolour); undefined when the worker failed (the page then does it itself). Answers carry the
  // number of their request: two exports may share a worker.
  let workerSeq = 0;

  function inWorker(worker, job) {
    const id = ++workerSeq;
    return new Promise((resolve) => {
      const done = (value) => {
        worker.removeEventListener('message', onMessage);
        worker.removeEventListener('error', onError);
        resolve(value);
      };
      const onMessage = (e) => {
        if (e.data && e.data.id === id) done(e.data.rec);
      };
      const onError = (e) => {
        e.preventDefault();
        done(undefined);
      };
      worker.addEventListener('message', onMessage);
      worker.addEventListener('error', onError);
      worker.postMessage({ id, job }, [job.bytes.buffer]);
    });
  }

  function pngPixels(b64) {
    const head = atob(b64.slice(0, 32));
    if (head.length < 24) return 0;
    const at = (i) =>
      ((head.charCodeAt(i) << 24) |
        (head.charCodeAt(i + 1) << 16) |
        (head.charCodeAt(i + 2) << 8) |
        head.charCodeAt(i + 3)) >>>
      0;
    return at(16) * at(20);
  }

  // The prepared records of the pictures (base64 texts), in their order, null where jsPDF is
  // left to do it.
  async function decodePictures(list) {
    const out = new Array(list.length).fill(null);
    const order = list
      .map((b64, i) => ({ i, b64, pixels: pngPixels(b64) }))
      .sort((a, b) => b.pixels - a.pixels);
    const pool = pictureWorkers();
    let next = 0;
    let held = 0;
    let waiting = [];
    const room = (pixels) =>
      new Promise((resolve) => {
        const check = () => {
          if (held && held + pixels > WORKER_PIXELS) {
            waiting.push(check);
            return;
          }
          held += pixels;
          resolve();
        };
        check();
      });
    const run = async (worker) => {
      while (next < order.length) {
        const task = order[next++];
        await room(task.pixels);
        try {
          let rec = worker ? await inWorker(worker, { bytes: Bytes.base64ToBytes(task.b64) }) : undefined;
          if (rec === undefined) rec = await decodePlanes(Bytes.base64ToBytes(task.b64)).catch(() => null);
          out[task.i] = rec;
        } finally {
          held -= task.pixels;
          const wake = waiting;
          waiting = [];
          for (const check of wake) check();
        }
      }
    };
    await Promise.all(pool.length ? pool.map(run) : [run(null)]);
    return out.map(
      (rec) =>
        rec && {
          width: rec.width,
          height: rec.height,
          channels: rec.channels,
          rgb: Bytes.bytesToBinary(rec.rgb),
          alpha: rec.alpha ? Bytes.bytesToBinary(rec.alpha) : undefined,
        },
    );
  }

  const XLINK = 'http://www.w3.org/1999/xlink';

  function hrefOf(img) {
    return img.getAttribute('href') || img.getAttributeNS(XLINK, 'href') || '';
  }

  // Bakes the recoloured pictures of the shape layers, then decodes their PNG pictures; resolves
  // to picture key -> token number.
  async function preparePictures(flats) {
    await bakePictures(flats);
    const keys = new Map();
    const wanted = new Map();
    for (const flat of flats) {
      for (const layer of flat.layers) {
        if (layer.type !== 'shapes') continue;
        for (const img of layer.svg.querySelectorAll('image')) {
          const url = hrefOf(img);
          if (!/^data:image\/png;base64,/i.test(url)) continue;
          const b64 = base64Of(url);
          wanted.set(pictureKey(b64), b64);
        }
      }
    }
    const records = await decodePictures([...wanted.values()]);
    [...wanted.keys()].forEach((key, i) => {
      if (!records[i]) return;
      const id = ++preparedSeq;
      prepared.set(id, records[i]);
      keys.set(key, id);
    });
    return keys;
  }

  function releasePictures(keys) {
    for (const id of keys.values()) prepared.delete(id);
  }

  // jsPDF's reader for the prepared pictures: the token's last four bytes name the record.
  function processPixels(token, index, alias) {
    const id = new DataView(token.buffer, token.byteOffset, token.byteLength).getUint32(4);
    const rec = prepared.get(id);
    if (!rec) return undefined;
    return {
      alias,
      index,
      data: rec.rgb,
      filter: 'FlateDecode',
      predictor: 15,
      decodeParameters:
        '/Predictor 15 /Colors ' + rec.channels + ' /BitsPerComponent 8 /Columns ' + rec.width,
      width: rec.width,
      height: rec.height,
      bitsPerComponent: 8,
      colorSpace: rec.channels === 1 ? 'DeviceGray' : 'DeviceRGB',
      sMask: rec.alpha,
      sMaskBitsPerComponent: 8,
    };
  }

  // svg2pdf.js hands pictures to jsPDF as data addresses: prepared ones are swapped for their
  // token, the others get the fast compression.
  function usePictures(doc, keys) {
    const addImage = doc.addImage;
    doc.addImage = function (data, format, x, y, w, h, alias, compression, rotation) {
      if (typeof data === 'string' && /^data:image\/png;base64,/i.test(data)) {
        const id = keys.get(pictureKey(base64Of(data)));
        if (id) {
          const token = new Uint8Array(8);
          new DataView(token.buffer).setUint32(4, id);
          return addImage.call(this, token, PIXELS, x, y, w, h, 'fv-picture-' + id, compression, rotation);
        }
      }
      if (typeof data === 'object' && data && data.imageData) {
        return addImage.call(this, Object.assign({ compression: PICTURE_COMPRESSION }, data));
      }
      return addImage.call(
        this,
        data,
        format,
        x,
        y,
        w,
        h,
        alias,
        compression || PICTURE_COMPRESSION,
        rotation,
      );
    };
  }

  // Registers the reader of prepared pictures, a jsPDF plug-in: instances take the plug-ins they
  // find when they are made.
  function addPictureReader(JsPDF) {
    JsPDF.API['process' + PIXELS] = processPixels;
  }

  // For the PDF writer (export.js); not part of the module's interface.
  FolExport._pictures = {
    addPictureReader,
    preparePictures,
    usePictures,
    releasePictures,
    bakedUrl,
    JSPDF_VERSION,
  };
})(typeof window !== 'undefined' ? window : globalThis);
