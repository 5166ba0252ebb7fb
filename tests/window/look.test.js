'use strict';
// The window's look in both colour schemes: palette roles, white pages, reduced motion, keyboard
// focus, and the viewer toolbar on a narrow window.
const test = require('node:test');
const assert = require('node:assert/strict');
const { windowSuite } = require('../lib/window');

const suite = windowSuite(test);
const open = (t, options) => suite.open(t, options);

// Computed colours of the main surfaces; a page sheet is added to the viewer to read its paper.
function surfaces() {
  const pages = document.getElementById('pages');
  if (!pages.querySelector('.paper'))
    pages.innerHTML = '<figure class="sheet"><div class="paper"></div><figcaption>x</figcaption></figure>';
  const cs = (sel, pseudo) => getComputedStyle(document.querySelector(sel), pseudo);
  return {
    desk: cs('body').backgroundColor,
    ink: cs('body').color,
    band: cs('.topbar').backgroundColor,
    onBand: cs('.menu-btn').color,
    card: cs('.choice').backgroundColor,
    rule: cs('.choice').borderTopColor,
    muted: cs('.hint').color,
    stripes: Array.from(document.querySelectorAll('.cmyk span'), (s) => getComputedStyle(s).backgroundColor),
    paper: [cs('.paper').backgroundColor, cs('.paper').color],
    toolbar: cs('.toolbar').backgroundColor,
    dialog: cs('#about').backgroundColor,
    filled: [cs('#btn-pdf').backgroundColor, cs('#btn-pdf').color],
  };
}

const LIGHT = {
  desk: 'rgb(233, 236, 238)',
  ink: 'rgb(23, 32, 44)',
  band: 'rgb(23, 32, 44)',
  onBand: 'rgb(238, 241, 244)',
  card: 'rgb(251, 251, 249)',
  rule: 'rgb(207, 213, 218)',
  muted: 'rgb(85, 96, 112)',
  stripes: ['rgb(10, 111, 151)', 'rgb(200, 64, 111)', 'rgb(242, 177, 52)', 'rgb(23, 32, 44)'],
  paper: ['rgb(255, 255, 255)', 'rgb(0, 0, 0)'],
  toolbar: 'rgb(251, 251, 249)',
  dialog: 'rgb(251, 251, 249)',
  filled: ['rgb(10, 111, 151)', 'rgb(255, 255, 255)'],
};
const DARK = {
  desk: 'rgb(20, 24, 29)',
  ink: 'rgb(229, 232, 236)',
  band: 'rgb(11, 14, 18)',
  onBand: 'rgb(229, 232, 236)',
  card: 'rgb(29, 34, 40)',
  rule: 'rgb(52, 60, 69)',
  muted: 'rgb(158, 167, 178)',
  stripes: ['rgb(92, 194, 234)', 'rgb(236, 111, 154)', 'rgb(245, 193, 87)', 'rgb(93, 104, 118)'],
  paper: ['rgb(255, 255, 255)', 'rgb(0, 0, 0)'],
  toolbar: 'rgb(29, 34, 40)',
  dialog: 'rgb(29, 34, 40)',
  filled: ['rgb(92, 194, 234)', 'rgb(8, 32, 43)'],
};

test('the palette follows the system scheme, can be forced by data-theme, and pages stay white', async (t) => {
  const light = await open(t, { colorScheme: 'light' });
  assert.deepEqual(await light.page.evaluate(surfaces), LIGHT);
  await light.page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
  await light.page.waitForTimeout(300); // the card borders fade over 0.15 s
  assert.deepEqual(await light.page.evaluate(surfaces), DARK);
  const dark = await open(t, { colorScheme: 'dark' });
  assert.deepEqual(await dark.page.evaluate(surfaces), DARK);
  await dark.page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
  await dark.page.waitForTimeout(300);
  assert.deepEqual(await dark.page.evaluate(surfaces), LIGHT);
});

