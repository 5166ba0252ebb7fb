/* FolDocFonts: the document's own fonts, found before its pages are built. For each font name
 * that the document's text uses, the faces come from the document itself (its "font" operations,
 * EOT data decoded by FolEot) or else from the machine (the host's "/api/fonts", the four faces
 * of every name in one request). Each name found gets a family of its own ('doc1',
 * 'doc2'…): a document's own font gets a new one for each document; a font of the machine keeps
 * its family for the window's session while its faces are the same files, so that the browser
 * reads them once. The family's faces are declared to the browser as
 * 'fv-doc1' (from the bytes: the window's policy allows no blob: fonts), handed to the page
 * builder (FolRender.setDocumentFonts, with the characters of each face) and to the writers
 * (flatten.js's font data, "doc1-R"). A face that is missing, refused by its licence, or has
 * PostScript outlines (which the PDF writer cannot embed) is the bundled family's, on screen as
 * in every writer, so that all outputs keep drawing the same glyphs.
 *
 * The lookup has a budget of LOOKUP_MS from its start: faces that have not arrived by then are
 * left out and their names keep the bundled family, so a slow host never holds the first page
 * for long (their requests go on, and a later document gets them). A local host answers well
 * within it.
 *
 * Needs, loaded before it: bytes.js, families.js, eot.js, sfnt.js, render.js, flatten.js. */
