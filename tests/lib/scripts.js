'use strict';
// The window's scripts, read from the <script src> list of the window page (web/ui/index.html), in
// the order in which it loads them. That order follows the dependencies, so a test page that needs
// one module loads the window's scripts up to it, and no test keeps a list of its own.
const fs = require('fs');
const path = require('path');

const INDEX = path.join(__dirname, '..', '..', 'web', 'ui', 'index.html');

function windowScripts() {
  const html = fs.readFileSync(INDEX, 'utf8');
  return Array.from(html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g), (m) => m[1]);
}

// The window's modules up to and including `last`, in the page's order.
function scriptsUpTo(last) {
  const all = windowScripts();
  const i = all.indexOf(last);
  if (i < 0) throw new Error(`${last} is not a script of the window page`);
  // The window's own scripts (under /ui/, such as the first one, which starts the conversion
  // worker and the reading of a file) are no part of a module's test page.
  return all.slice(0, i + 1).filter((s) => !s.startsWith('/ui/'));
}

module.exports = { windowScripts, scriptsUpTo };
