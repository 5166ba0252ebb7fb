// The window's first script: it starts what takes longest before the others load, the conversion
// worker (which fetches and compiles the engine meanwhile) and the reading of the first file that
// the address names. The controller takes that reading when it opens the file.
(function () {
  'use strict';
  try {
    FolConvert.start();
  } catch (e) {
    console.error(e);
  }
  const first = (new URLSearchParams(location.search).get('open') || '').split(',').filter(Boolean)[0];
  let early = null;
  if (first) {
    const reading = fetch('/api/file?id=' + encodeURIComponent(first), { cache: 'no-store' });
    // Never taken (the window opens something else first): its failure is nobody's.
    reading.catch(function () {});
    early = { id: first, reading: reading };
  }
  window.FolEarly = Object.freeze({
    // The answer to the request for file `id`, once, when it is the one started here.
    take: function (id) {
      if (!early || early.id !== String(id)) return null;
      const r = early.reading;
      early = null;
      return r;
    },
  });
})();
