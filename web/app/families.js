/* FolFamilies: the document font families, the one table that every part reads. The page builder
 * maps font names to these families and sets text in them (render.js), the writers embed their
 * faces (flatten.js, export.js), the PowerPoint writer names the Office font each one stands for
 * (pptx.js), and the build makes the style sheet fonts.css and gathers the face files from it
 * (scripts/font-families, scripts/gather-fonts). A new family is one entry here; which font names
 * stand for it is the page builder's matter (its name rules, FONT_RULES in render.js).
 *
 * Each family has a key ('sans'): its CSS family is 'fv-' and the key, its files are the key, "-",
 * a face code and ".ttf" (sans-R.ttf ... sans-BI.ttf) in the web tree's app/fonts/. `generic` is
 * the CSS generic family after it in font stacks, `office` the Office font with the same metrics,
 * `files` the source of each face (a Debian font package's file, or an npm package's under
 * node_modules/) and `licence` the name and source of its licence text, which families of one
 * foundry share.
 *
 * Node loads this file as well: the same object is module.exports there. */
(function (global) {
  'use strict';

  const DEB = '/usr/share/fonts/truetype/';
  const NPM = 'node_modules/@expo-google-fonts/';

  // The four faces of every family: code, CSS weight and style, jsPDF's style name, and the
  // weight class that the file must declare.
  const FACES = [
    { code: 'R', weight: 'normal', style: 'normal', pdf: 'normal', weightClass: 400 },
    { code: 'B', weight: 'bold', style: 'normal', pdf: 'bold', weightClass: 700 },
    { code: 'I', weight: 'normal', style: 'italic', pdf: 'italic', weightClass: 400 },
    { code: 'BI', weight: 'bold', style: 'italic', pdf: 'bolditalic', weightClass: 700 },
  ];

  const LIBERATION = { name: 'liberation', file: '/usr/share/doc/fonts-liberation2/copyright' };

  const FAMILIES = [
    {
      key: 'sans', generic: 'sans-serif', office: 'Arial', licence: LIBERATION,
      files: {
        R: DEB + 'liberation2/LiberationSans-Regular.ttf', B: DEB + 'liberation2/LiberationSans-Bold.ttf',
        I: DEB + 'liberation2/LiberationSans-Italic.ttf', BI: DEB + 'liberation2/LiberationSans-BoldItalic.ttf',
      },
    },
    {
      key: 'serif', generic: 'serif', office: 'Times New Roman', licence: LIBERATION,
      files: {
        R: DEB + 'liberation2/LiberationSerif-Regular.ttf', B: DEB + 'liberation2/LiberationSerif-Bold.ttf',
        I: DEB + 'liberation2/LiberationSerif-Italic.ttf', BI: DEB + 'liberation2/LiberationSerif-BoldItalic.ttf',
      },
    },
    {
      key: 'mono', generic: 'monospace', office: 'Courier New', licence: LIBERATION,
      files: {
        R: DEB + 'liberation2/LiberationMono-Regular.ttf', B: DEB + 'liberation2/LiberationMono-Bold.ttf',
        I: DEB + 'liberation2/LiberationMono-Italic.ttf', BI: DEB + 'liberation2/LiberationMono-BoldItalic.ttf',
      },
    },
    {
      key: 'carlito', generic: 'sans-serif', office: 'Calibri',
      licence: { name: 'carlito', file: '/usr/share/doc/fonts-crosextra-carlito/copyright' },
      files: {
        R: DEB + 'crosextra/Carlito-Regular.ttf', B: DEB + 'crosextra/Carlito-Bold.ttf',
        I: DEB + 'crosextra/Carlito-Italic.ttf', BI: DEB + 'crosextra/Carlito-BoldItalic.ttf',
      },
    },
    {
      key: 'caladea', generic: 'serif', office: 'Cambria',
      licence: { name: 'caladea', file: '/usr/share/doc/fonts-crosextra-caladea/copyright' },
      files: {
        R: DEB + 'crosextra/Caladea-Regular.ttf', B: DEB + 'crosextra/Caladea-Bold.ttf',
        I: DEB + 'crosextra/Caladea-Italic.ttf', BI: DEB + 'crosextra/Caladea-BoldItalic.ttf',
      },
    },
    {
      key: 'gelasio', generic: 'serif', office: 'Georgia',
      licence: { name: 'gelasio', file: NPM + 'gelasio/LICENSE_FONT' },
      files: {
        R: NPM + 'gelasio/400Regular/Gelasio_400Regular.ttf', B: NPM + 'gelasio/700Bold/Gelasio_700Bold.ttf',
        I: NPM + 'gelasio/400Regular_Italic/Gelasio_400Regular_Italic.ttf',
        BI: NPM + 'gelasio/700Bold_Italic/Gelasio_700Bold_Italic.ttf',
      },
    },
    {
      key: 'garamond', generic: 'serif', office: 'Garamond',
      licence: { name: 'eb-garamond', file: NPM + 'eb-garamond/LICENSE_FONT' },
      files: {
        R: NPM + 'eb-garamond/400Regular/EBGaramond_400Regular.ttf', B: NPM + 'eb-garamond/700Bold/EBGaramond_700Bold.ttf',
        I: NPM + 'eb-garamond/400Regular_Italic/EBGaramond_400Regular_Italic.ttf',
        BI: NPM + 'eb-garamond/700Bold_Italic/EBGaramond_700Bold_Italic.ttf',
      },
    },
    {
      key: 'comic', generic: 'sans-serif', office: 'Comic Sans MS',
      licence: { name: 'comic-neue', file: NPM + 'comic-neue/LICENSE_FONT' },
      files: {
        R: NPM + 'comic-neue/400Regular/ComicNeue_400Regular.ttf', B: NPM + 'comic-neue/700Bold/ComicNeue_700Bold.ttf',
        I: NPM + 'comic-neue/400Regular_Italic/ComicNeue_400Regular_Italic.ttf',
        BI: NPM + 'comic-neue/700Bold_Italic/ComicNeue_700Bold_Italic.ttf',
      },
    },
  ];

  const FolFamilies = { FAMILIES, FACES, keys: FAMILIES.map((f) => f.key) };
  global.FolFamilies = FolFamilies;
  if (typeof module === 'object' && module && module.exports) module.exports = FolFamilies;
})(typeof globalThis !== 'undefined' ? globalThis : this);
