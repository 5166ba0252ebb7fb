'use strict';
// The web tree that the host embeds: mk/20-web.mk's assembly of dist/web/ on a small tree of its
// own, the real dist/web/ against web/ and the files that the build generates into it, and the
// generated style sheet of the document fonts against their files.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const ROOT = path.join(__dirname, '..', '..');

// Every file under dir, as paths relative to it, sorted.
function filesUnder(dir) {
  const out = [];
  const walk = (rel) => {
    for (const e of fs.readdirSync(path.join(dir, rel), { withFileTypes: true })) {
      const p = rel ? rel + '/' + e.name : e.name;
      if (e.isDirectory()) walk(p);
      else out.push(p);
    }
  };
  if (fs.existsSync(dir)) walk('');
  return out.sort();
}

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

test('a file removed from web/ stayed in dist/web: the tree is web/ and the generated files, at every make', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'folvan-web-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  // The project's fragment, with one generated file and one generated folder.
  write(
    path.join(dir, 'Makefile'),
    [
      'DIST := $(CURDIR)/dist',
      'BUILD := $(CURDIR)/build',
      'ALL :=',
      'TESTS :=',
      'WEB_GENERATED := $(DIST)/web/app/made.js',
      'WEB_GENERATED_DIRS := app/fonts',
      `include ${path.join(ROOT, 'mk', '20-web.mk')}`,
      '.DEFAULT_GOAL := all',
      'all: $(ALL)',
      '$(DIST)/web/app/made.js:',
      '\t@mkdir -p $(@D) && echo made > $@',
      '',
    ].join('\n'),
  );
  for (const f of ['app/a.js', 'app/old.js', 'ui/index.html', 'extra/only.js'])
    write(path.join(dir, 'web', f), f);
  write(path.join(dir, 'dist/web/app/fonts/sans-R.ttf'), 'face');
  write(path.join(dir, 'dist/web/app/stray.js'), 'from an older tree');
  // The test runs under make: the inner make must not take the outer one's flags or job slots.
  const env = { ...process.env };
  for (const k of ['MAKEFLAGS', 'MFLAGS', 'MAKELEVEL', 'MAKEOVERRIDES']) delete env[k];
  const make = () => execFileSync('make', ['-s', '-C', dir], { env, encoding: 'utf8' });

  make();
  assert.deepEqual(filesUnder(path.join(dir, 'dist/web')), [
    'app/a.js',
    'app/fonts/sans-R.ttf',
    'app/made.js',
    'app/old.js',
    'extra/only.js',
    'ui/index.html',
  ]);

  // File times have the kernel's clock tick as their grain: changes made in the tick of the stamp
  // would not be newer than it. The stamp goes back in time, so they are.
  const past = new Date(Date.now() - 10000);
  fs.utimesSync(path.join(dir, 'build/web.stamp'), past, past);
  fs.rmSync(path.join(dir, 'web/app/old.js'));
  fs.renameSync(path.join(dir, 'web/ui/index.html'), path.join(dir, 'web/ui/page.html'));
  fs.rmSync(path.join(dir, 'web/extra'), { recursive: true });
  make();
  assert.deepEqual(filesUnder(path.join(dir, 'dist/web')), [
    'app/a.js',
    'app/fonts/sans-R.ttf',
    'app/made.js',
    'ui/page.html',
  ]);
  assert.equal(fs.existsSync(path.join(dir, 'dist/web/extra')), false, 'the emptied folder goes too');
});

test(
  'fonts.css declares exactly the face files of app/fonts',
  { skip: !fs.existsSync(path.join(ROOT, 'dist/web/app/fonts.css')) && 'dist/web is not built' },
  () => {
    const css = fs.readFileSync(path.join(ROOT, 'dist/web/app/fonts.css'), 'utf8');
    const declared = [...new Set(Array.from(css.matchAll(/url\('fonts\/([^']+)'\)/g), (m) => m[1]))].sort();
    const files = fs
      .readdirSync(path.join(ROOT, 'dist/web/app/fonts'))
      .filter((f) => f.endsWith('.ttf'))
      .sort();
    assert.ok(declared.length > 0);
    assert.deepEqual(declared, files);
  },
);

test(
  'dist/web holds exactly web/ and the generated files',
  { skip: process.env.WEB_GENERATED === undefined && 'run by make test-web' },
  () => {
    const generated = process.env.WEB_GENERATED.split(/\s+/).filter(Boolean);
    const folders = (process.env.WEB_GENERATED_DIRS || '').split(/\s+/).filter(Boolean);
    const dist = filesUnder(path.join(ROOT, 'dist', 'web'));
    const expected = [...new Set([...filesUnder(path.join(ROOT, 'web')), ...generated])].sort();
    assert.deepEqual(
      dist.filter((f) => !folders.some((d) => f.startsWith(d + '/'))),
      expected,
    );
    for (const d of folders)
      assert.ok(
        dist.some((f) => f.startsWith(d + '/')),
        `${d} is filled`,
      );
  },
);
