/* The PDF writer's pictures (part of FolExport). jsPDF decodes a PNG picture, splits off its
 * transparency and compresses both again in JavaScript: seconds for one large photograph. The
 * pictures of a document are therefore prepared once, in workers, as soon as its pages are built
 * (schedulePictures, with the sizes at which the pages place them): decoded by the browser, made
 * no larger than MAX_PPI at their largest placement, their colour and transparency compressed by
 * the browser's own deflate with the PNG "up" predictor. They are handed to jsPDF ready to write
 * when svg2pdf.js asks for them. A JPEG picture keeps its own compression: it goes in as it is,
 * or it is compressed again as a JPEG picture when it is made smaller. A picture that cannot be
 * prepared goes through jsPDF's own path, with its fast setting.
 *
 * A recoloured picture reaches the writers as an SVG picture with a colour-matrix filter (see
 * render.js), which svg2pdf.js and PowerPoint cannot draw: its change is applied to its pixels in
 * the same preparation (PowerPoint takes it as a PNG picture, baked in the same workers).
 *
 * Needs, loaded before it: bytes.js (FolBytes), render.js (FolRender), flatten.js (FolExport). */
(function (global) {
  'use strict';

  const Bytes = global.FolBytes;
  const { deflate } = Bytes;
  const Render = global.FolRender;
  const FolExport = global.FolExport;
  const { canvasFits, CANVAS_SIDE, CANVAS_AREA } = FolExport._flatten;

  // The jsPDF release that the plug-in and the addImage wrapper below were written for: they lean
  // on its internals (the image record that its writer reads, the name of a format's reader, the
  // arguments addImage passes on). A test fails when the installed jsPDF is another one.
  const JSPDF_VERSION = '4.2.1';

  const PIXELS = 'FOLVANPIXELS';
  const PICTURE_COMPRESSION = 'FAST';
  // The resolution that a picture is written at, at most, at its largest placement.
  const MAX_PPI = 300;
  // The quality of a JPEG picture written again smaller (that of the browser's own choice is 0.92).
  const JPEG_QUALITY = 0.92;

  function base64Of(url) {
    const comma = url.indexOf(',');
    return comma < 0 ? '' : url.slice(comma + 1);
  }

  // Length of what a zlib stream inflates to, or -1 when it is broken.
  async function inflatedLength(bytes) {
    try {
      const ds = new DecompressionStream('deflate');
      const writer = ds.writable.getWriter();
      writer.write(bytes).catch(() => {});
      writer.close().catch(() => {});
      const reader = ds.readable.getReader();
      let n = 0;
      for (let r = await reader.read(); !r.done; r = await reader.read()) n += r.value.byteLength;
      return n;
    } catch {
      return -1;
    }
  }

  // The chunks of a PNG file: its header fields, whether it has a transparency chunk, its palette
  // and its image data (the zlib stream of filtered rows, the IDAT chunks end to end); null when
  // the file is not a well-formed PNG.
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
      palette: null,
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
      } else if (name === 'PLTE') {
        png.palette = bytes.slice(at + 8, at + 8 + len);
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

  // An opaque PNG without interlacing, 8-bit colour, grey or palette (grey and palette of 1, 2, 4
  // or 8 bits): its image data is already what a PDF picture with the PNG predictors holds, and
  // goes in as it is once it inflates to the expected size. Null for any other picture.
  async function passThrough(png) {
    const channels = png.colour === 2 ? 3 : png.colour === 0 || png.colour === 3 ? 1 : 0;
    const depth = png.depth;
    if (!channels || png.interlace !== 0 || png.transparency) return null;
    if (depth !== 8 && (channels !== 1 || ![1, 2, 4].includes(depth))) return null;
    if (png.colour === 3 && (!png.palette || png.palette.length % 3)) return null;
    const row = Math.ceil((png.width * channels * depth) / 8) + 1;
    if ((await inflatedLength(png.data)) !== row * png.height) return null;
    return {
      width: png.width,
      height: png.height,
      channels,
      depth,
      palette: png.colour === 3 ? png.palette : null,
      rgb: png.data,
      alpha: null,
    };
  }

  // The size and the number of colour components of a JPEG picture, from its frame header; null
  // when none is found.
  function jpegSize(bytes) {
    if (bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
    for (let i = 2; i + 9 < bytes.length; ) {
      if (bytes[i] !== 0xff) return null;
      const mark = bytes[i + 1];
      if (mark === 0xff) {
        i++;
        continue;
      }
      // The frame headers are C0 to CF, but for C4 (tables), C8 and CC (arithmetic coding).
      if (mark >= 0xc0 && mark <= 0xcf && mark !== 0xc4 && mark !== 0xc8 && mark !== 0xcc) {
        return {
          w: (bytes[i + 7] << 8) | bytes[i + 8],
          h: (bytes[i + 5] << 8) | bytes[i + 6],
          n: bytes[i + 9],
        };
      }
      i += 2 + ((bytes[i + 2] << 8) | bytes[i + 3]);
    }
    return null;
  }

  // A JPEG picture as it goes into the PDF: as it is (grey, colour or CMYK), or, above MAX_PPI,
  // made smaller and compressed again as a JPEG picture; null for one left to jsPDF.
  async function jpegPicture(job) {
    const size = jpegSize(job.bytes);
    if (!size || ![1, 3, 4].includes(size.n)) return null;
    const own = { width: size.w, height: size.h, channels: size.n, jpeg: true, rgb: job.bytes, alpha: null };
    const { w, h } = fitSize(size.w, size.h, job.fit);
    if ((w === size.w && h === size.h) || !canvasFits(w, h)) return own;
    const bmp = await createImageBitmap(new Blob([job.bytes], { type: job.type }), {
      colorSpaceConversion: 'none',
      resizeWidth: w,
      resizeHeight: h,
      resizeQuality: 'high',
    });
    const canvas = new OffscreenCanvas(w, h);
    canvas.getContext('2d').drawImage(bmp, 0, 0);
    bmp.close();
    const blob = await canvas.convertToBlob({ type: 'image/jpeg', quality: JPEG_QUALITY });
    canvas.width = 0;
    canvas.height = 0;
    const rgb = new Uint8Array(await blob.arrayBuffer());
    // One that the smaller size does not make smaller goes in as it is.
    if (rgb.length >= job.bytes.length) return own;
    return { width: w, height: h, channels: 3, jpeg: true, rgb, alpha: null };
  }

  // The pixel size at which a picture of w x h pixels is written: its own, or what MAX_PPI needs
  // at its largest placement (`fit`, in points; none when it is not known), each side apart (the
  // pages stretch pictures to their boxes). A picture only a little above that stays as it is.
  function fitSize(w, h, fit) {
    if (!fit) return { w, h };
    const fw = Math.max(1, Math.min(w, Math.ceil((fit.w * MAX_PPI) / 72)));
    const fh = Math.max(1, Math.min(h, Math.ceil((fit.h * MAX_PPI) / 72)));
    return fw * fh < 0.8 * w * h ? { w: fw, h: fh } : { w, h };
  }

  // The colour and transparency planes of decoded pixels (RGBA bytes), each row prefixed with
  // the PNG filter type 2 ("up": each byte less the one above it); no transparency plane for an
  // opaque picture, one grey channel for a grey one. Works on whole pixels: the four differences
  // of a pixel come from one 32-bit subtraction that keeps each byte's borrow to itself (the
  // filter wants them modulo 256).
  function splitPlanes(px, w, h, grey) {
    const words = new Uint32Array(px.buffer, px.byteOffset, w * h);
    let opaque = true;
    for (let i = 0; i < words.length; i++) {
      if (words[i] < 0xff000000) {
        opaque = false;
        break;
      }
    }
    const n = grey ? 1 : 3;
    const rgb = new Uint8Array((w * n + 1) * h);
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
        if (!grey) {
          rgb[o + 1] = d >>> 8;
          rgb[o + 2] = d >>> 16;
        }
        o += n;
        if (alpha) alpha[oa++] = d >>> 24;
      }
    }
    return { rgb, alpha };
  }

  // One picture ready for the PDF (job: its bytes, its media type, the colour matrix of a
  // recoloured one, the size of its largest placement): its colour (and transparency) planes with
  // the PNG "up" filter, deflated, or a PNG's own image data when that can go in as it is; null for
  // a picture to leave to jsPDF (one that the browser cannot decode, one too large for a canvas).
  // The browser decodes the picture once, from its bytes, at the size it is written at; then the
  // pixels are adjusted. Runs in the picture workers (see below) as well as in the page.
  async function decodePlanes(job) {
    if (job.type === 'image/jpeg' && !job.matrix) return jpegPicture(job);
    const png = job.type === 'image/png' ? pngChunks(job.bytes) : null;
    if (job.type === 'image/png' && !png) return null;
    if (png && !job.matrix) {
      const own = fitSize(png.width, png.height, job.fit);
      const direct = own.w === png.width && own.h === png.height ? await passThrough(png) : null;
      if (direct) return direct;
    }
    const blob = new Blob([job.bytes], { type: job.type });
    const own = { premultiplyAlpha: 'none', colorSpaceConversion: 'none' };
    let bmp = png ? null : await createImageBitmap(blob, own);
    const natural = png ? { w: png.width, h: png.height } : { w: bmp.width, h: bmp.height };
    // A picture with a transparent colour keeps its size: scaling would blend that colour into
    // its neighbours, which would then no longer match it.
    const { w, h } = fitSize(natural.w, natural.h, job.key ? null : job.fit);
    if (!canvasFits(w, h)) {
      if (bmp) bmp.close();
      return null;
    }
    if (w !== natural.w || h !== natural.h) {
      // Decoded at the smaller size; the scaling works on premultiplied colours, so that the
      // colour of transparent pixels does not bleed into their neighbours.
      if (bmp) bmp.close();
      bmp = await createImageBitmap(blob, {
        premultiplyAlpha: 'premultiply',
        colorSpaceConversion: 'none',
        resizeWidth: w,
        resizeHeight: h,
        resizeQuality: 'high',
      });
    } else if (!bmp) {
      bmp = await createImageBitmap(blob, own);
    }
    const canvas = new OffscreenCanvas(w, h);
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    ctx.drawImage(bmp, 0, 0);
    bmp.close();
    const px = ctx.getImageData(0, 0, w, h).data;
    canvas.width = 0;
    canvas.height = 0;
    if (job.matrix) applyMatrix(px, job.matrix, job.key);
    // A grey PNG stays grey unless its pixels were changed.
    const grey = !!png && (png.colour === 0 || png.colour === 4) && !job.matrix;
    const planes = splitPlanes(px, w, h, grey);
    const [rgbZ, alphaZ] = await Promise.all([
      deflate(planes.rgb),
      planes.alpha ? deflate(planes.alpha) : null,
    ]);
    // A drawing of flat colours compresses worse once scaled (its edges take new shades): one
    // that the smaller size does not make smaller than its own file is written at its own size.
    const smaller = w !== natural.w || h !== natural.h;
    if (smaller && !job.matrix && rgbZ.length + (alphaZ ? alphaZ.length : 0) > job.bytes.length) {
      return decodePlanes(Object.assign({}, job, { fit: null }));
    }
    return { width: w, height: h, channels: grey ? 1 : 3, rgb: rgbZ, alpha: alphaZ };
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
      png = await inWorker(
        () => ({
          bake: adj.matrix,
          key: adj.key,
          type: raster[1],
          bytes: Bytes.base64ToBytes(base64Of(adj.href)),
        }),
        pngPixels(base64Of(adj.href)),
      );
    }
    if (!png) png = await bakeInPage(adj.href, adj.matrix, adj.key).catch(() => null);
    return png ? 'data:image/png;base64,' + Bytes.bytesToBase64(png) : href;
  }

  /* Decoding, splitting and compressing a large picture takes a good part of a second, mostly in
   * the browser's deflate, which runs on the thread that asks for it. Pictures are therefore
   * prepared side by side in a few workers, built from the functions above, one job at a time
   * each, with a bound on the pixels held at once; where no worker can be started the page does
   * the work. Workers that have had nothing to do for IDLE_MS end, and the buffers they hold with
   * them; the next picture starts them again. */
  // A picture being prepared holds about 16 bytes per pixel at once (its decoded bitmap, the
  // canvas, the pixels read back, the planes): 16 M pixels keep that near 256 MiB, two or three
  // of the large pictures of a poster side by side. Above that, a page's peak grows with the
  // pictures it prepares together, and the work ends hardly any sooner.
  const WORKER_PIXELS = 16 * 1024 * 1024;
  const IDLE_MS = 3000;
  let pool = null; // { url, workers, free }
  const queue = []; // jobs waiting: { make, pixels, resolve }
  let held = 0;
  let idleTimer = 0;
  let jobSeq = 0;
  const FAILED = {};

  function workerSource() {
    const parts = [
      canvasFits,
      deflate,
      inflatedLength,
      pngChunks,
      passThrough,
      jpegSize,
      jpegPicture,
      fitSize,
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
      ';\nconst MAX_PPI = ' +
      MAX_PPI +
      ';\nconst JPEG_QUALITY = ' +
      JPEG_QUALITY +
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
      '  try { rec = await decodePlanes(job); } catch (err) { rec = null; }\n' +
      '  self.postMessage({ id: e.data.id, rec }, rec ? [rec.rgb.buffer].concat(rec.alpha ? [rec.alpha.buffer] : []) : []);\n' +
      '};\n'
    );
  }

  function startPool() {
    if (pool) return pool;
    pool = { url: '', workers: [], free: [] };
    try {
      if (typeof Worker !== 'function' || typeof OffscreenCanvas !== 'function') return pool;
      pool.url = URL.createObjectURL(new Blob([workerSource()], { type: 'text/javascript' }));
      const n = Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1));
      for (let i = 0; i < n; i++) pool.workers.push(new Worker(pool.url));
    } catch {
      for (const w of pool.workers) w.terminate();
      pool.workers = [];
    }
    pool.free = pool.workers.slice();
    return pool;
  }

  function endPool() {
    idleTimer = 0;
    if (!pool || queue.length || pool.free.length < pool.workers.length) return;
    for (const w of pool.workers) w.terminate();
    if (pool.url) URL.revokeObjectURL(pool.url);
    pool = null;
  }

  function whenIdle() {
    clearTimeout(idleTimer);
    idleTimer =
      pool && !queue.length && pool.free.length === pool.workers.length ? setTimeout(endPool, IDLE_MS) : 0;
  }

  // One job in a worker: `make()` gives it when a worker is free (a picture's bytes to prepare,
  // or with `bake` its colour matrix, to recolour), `pixels` is what it holds while it runs.
  // Resolves to the worker's answer, or undefined when no worker could do it (the page then does
  // it itself).
  function inWorker(make, pixels) {
    clearTimeout(idleTimer);
    idleTimer = 0;
    if (!startPool().workers.length) {
      whenIdle();
      return Promise.resolve(undefined);
    }
    return new Promise((resolve) => {
      queue.push({ make, pixels, resolve });
      pump();
    });
  }

  function pump() {
    while (pool && queue.length && pool.free.length && (!held || held + queue[0].pixels <= WORKER_PIXELS)) {
      const task = queue.shift();
      const worker = pool.free.pop();
      held += task.pixels;
      let job = null;
      try {
        job = task.make();
      } catch {
        job = null;
      }
      (job ? run(worker, job) : Promise.resolve(FAILED)).then((rec) => {
        held -= task.pixels;
        if (rec === FAILED && job) {
          // A worker that failed is not given another job.
          worker.terminate();
          if (pool) pool.workers = pool.workers.filter((w) => w !== worker);
        } else if (pool) {
          pool.free.push(worker);
        }
        task.resolve(rec === FAILED ? undefined : rec);
        if (pool && !pool.workers.length) {
          for (const t of queue.splice(0)) t.resolve(undefined);
        }
        pump();
        whenIdle();
      });
    }
  }

  function run(worker, job) {
    const id = ++jobSeq;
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
        done(FAILED);
      };
      worker.addEventListener('message', onMessage);
      worker.addEventListener('error', onError);
      worker.postMessage({ id, job }, [job.bytes.buffer]);
    });
  }

  // Pixels of a PNG picture from the header of its base64 text; 0 for any other.
  function pngPixels(b64) {
    let head = '';
    try {
      head = atob(b64.slice(0, 32));
    } catch {
      return 0;
    }
    if (head.length < 24 || head.charCodeAt(1) !== 0x50) return 0;
    const at = (i) =>
      ((head.charCodeAt(i) << 24) |
        (head.charCodeAt(i + 1) << 16) |
        (head.charCodeAt(i + 2) << 8) |
        head.charCodeAt(i + 3)) >>>
      0;
    return at(16) * at(20);
  }

  /* The prepared pictures of the document shown, by the URL that its pages show them with (an
   * adjusted picture's included): { id, fit, rec } with `rec` the promise of the record (null
   * where jsPDF is left to do it). */
  const entries = new Map();
  let entrySeq = 0;

  // What a picture URL is made from, when the workers can prepare it: a raster picture, recoloured
  // or not; null for the others (an SVG picture is drawn).
  function sourceOf(url) {
    const adj = Render && Render.pictureAdjustment(url);
    const src = adj ? adj.href : url;
    const raster = RASTER_DATA_RE.exec(src);
    if (!raster) return null;
    const type = raster[1].toLowerCase().replace('/jpg', '/jpeg');
    return { src, type, matrix: adj ? adj.matrix : null, key: adj ? adj.key : null };
  }

  async function prepareOne(url, fit) {
    const source = sourceOf(url);
    const job = () => ({
      bytes: Bytes.base64ToBytes(base64Of(source.src)),
      type: source.type,
      matrix: source.matrix,
      key: source.key,
      fit,
    });
    let rec = await inWorker(job, pngPixels(base64Of(source.src)));
    if (rec === undefined) rec = await decodePlanes(job()).catch(() => null);
    return rec || null;
  }

  // Starts preparing, the largest first, the pictures of placements (URL -> size of the largest
  // placement in points, FolRender.picturePlacements()) that are not under way yet, and lets go
  // of the others, those of a document shown before, unless `keep` (a set of URLs) has them.
  function schedulePictures(placements, keep) {
    for (const url of entries.keys())
      if (!placements.has(url) && !(keep && keep.has(url))) entries.delete(url);
    const fresh = [];
    for (const [url, fit] of placements) {
      if (entries.has(url)) continue;
      const source = sourceOf(url);
      if (source) fresh.push({ url, fit, pixels: pngPixels(base64Of(source.src)) });
    }
    fresh.sort((a, b) => b.pixels - a.pixels);
    for (const { url, fit } of fresh) entries.set(url, { id: ++entrySeq, fit, rec: prepareOne(url, fit) });
  }

  // Lets go of the prepared pictures, for a window that no longer shows their document.
  // A document let go of: its prepared pictures go, and so do the workers when none is at work, with
  // the buffers they hold (a converter page goes from one file to the next without idling).
  function releasePictures() {
    entries.clear();
    clearTimeout(idleTimer);
    endPool();
  }

  // The tiny PNG picture that stands in for a prepared one in the pages given to svg2pdf.js:
  // one transparent pixel, with the record's number after its end (which decoders ignore), so
  // that svg2pdf.js decodes no large picture just to learn its size. The pages place every
  // picture with preserveAspectRatio="none", so its size does not change where it is drawn.
  const STAND_IN_PNG = atob(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAC0lEQVR4nGNgAAIAAAUAAXpeqz8AAAAASUVORK5CYII=',
  );
  const STAND_IN_MARK = 'FOLVAN#';

  function standIn(id) {
    return 'data:image/png;base64,' + btoa(STAND_IN_PNG + STAND_IN_MARK + id);
  }

  function standInId(url) {
    if (url.length > 200 || !/^data:image\/png;base64,/i.test(url)) return 0;
    let bin = '';
    try {
      bin = atob(base64Of(url));
    } catch {
      return 0;
    }
    if (!bin.startsWith(STAND_IN_PNG + STAND_IN_MARK)) return 0;
    return Number(bin.slice(STAND_IN_PNG.length + STAND_IN_MARK.length)) || 0;
  }

  const XLINK = 'http://www.w3.org/1999/xlink';

  function hrefOf(img) {
    return img.getAttribute('href') || img.getAttributeNS(XLINK, 'href') || '';
  }

  function setHref(img, url) {
    img.removeAttributeNS(XLINK, 'href');
    img.setAttribute('href', url);
  }

  // The records that the PDFs under way use, by token number: { rec, uses } (two PDFs may share
  // one).
  const prepared = new Map();

  // Gives the pictures of the shape layers of the flattened pages (their own copies) their
  // prepared records, prepared now where the document's were not under way (pages built by
  // another route); a recoloured picture that was not prepared is baked into a PNG picture.
  // Resolves to the token numbers that the PDF uses, for releaseUse.
  async function preparePictures(flats) {
    const images = [];
    for (const flat of flats) {
      for (const layer of flat.layers) {
        if (layer.type !== 'shapes') continue;
        for (const img of layer.svg.querySelectorAll('image')) images.push([img, hrefOf(img)]);
      }
    }
    const shown = new Set(images.map(([, href]) => href));
    const placements = (Render && Render.picturePlacements && Render.picturePlacements()) || new Map();
    const wanted = new Map();
    for (const href of shown) if (!entries.has(href)) wanted.set(href, placements.get(href) || null);
    schedulePictures(wanted, new Set([...entries.keys()].filter((u) => shown.has(u) || placements.has(u))));
    const used = new Set();
    const baked = new Map();
    for (const [img, href] of images) {
      const entry = entries.get(href);
      const rec = entry ? await entry.rec : null;
      if (rec) {
        if (!used.has(entry.id)) {
          const had = prepared.get(entry.id);
          prepared.set(entry.id, { rec, uses: had ? had.uses + 1 : 1 });
        }
        used.add(entry.id);
        setHref(img, standIn(entry.id));
      } else if (href.startsWith('data:image/svg+xml')) {
        if (!baked.has(href)) baked.set(href, bakedUrl(href));
        const url = await baked.get(href);
        if (url !== href) setHref(img, url);
      }
    }
    return used;
  }

  function releaseUse(used) {
    for (const id of used) {
      const had = prepared.get(id);
      if (had && --had.uses <= 0) prepared.delete(id);
    }
  }

  // What the workers and the document hold, for the tests: workers running, pictures prepared.
  function holdings() {
    return { workers: pool ? pool.workers.length : 0, pictures: entries.size };
  }

  // jsPDF's reader for the prepared pictures: the token's last four bytes name the record.
  function processPixels(token, index, alias) {
    const id = new DataView(token.buffer, token.byteOffset, token.byteLength).getUint32(4);
    const rec = prepared.has(id) ? prepared.get(id).rec : null;
    if (!rec) return undefined;
    const depth = rec.depth || 8;
    if (rec.jpeg) {
      return {
        alias,
        index,
        data: Bytes.bytesToBinary(rec.rgb),
        filter: 'DCTDecode',
        width: rec.width,
        height: rec.height,
        bitsPerComponent: 8,
        // For CMYK, jsPDF writes the inverted decode that CMYK JPEG pictures need, as for its own.
        colorSpace: rec.channels === 1 ? 'DeviceGray' : rec.channels === 4 ? 'DeviceCMYK' : 'DeviceRGB',
      };
    }
    return {
      alias,
      index,
      data: Bytes.bytesToBinary(rec.rgb),
      filter: 'FlateDecode',
      predictor: 15,
      decodeParameters:
        '/Predictor 15 /Colors ' + rec.channels + ' /BitsPerComponent ' + depth + ' /Columns ' + rec.width,
      width: rec.width,
      height: rec.height,
      bitsPerComponent: depth,
      colorSpace: rec.palette ? 'Indexed' : rec.channels === 1 ? 'DeviceGray' : 'DeviceRGB',
      palette: rec.palette || undefined,
      sMask: rec.alpha ? Bytes.bytesToBinary(rec.alpha) : undefined,
      sMaskBitsPerComponent: 8,
    };
  }

  // svg2pdf.js hands pictures to jsPDF as data addresses: the stand-ins of prepared ones are
  // swapped for their token, the others get the fast compression.
  function usePictures(doc, used) {
    const addImage = doc.addImage;
    doc.addImage = function (data, format, x, y, w, h, alias, compression, rotation) {
      if (typeof data === 'string') {
        const id = standInId(data);
        if (id && used.has(id)) {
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

  // For the pages that build documents (stage.js) and the window that closes them.
  FolExport.schedulePictures = schedulePictures;
  FolExport.releasePictures = releasePictures;

  // For the PDF writer (export.js); not part of the module's interface.
  FolExport._pictures = {
    addPictureReader,
    preparePictures,
    usePictures,
    releaseUse,
    bakedUrl,
    holdings,
    JSPDF_VERSION,
  };
})(typeof window !== 'undefined' ? window : globalThis);
