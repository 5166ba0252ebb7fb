// The window's first script: it starts what takes longest before the others load, the conversion
// worker (which fetches and compiles the engine meanwhile) and the reading and conversion of the
// first file that the address names, both in the worker. The controller takes that result when
// it opens the file.
(function () {
  'use strict';
  const first = (new URLSearchParams(location.search).get('open') || '').split(',').filter(Boolean)[0];
  const url = first ? '/api/file?id=' + encodeURIComponent(first) : '';
  try {
    FolConvert.start(url);
  } catch (e) {
    console.error(e);
  }
  // Until the controller shows the file's reading, the window draws nothing (desktop.css): the
  // home screen would only flash, and laying it out would keep the main thread from starting the
  // worker.
  // Should the controller never get that far (a script that failed to load), the window is drawn
  // anyway after a few seconds rather than stay blank.
  if (first) {
    document.documentElement.classList.add('fol-opening');
    setTimeout(function () {
      document.documentElement.classList.remove('fol-opening');
    }, 4000);
  }
  let early = null;
  if (first) {
    // The result has the shape of the controller's own reading: a file that cannot be read is
    // "read", an empty one "zero", else the conversion's reply. It never fails.
    early = { id: first, result: FolConvert.convertAt(url) };
  }
  window.FolEarly = Object.freeze({
    // The result for file `id`, once, when it is the one started here.
    take: function (id) {
      if (!early || early.id !== String(id)) return null;
      const r = early.result;
      early = null;
      return r;
    },
  });
})();
