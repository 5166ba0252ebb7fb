/* FolFamilies: the document font families, the one table that every part reads. The page builder
 * maps font names to these families and sets text in them (render.js), the writers embed their
 * faces (flatten.js, export.js), the PowerPoint writer names the Office font each one stands for
 * (pptx.js), and the build makes the style sheet fonts.css, gathers the face files and records the
 * characters of each family from it (scripts/font-families, scripts/gather-fonts). A new family is
 * one entry here; which font names stand for it is the page builder's matter (its name rules,
 * FONT_RULES in render.js).
 *
 * Each family has a key ('sans'): its CSS family is 'fv-' and the key, its files are the key, "-",
 * a face code and ".ttf" (sans-R.ttf ... sans-BI.ttf) in the web tree's app/fonts/. `generic` is
 * the CSS generic family after it in font stacks, `office` the Office font with the same metrics,
 * `files` the source of each face it has (a Debian font package's file, "#n" after a collection's
 * name for its n-th face, or an npm package's file under node_modules/) and `licence` the name and
 * source of its licence text, which families of one foundry share, and `name` the name of its font
 * as the window shows it where it stands in for a document's font. A family without some of the
 * four faces sets text of those in the face that `faceCode` gives, on screen as in the writers
 * (nothing is made bold or slanted by the browser alone).
 *
 * `fallback` makes a family one of the faces that draw the characters a span's own family lacks:
 * the Unicode ranges it is chosen for (limited at build time to the characters its file has), or
 * 'all' for the symbol faces, which serve any character that no family before them serves. The
 * order of the table is the order of that choice.
 *
 * Node loads this file as well: the same object is module.exports there. */