(function (global) {
  'use strict';

  const LOOKUP_MS = 2000;
  const FACES = [
    { code: 'R', query: 'regular', weight: 'normal', style: 'normal' },
    { code: 'B', query: 'bold', weight: 'bold', style: 'normal' },
    { code: 'I', query: 'italic', weight: 'normal', style: 'italic' },
    { code: 'BI', query: 'bold-italic', weight: 'bold', style: 'italic' },
  ];

  let serial = 0;
  let shown = []; // the families of the document on screen, and their FontFace objects
  let building = [];

  // The font names of the text (openSpan's style:font-name) and the faces the document carries
  // (name -> { R: bytes, … }), decoded; an embedded font that cannot be used is left out.
  function collect(ops) {
    const names = new Set();
    const embedded = new Map();
    for (const op of ops) {
      if (!Array.isArray(op) || !op[1]) continue;
      if (op[0] === 'openSpan' && typeof op[1]['style:font-name'] === 'string') {
        const n = op[1]['style:font-name'].trim();
        // Symbol fonts' characters are Unicode ones by the time they are drawn (symbols.js).
        if (n && !(global.FolSymbols && global.FolSymbols.tableOf(n))) names.add(n);
      } else if (op[0] === 'font' && typeof op[1]['office:binary-data'] === 'string') {
        try {
          const got = global.FolEot.decode(global.FolBytes.base64ToBytes(op[1]['office:binary-data']));
          const name = String(op[1]['librevenge:name'] || got.family).trim();
          const code = (got.weight >= 600 ? 'B' : '') + (got.italic ? 'I' : '') || 'R';
          if (!embedded.has(name)) embedded.set(name, {});
          embedded.get(name)[code] = got.font;
        } catch (e) {
          // Compressed (MicroType Express), unreadable or not to be embedded: the bundled family.
        }
      }
    }
    return { names: Array.from(names), embedded };
  }

  // A name the host could look up: no path, no control character, not too long.
  function plausible(name) {
    return name.length <= 100 && !/[\u0000-\u001f\u007f/\\:]/.test(name);
  }

  // The machine's faces asked for so far in this page, by font name and face ("Arial\nbold"):
  // each is fetched and read once per session, and every later document that names it gets the
  // same bytes (which the PDF writer then shapes with what it has read of them already). A face
  // the host has none of is remembered as such; one it could not be asked for is asked again.
  // The four faces of every name not asked for yet come in one request ("/api/fonts").
  const machineFaces = new Map();
  const MOST_PER_REQUEST = 64; // the host's limit of names per request

  function askMachine(names) {
    const fresh = names.filter((n) => !machineFaces.has(n + '\n' + FACES[0].query));
    for (let i = 0; i < fresh.length; i += MOST_PER_REQUEST) {
      const part = fresh.slice(i, i + MOST_PER_REQUEST);
      const got = fetchFaces(part);
      part.forEach((name, n) => {
        FACES.forEach((f, k) => {
          const key = name + '\n' + f.query;
          const p = got.then((list) => (list ? list[n * FACES.length + k] : undefined));
          machineFaces.set(key, p);
          p.then((bytes) => {
            if (bytes === undefined) machineFaces.delete(key);
          });
        });
      });
    }
  }

  function machineFace(name, query) {
    return machineFaces.get(name + '\n' + query).then((got) => got || null);
  }

  // The faces of `names`, each name's four in FACES' order: its bytes, or null when the host has
  // none to give; undefined when the host could not be asked.
  async function fetchFaces(names) {
    try {
      const query = names.map((n) => 'family=' + encodeURIComponent(n)).join('&');
      const res = await fetch('/api/fonts?' + query, { cache: 'no-store' });
      const none = names.flatMap(() => FACES.map(() => null));
      if (!res.ok) return none;
      const body = new Uint8Array(await res.arrayBuffer());
      const size = new DataView(body.buffer).getUint32(0);
      const index = JSON.parse(new TextDecoder().decode(body.subarray(4, 4 + size)));
      let at = 4 + size;
      return none.map((_, i) => {
        const rec = index[i];
        if (!rec || typeof rec.length !== 'number') return null;
        const bytes = body.slice(at, at + rec.length);
        at += rec.length;
        if (rec.face !== FACES[i % FACES.length].query || rec.family !== names[Math.floor(i / FACES.length)])
          return null;
        global.FolExport._flatten.keepForSession(bytes);
        return bytes;
      });
    } catch (e) {
      return undefined;
    }
  }

  // A face the writers can embed: a TrueType font whose licence allows it. Read once per bytes.
  const infos = new WeakMap();

  function usable(bytes) {
    if (!bytes) return null;
    if (!infos.has(bytes)) infos.set(bytes, global.FolSfnt.info(bytes));
    const info = infos.get(bytes);
    if (!info || info.cff || !info.glyf || !global.FolEot.embeddingAllowed(info.fsType)) return null;
    return info;
  }

  function withinBudget(promise, ms) {
    let timer;
    return Promise.race([
      promise,
      new Promise((resolve) => {
        timer = setTimeout(() => resolve(null), ms);
      }),
    ]).finally(() => clearTimeout(timer));
  }

  // The bundled faces that the document's spans name start loading at once, while the machine's
  // faces are looked up and the pages are built, so that the first layout finds them loaded or
  // on their way instead of asking for them only then. A face that the document's own fonts make
  // unneeded is only loaded early for nothing.
  function loadBundled(ops) {
    if (typeof document === 'undefined' || !document.fonts) return;
    const asked = new Set();
    for (const op of ops) {
      if (!Array.isArray(op) || op[0] !== 'openSpan' || !op[1]) continue;
      const p = op[1];
      const name = typeof p['style:font-name'] === 'string' ? p['style:font-name'].trim() : '';
      if (name && global.FolSymbols && global.FolSymbols.tableOf(name)) continue;
      const info = global.FolRender.fontInfo(name);
      const bold = info.bold || /^(bold|[6-9]00)$/.test(String(p['fo:font-weight'] || ''));
      const italic = info.italic || /^(italic|oblique)$/.test(String(p['fo:font-style'] || ''));
      const font = (italic ? 'italic ' : '') + (bold ? 'bold ' : '') + "16px 'fv-" + info.fam + "'";
      if (asked.has(font)) continue;
      asked.add(font);
      document.fonts.load(font).catch(() => {});
    }
  }

  // The families of the machine's fonts declared so far, by font name ({ rec, faces, declared,
  // bytes }): a later document that names the same font, and gets the same bytes for each of its
  // faces, is given the same family again, with the FontFace objects the browser has read.
  const machineFamilies = new Map();

  // Finds and declares the document's fonts, then hands them to the page builder and writers.
  // `host`: whether a host answers "/api/fonts". Resolves to the substitutions, [{ from, to }]:
  // the names drawn in a bundled family (to: its display name).
  async function prepare(ops, { host = true } = {}) {
    const Render = global.FolRender;
    loadBundled(ops);
    const { names, embedded } = collect(ops);
    const started = Date.now();
    if (host) askMachine(names.filter((name) => !embedded.has(name) && plausible(name)));
    const found = await Promise.all(
      names.map(async (name) => {
        const own = embedded.get(name);
        const faces = {};
        if (own) {
          for (const f of FACES) if (own[f.code]) faces[f.code] = own[f.code];
        } else if (host && plausible(name)) {
          const got = await withinBudget(
            Promise.all(FACES.map((f) => machineFace(name, f.query))),
            Math.max(0, LOOKUP_MS - (Date.now() - started)),
          );
          if (got) FACES.forEach((f, i) => got[i] && (faces[f.code] = got[i]));
          return { name, faces, machine: true };
        }
        return { name, faces };
      }),
    );

    const families = [];
    const bytes = [];
    const declared = [];
    const substituted = [];
    for (const { name, faces, machine } of found) {
      const again = machine && machineFamilies.get(name);
      if (again && FACES.every((f) => again.faces[f.code] === faces[f.code])) {
        for (const face of again.declared) document.fonts.add(face);
        declared.push(...again.declared);
        bytes.push(...again.bytes);
        families.push(again.rec);
        continue;
      }
      const base = Render.fontInfo(name).fam;
      const key = 'doc' + (serial + 1);
      const rec = { key, name, base, faces: {}, ranges: [] };
      const mine = { rec, faces, declared: [], bytes: [] };
      for (const f of FACES) {
        const info = usable(faces[f.code]);
        if (!info) continue;
        const face = await declare(key, faces[f.code], f);
        if (!face) continue;
        mine.declared.push(face);
        rec.faces[f.code] = { ranges: info.ranges };
        mine.bytes.push([key + '-' + f.code, faces[f.code]]);
      }
      const first = rec.faces.R || rec.faces.B || rec.faces.I || rec.faces.BI;
      if (!first) {
        substituted.push({ from: name, to: displayName(base) });
        continue;
      }
      serial++;
      rec.ranges = first.ranges;
      // The faces it lacks are the bundled family's, declared under its name from the same files.
      for (const f of FACES) {
        if (rec.faces[f.code]) continue;
        const face = declareBundled(key, base, f);
        if (face) mine.declared.push(face);
      }
      declared.push(...mine.declared);
      bytes.push(...mine.bytes);
      families.push(rec);
      if (machine) machineFamilies.set(name, mine);
    }
    // The document shown until these pages replace it keeps its faces meanwhile.
    for (const face of building)
      if (!shown.includes(face) && !declared.includes(face)) document.fonts.delete(face);
    const keep = Array.from(new Set(shown.map((f) => f.family.replace(/^fv-/, ''))));
    building = declared;
    Render.setDocumentFonts(families, keep);
    global.FolExport._flatten.setDocumentFaces(bytes, keep);
    return substituted;
  }

  // Called once the pages built last are the ones on screen: the faces of earlier documents go.
  function shownNow() {
    for (const face of shown) if (!building.includes(face)) document.fonts.delete(face);
    shown = building;
  }

  // Called once the pages built last have left the page without being shown (the converter's
  // file written, a batch file done): their faces go, with what the PDF writer had read of a
  // document's own faces; those of the document on screen stay. The machine's faces stay for
  // the next document that names them.
  function release() {
    for (const face of building) if (!shown.includes(face)) document.fonts.delete(face);
    building = shown.slice();
    const keep = Array.from(new Set(shown.map((f) => f.family.replace(/^fv-/, ''))));
    global.FolRender.setDocumentFonts([], keep);
    global.FolExport._flatten.setDocumentFaces([], keep);
    if (global.FolPdfText) global.FolPdfText.forgetFaces();
  }

  async function declare(key, bytes, f) {
    try {
      const face = new FontFace('fv-' + key, bytes.slice().buffer, { weight: f.weight, style: f.style });
      await face.load();
      document.fonts.add(face);
      return face;
    } catch (e) {
      return null; // the browser refused the font: the bundled family draws it
    }
  }

  function declareBundled(key, base, f) {
    const file = base + '-' + global.FolFamilies.faceCode(base, f.code);
    const face = new FontFace('fv-' + key, 'url(' + global.FolExport._flatten.fontUrl(file) + ')', {
      weight: f.weight,
      style: f.style,
    });
    document.fonts.add(face);
    return face;
  }

  // The name of a bundled family as the user knows it ("Liberation Serif").
  function displayName(key) {
    const fam = global.FolFamilies.FAMILIES.find((f) => f.key === key);
    return (fam && fam.name) || key;
  }

  global.FolDocFonts = { prepare, shownNow, release, collect, LOOKUP_MS };
})(typeof window !== 'undefined' ? window : globalThis);
