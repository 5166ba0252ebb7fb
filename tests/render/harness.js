'use strict';
// Shared by the browser tests, the screenshot tool and the benchmarks: a test page that loads the
// document fonts and the window's scripts up to the page builder's layout pass (served by the
// loopback web server with the host's Content-Security-Policy), and the steps that show a document
// on it.
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { ROOT } = require('../lib/corpus');
const { DIST_WEB, SECURITY_HEADERS, VENDOR_FROM_NODE_MODULES } = require('../lib/webserver');
const testPage = require('../lib/testpage');
const { scriptsUpTo } = require('../lib/scripts');

const WEB = DIST_WEB;
const CSP = SECURITY_HEADERS['Content-Security-Policy'];
const TEST_PAGE = testPage.testPageHtml('render test', scriptsUpTo('/app/layout.js'));

function webReady() {
  return (
    fs.existsSync(path.join(WEB, 'app', 'render.js')) &&
    fs.existsSync(path.join(WEB, 'app', 'fonts', 'sans-R.ttf'))
  );
}

// A browser and the test page, with every page error and CSP report collected in `problems`.
async function openTestPage(options = {}) {
  return testPage.openTestPage({
    pages: { '/render-test.html': TEST_PAGE },
    path: '/render-test.html',
    ready: () => window.FolRender && window.FolRender.layout && window.WMFJS && window.EMFJS,
    server: { fallback: VENDOR_FROM_NODE_MODULES },
    width: options.width,
  });
}

// In the page, as the window does it: build the pages, put them in the container at 96/72 px per
// point (times `scale`), wait for the fonts and one frame, run the layout pass.
async function showDocument(page, json, scale = 1) {
  return page.evaluate(
    async ({ json, scale }) => {
      const container = document.getElementById('pages');
      const t0 = performance.now();
      const recs = FolRender.renderPages(JSON.parse(json));
      const t1 = performance.now();
      container.replaceChildren();
      recs.forEach((rec, i) => {
        const fig = document.createElement('figure');
        fig.className = 'sheet';
        fig.id = 'sheet-' + (i + 1);
        const paper = document.createElement('div');
        paper.className = 'paper';
        paper.innerHTML = rec.svg;
        const svg = paper.firstElementChild;
        svg.setAttribute('width', String(Math.round(((rec.width * 96) / 72) * scale)));
        svg.setAttribute('height', String(Math.round(((rec.height * 96) / 72) * scale)));
        fig.appendChild(paper);
        container.appendChild(fig);
      });
      // A layout first, so that the browser has asked for every face the text uses before the
      // font set is waited for.
      void container.getBoundingClientRect();
      await document.fonts.ready;
      await new Promise((r) => requestAnimationFrame(() => r()));
      const t2 = performance.now();
      await FolRender.layout(container);
      const t3 = performance.now();
      return { pages: recs.length, renderMs: t1 - t0, layoutMs: t3 - t2 };
    },
    { json, scale },
  );
}

// The native dumper of the conversion engine: $FOLVAN_PUB2JSON, else dist/pub2json; '' when absent.
function pub2jsonPath() {
  const env = process.env.FOLVAN_PUB2JSON;
  if (env) return fs.existsSync(env) ? env : '';
  const p = path.join(ROOT, 'dist', 'pub2json');
  return fs.existsSync(p) ? p : '';
}

// The operation list of a document. The dumper exits with an error when the parse fails, after
// writing what it made so far (possibly nothing): that partial list is still a list to render.
function operationList(tool, file) {
  let out;
  try {
    out = execFileSync(tool, [file], {
      encoding: 'utf8',
      maxBuffer: 512 * 1024 * 1024,
      timeout: 60000,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
  } catch (e) {
    if (e.code === 'ETIMEDOUT' || e.signal) throw e;
    out = e.stdout || '';
  }
  return out.trim() ? out : '[]';
}

module.exports = { WEB, CSP, webReady, openTestPage, showDocument, pub2jsonPath, operationList };