(function (global) {
  'use strict';

  const DEB = '/usr/share/fonts/truetype/';
  const NPM = 'node_modules/@expo-google-fonts/';

  // The four faces of every family: code, CSS weight and style, and the weight class that the
  // file must declare.
  const FACES = [
    { code: 'R', weight: 'normal', style: 'normal', weightClass: 400 },
    { code: 'B', weight: 'bold', style: 'normal', weightClass: 700 },
    { code: 'I', weight: 'normal', style: 'italic', weightClass: 400 },
    { code: 'BI', weight: 'bold', style: 'italic', weightClass: 700 },
  ];

  const NOTO = { name: 'noto', file: '/usr/share/doc/fonts-noto-core/copyright' };

  // A Noto family of Debian's fonts-noto-core in its regular and bold faces.
  function noto(key, office, name, fallback, serif) {
    const file = (w) => DEB + 'noto/Noto' + name + '-' + w + '.ttf';
    return {
      key,
      name: 'Noto ' + name.replace(/([a-z])([A-Z])/g, '$1 $2'),
      office,
      fallback,
      generic: serif ? 'serif' : 'sans-serif',
      licence: NOTO,
      files: { R: file('Regular'), B: file('Bold') },
    };
  }

  const LIBERATION = { name: 'liberation', file: '/usr/share/doc/fonts-liberation2/copyright' };

  const FAMILIES = [
    {
      key: 'sans',
      name: 'Liberation Sans',
      generic: 'sans-serif',
      office: 'Arial',
      licence: LIBERATION,
      // Latin (Vietnamese too), Greek and Cyrillic for the families that lack them.
      fallback: [
        [0x0000, 0x052f],
        [0x1d00, 0x1fff],
        [0x2000, 0x20cf],
        [0x2c60, 0x2c7f],
        [0xa720, 0xa7ff],
      ],
      files: {
        R: DEB + 'liberation2/LiberationSans-Regular.ttf',
        B: DEB + 'liberation2/LiberationSans-Bold.ttf',
        I: DEB + 'liberation2/LiberationSans-Italic.ttf',
        BI: DEB + 'liberation2/LiberationSans-BoldItalic.ttf',
      },
    },
    {
      key: 'serif',
      name: 'Liberation Serif',
      generic: 'serif',
      office: 'Times New Roman',
      licence: LIBERATION,
      files: {
        R: DEB + 'liberation2/LiberationSerif-Regular.ttf',
        B: DEB + 'liberation2/LiberationSerif-Bold.ttf',
        I: DEB + 'liberation2/LiberationSerif-Italic.ttf',
        BI: DEB + 'liberation2/LiberationSerif-BoldItalic.ttf',
      },
    },
    {
      key: 'mono',
      name: 'Liberation Mono',
      generic: 'monospace',
      office: 'Courier New',
      licence: LIBERATION,
      files: {
        R: DEB + 'liberation2/LiberationMono-Regular.ttf',
        B: DEB + 'liberation2/LiberationMono-Bold.ttf',
        I: DEB + 'liberation2/LiberationMono-Italic.ttf',
        BI: DEB + 'liberation2/LiberationMono-BoldItalic.ttf',
      },
    },
    {
      key: 'carlito',
      name: 'Carlito',
      generic: 'sans-serif',
      office: 'Calibri',
      licence: { name: 'carlito', file: '/usr/share/doc/fonts-crosextra-carlito/copyright' },
      files: {
        R: DEB + 'crosextra/Carlito-Regular.ttf',
        B: DEB + 'crosextra/Carlito-Bold.ttf',
        I: DEB + 'crosextra/Carlito-Italic.ttf',
        BI: DEB + 'crosextra/Carlito-BoldItalic.ttf',
      },
    },
    {
      key: 'caladea',
      name: 'Caladea',
      generic: 'serif',
      office: 'Cambria',
      licence: { name: 'caladea', file: '/usr/share/doc/fonts-crosextra-caladea/copyright' },
      files: {
        R: DEB + 'crosextra/Caladea-Regular.ttf',
        B: DEB + 'crosextra/Caladea-Bold.ttf',
        I: DEB + 'crosextra/Caladea-Italic.ttf',
        BI: DEB + 'crosextra/Caladea-BoldItalic.ttf',
      },
    },
    {
      key: 'gelasio',
      name: 'Gelasio',
      generic: 'serif',
      office: 'Georgia',
      licence: { name: 'gelasio', file: NPM + 'gelasio/LICENSE_FONT' },
      files: {
        R: NPM + 'gelasio/400Regular/Gelasio_400Regular.ttf',
        B: NPM + 'gelasio/700Bold/Gelasio_700Bold.ttf',
        I: NPM + 'gelasio/400Regular_Italic/Gelasio_400Regular_Italic.ttf',
        BI: NPM + 'gelasio/700Bold_Italic/Gelasio_700Bold_Italic.ttf',
      },
    },
    {
      key: 'garamond',
      name: 'EB Garamond',
      generic: 'serif',
      office: 'Garamond',
      licence: { name: 'eb-garamond', file: NPM + 'eb-garamond/LICENSE_FONT' },
      files: {
        R: NPM + 'eb-garamond/400Regular/EBGaramond_400Regular.ttf',
        B: NPM + 'eb-garamond/700Bold/EBGaramond_700Bold.ttf',
        I: NPM + 'eb-garamond/400Regular_Italic/EBGaramond_400Regular_Italic.ttf',
        BI: NPM + 'eb-garamond/700Bold_Italic/EBGaramond_700Bold_Italic.ttf',
      },
    },
    {
      key: 'comic',
      name: 'Comic Neue',
      generic: 'sans-serif',
      office: 'Comic Sans MS',
      licence: { name: 'comic-neue', file: NPM + 'comic-neue/LICENSE_FONT' },
      files: {
        R: NPM + 'comic-neue/400Regular/ComicNeue_400Regular.ttf',
        B: NPM + 'comic-neue/700Bold/ComicNeue_700Bold.ttf',
        I: NPM + 'comic-neue/400Regular_Italic/ComicNeue_400Regular_Italic.ttf',
        BI: NPM + 'comic-neue/700Bold_Italic/ComicNeue_700Bold_Italic.ttf',
      },
    },

    // Script families, from Debian's font packages. Laksaman is TLWG's face made from TH Sarabun
    // New, with its metrics; Noto's faces are Google's, WenQuanYi Micro Hei (Chinese, Japanese
    // and Korean in one face) is derived from Droid Sans Fallback; DejaVu Sans and Noto Sans
    // Symbols 2 hold the symbols and dingbats that the symbol fonts' characters become.
    {
      key: 'thai',
      name: 'Laksaman',
      generic: 'sans-serif',
      office: 'TH Sarabun New',
      fallback: [[0x0e00, 0x0e7f]],
      licence: { name: 'tlwg', file: '/usr/share/doc/fonts-tlwg-laksaman-ttf/copyright' },
      files: {
        R: DEB + 'tlwg/Laksaman.ttf',
        B: DEB + 'tlwg/Laksaman-Bold.ttf',
        I: DEB + 'tlwg/Laksaman-Italic.ttf',
        BI: DEB + 'tlwg/Laksaman-BoldItalic.ttf',
      },
    },
    noto('lao', 'DokChampa', 'SansLao', [[0x0e80, 0x0eff]]),
    // Naskh holds the Persian and Urdu letters as well.
    noto(
      'arabic',
      'Traditional Arabic',
      'NaskhArabic',
      [
        [0x0600, 0x06ff],
        [0x0750, 0x077f],
        [0x08a0, 0x08ff],
        [0xfb50, 0xfdff],
        [0xfe70, 0xfeff],
      ],
      true,
    ),
    noto('hebrew', 'David', 'SansHebrew', [
      [0x0590, 0x05ff],
      [0xfb1d, 0xfb4f],
    ]),
    noto('devanagari', 'Mangal', 'SansDevanagari', [
      [0x0900, 0x097f],
      [0xa8e0, 0xa8ff],
    ]),
    noto('bengali', 'Vrinda', 'SansBengali', [[0x0980, 0x09ff]]),
    noto('tamil', 'Latha', 'SansTamil', [[0x0b80, 0x0bff]]),
    noto('armenian', 'Sylfaen', 'SansArmenian', [
      [0x0530, 0x058f],
      [0xfb13, 0xfb17],
    ]),
    noto('georgian', 'Sylfaen', 'SansGeorgian', [
      [0x10a0, 0x10ff],
      [0x2d00, 0x2d2f],
      [0x1c90, 0x1cbf],
    ]),
    {
      key: 'cjk',
      name: 'WenQuanYi Micro Hei',
      generic: 'sans-serif',
      office: 'SimSun',
      fallback: [
        [0x1100, 0x11ff],
        [0x2e80, 0x2fdf],
        [0x3000, 0x33ff],
        [0x3400, 0x4dbf],
        [0x4e00, 0x9fff],
        [0xa960, 0xa97f],
        [0xac00, 0xd7ff],
        [0xf900, 0xfaff],
        [0xfe30, 0xfe4f],
        [0xff00, 0xffef],
      ],
      licence: { name: 'wenquanyi', file: '/usr/share/doc/fonts-wqy-microhei/copyright' },
      files: { R: DEB + 'wqy/wqy-microhei.ttc#0' },
    },
    {
      key: 'symbols',
      name: 'DejaVu Sans',
      generic: 'sans-serif',
      office: 'Segoe UI Symbol',
      fallback: 'all',
      licence: { name: 'dejavu', file: '/usr/share/doc/fonts-dejavu-core/copyright' },
      files: { R: DEB + 'dejavu/DejaVuSans.ttf', B: DEB + 'dejavu/DejaVuSans-Bold.ttf' },
    },
    {
      key: 'symbols2',
      name: 'Noto Sans Symbols 2',
      generic: 'sans-serif',
      office: 'Segoe UI Symbol',
      fallback: 'all',
      licence: NOTO,
      files: { R: DEB + 'noto/NotoSansSymbols2-Regular.ttf' },
    },
  ];

  // The face code whose file sets text of face `code` in a family: the face itself, else the one
  // that keeps its weight, else the regular.
  const STAND_IN = { R: ['R'], B: ['B', 'R'], I: ['I', 'R'], BI: ['BI', 'B', 'I', 'R'] };
  const BY_KEY = new Map(FAMILIES.map((f) => [f.key, f]));

  function faceCode(key, code) {
    const fam = BY_KEY.get(key);
    if (!fam) return 'R';
    return (STAND_IN[code] || ['R']).find((c) => fam.files[c]) || 'R';
  }

  const FolFamilies = { FAMILIES, FACES, faceCode, keys: FAMILIES.map((f) => f.key) };
  global.FolFamilies = FolFamilies;
  if (typeof module === 'object' && module && module.exports) module.exports = FolFamilies;
})(typeof globalThis !== 'undefined' ? globalThis : this);