test('the busy ring turns, and stands still when reduced motion is asked for', async (t) => {
  // An opening whose file never arrives keeps the status busy.
  const busy = (page) =>
    page.evaluate(() => {
      window.FolvanDesktop.openOne({ name: 'x.pub', file: { arrayBuffer: () => new Promise(() => {}) } });
      const ring = getComputedStyle(document.getElementById('status'), '::before');
      return {
        text: document.getElementById('status').textContent,
        classes: [document.getElementById('status').className, document.body.classList.contains('is-busy')],
        ring: [
          ring.width,
          ring.borderTopWidth,
          ring.borderTopColor,
          ring.borderRightColor,
          ring.animationName,
          ring.animationDuration,
        ],
        hover: getComputedStyle(document.querySelector('.choice')).transitionDuration,
      };
    });
  const moving = await busy((await open(t)).page);
  assert.deepEqual(moving, {
    text: 'Lecture de x.pub…',
    classes: ['status busy', true],
    ring: ['12px', '2px', 'rgb(10, 111, 151)', 'rgba(0, 0, 0, 0)', 'fv-turn', '0.8s'],
    hover: '0.15s, 0.15s',
  });
  const still = await busy((await open(t, { reducedMotion: 'reduce' })).page);
  assert.equal(still.ring[4], 'none');
  assert.equal(still.hover, '0s');
});

test('keyboard focus is a visible ring, sun on the header band and cyan elsewhere', async (t) => {
  const { page } = await open(t);
  const ring = () =>
    page.evaluate(() => {
      const el = document.activeElement;
      const cs = getComputedStyle(el);
      return [el.id, cs.outlineStyle, cs.outlineWidth, cs.outlineColor, cs.outlineOffset];
    });
  await page.keyboard.press('Tab');
  assert.deepEqual(await ring(), ['m-open', 'solid', '2px', 'rgb(242, 177, 52)', '3px']);
  for (let i = 0; i < 4; i++) await page.keyboard.press('Tab');
  assert.deepEqual(await ring(), ['b-open', 'solid', '2px', 'rgb(10, 111, 151)', '3px']);
});

test('on a narrow window a long name is cut with an ellipsis and the actions wrap below it', async (t) => {
  const { page } = await open(t, { viewport: { width: 640, height: 800 } });
  const r = await page.evaluate(() => {
    document.getElementById('home').hidden = true;
    document.getElementById('viewer').hidden = false;
    document.getElementById('doc-name').textContent =
      'Un nom de document vraiment très long, '.repeat(6) + '.pub';
    document.getElementById('doc-meta').textContent = '3 pages · ouvert en 0,4 s';
    document.getElementById('vstatus').textContent = '';
    const name = document.getElementById('doc-name');
    const box = (sel) => document.querySelector(sel).getBoundingClientRect();
    return {
      cut: name.scrollWidth > name.clientWidth && getComputedStyle(name).textOverflow === 'ellipsis',
      below: box('.actions').top >= box('.doc-title').bottom,
      inside: box('.toolbar').right <= window.innerWidth,
      emptyStatus: getComputedStyle(document.getElementById('vstatus')).display,
      emptyList: document.getElementById('batch-list').getBoundingClientRect().height,
    };
  });
  assert.deepEqual(r, { cut: true, below: true, inside: true, emptyStatus: 'none', emptyList: 0 });
});

// The fault: with forced colours the system recoloured the pages, and the pressed state of the
// zoom toggle (its ground) vanished. The page area keeps its colours; a pressed toggle has an
// outline in a system colour.
test('forced colours keep the pages as they are and outline a pressed toggle', async (t) => {
  const { page } = await open(t);
  await page.emulateMedia({ forcedColors: 'active' });
  const read = () =>
    page.evaluate(() => {
      document.getElementById('home').hidden = true;
      document.getElementById('viewer').hidden = false;
      const pages = document.getElementById('pages');
      pages.innerHTML =
        '<figure class="sheet"><div class="paper"><svg viewBox="0 0 10 10"><rect width="10" height="10" fill="#c8406f"/></svg></div></figure>';
      const zoom = getComputedStyle(document.getElementById('btn-thumbs'));
      return {
        adjust: getComputedStyle(pages).forcedColorAdjust,
        fill: getComputedStyle(pages.querySelector('rect')).fill,
        outline: [zoom.outlineStyle, zoom.outlineWidth],
      };
    });
  const before = await read();
  assert.deepEqual([before.adjust, before.fill, before.outline[0]], ['none', 'rgb(200, 64, 111)', 'none']);
  await page.click('#btn-thumbs');
  await page.mouse.click(5, 400);
  const pressed = await read();
  assert.deepEqual(pressed.outline, ['solid', '2px']);
});
