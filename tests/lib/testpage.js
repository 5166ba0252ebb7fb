'use strict';
// The test pages of the page builder's and writers' browser tests: a page that loads the document
// fonts and a list of scripts from the web tree, served by the loopback web server with the host's
// protection headers, opened in Chromium with every page error and CSP report collected.
const { startWebServer } = require('./webserver');
const browser = require('./browser');

// The HTML of a test page: the document fonts, the sheet styles of the window and `scripts`, and
// an empty #pages container. `sansBody` gives the body the sans-serif face.
function testPageHtml(title, scripts, { sansBody = true } = {}) {
  const body = sansBody
    ? 'body{margin:0;background:#d8d8d8;font-family:sans-serif}'
    : 'body{margin:0;background:#d8d8d8}';
  return `<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>${title}</title>
<link rel="stylesheet" href="/app/fonts.css">
<style>${body}.sheet{margin:0 0 12px;padding:0}
.paper{background:#fff;display:block;line-height:0}.paper>svg{display:block}</style>
${scripts.map((s) => `<script src="${s}"></script>`).join('\n')}
</head><body><div id="pages"></div></body></html>`;
}

// Page errors, console errors and CSP reports of `page`, as they come, in `problems`.
function collectProblems(page, problems = []) {
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('console', (m) => {
    const t = m.text();
    if (m.type() === 'error' || /Content Security Policy/i.test(t))
      problems.push('console ' + m.type() + ': ' + t);
  });
  return problems;
}

// The favicon that Chromium asks for is answered with no content.
function noFavicon(req, res, url) {
  if (url.pathname !== '/favicon.ico') return false;
  res.writeHead(204);
  res.end();
  return true;
}

// Starts a web server for `pages` (path -> HTML) with no caching, opens `path` in a browser
// (`options.browser`, else one of its own) and waits until `ready` holds in the page. `server`
// adds options of the web server (fallback, handle, ...); its `handle` is asked before the
// favicon is answered. Resolves to { page, problems, server, close }.
async function openTestPage({
  pages,
  path,
  ready,
  server: serverOptions = {},
  browser: shared = null,
  width = 1000,
}) {
  const { handle } = serverOptions;
  const server = await startWebServer({
    ...serverOptions,
    pages,
    noStore: true,
    record: false,
    handle: (req, res, url, body) => (handle && handle(req, res, url, body)) || noFavicon(req, res, url),
  });
  const b = shared || (await browser.launch());
  const page = await b.newPage({ viewport: { width, height: 800 } });
  const problems = collectProblems(page);
  await page.goto(server.origin + path);
  await page.waitForFunction(ready);
  return {
    page,
    problems,
    server,
    async close() {
      await page.close();
      if (!shared) await b.close();
      await server.close();
    },
  };
}

module.exports = { testPageHtml, collectProblems, openTestPage };
