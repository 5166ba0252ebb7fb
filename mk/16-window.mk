# The window: its page lives in web/ui and web/assets; this fragment adds what is made at build
# time into dist/web/: the 256-pixel icon, the window's own fonts as WOFF with their licences, and
# the browser builds of jsPDF, svg2pdf.js, JSZip and HarfBuzz (harfbuzzjs: its module, the shaping
# and subsetting WebAssembly, which the PDF writer loads when it writes text) with theirs. Tests
# drive Debian's Chromium.

# Debian's interpreter, which has python3-fonttools (a python3 earlier on PATH may not).
DEB_PYTHON ?= /usr/bin/python3
NPM := node_modules
UI_FONTS := $(DIST)/web/assets/ui
VENDOR := $(DIST)/web/app/vendor
HARFBUZZ_FILES := index.mjs harfbuzz.js harfbuzz.wasm harfbuzz-subset.wasm

WINDOW_FILES := \
  $(DIST)/web/ui/icon-256.png \
  $(UI_FONTS)/atkinson-400.woff $(UI_FONTS)/atkinson-700.woff $(UI_FONTS)/youngserif.woff \
  $(UI_FONTS)/LICENSE-atkinson.txt $(UI_FONTS)/LICENSE-youngserif.txt \
  $(VENDOR)/jspdf.umd.min.js $(VENDOR)/svg2pdf.umd.min.js $(VENDOR)/jszip.min.js \
  $(VENDOR)/LICENSE-jspdf.txt $(VENDOR)/LICENSE-svg2pdf.js.txt $(VENDOR)/LICENSE-jszip.txt \
  $(addprefix $(VENDOR)/harfbuzzjs/,$(HARFBUZZ_FILES) LICENSE)
WEB_GENERATED += $(WINDOW_FILES)
ALL += $(WINDOW_FILES)

$(DIST)/web/ui/icon-256.png: web/ui/icon.svg
	@mkdir -p $(@D)
	rsvg-convert -w 256 -h 256 -o $@ $<

ATKINSON := $(NPM)/@expo-google-fonts/atkinson-hyperlegible-next
YOUNG := $(NPM)/@expo-google-fonts/young-serif
woff = $(DEB_PYTHON) -c 'import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); f.flavor = "woff"; f.save(sys.argv[2])' $(1) $(2)

$(UI_FONTS)/atkinson-400.woff: $(ATKINSON)/400Regular/AtkinsonHyperlegibleNext_400Regular.ttf
	@mkdir -p $(@D)
	$(call woff,$<,$@)
$(UI_FONTS)/atkinson-700.woff: $(ATKINSON)/700Bold/AtkinsonHyperlegibleNext_700Bold.ttf
	@mkdir -p $(@D)
	$(call woff,$<,$@)
$(UI_FONTS)/youngserif.woff: $(YOUNG)/400Regular/YoungSerif_400Regular.ttf
	@mkdir -p $(@D)
	$(call woff,$<,$@)
$(UI_FONTS)/LICENSE-atkinson.txt: $(ATKINSON)/LICENSE_FONT
	@mkdir -p $(@D)
	cp $< $@
$(UI_FONTS)/LICENSE-youngserif.txt: $(YOUNG)/LICENSE_FONT
	@mkdir -p $(@D)
	cp $< $@

$(VENDOR)/jspdf.umd.min.js: $(NPM)/jspdf/dist/jspdf.umd.min.js
$(VENDOR)/LICENSE-jspdf.txt: $(NPM)/jspdf/LICENSE
$(VENDOR)/svg2pdf.umd.min.js: $(NPM)/svg2pdf.js/dist/svg2pdf.umd.min.js
$(VENDOR)/LICENSE-svg2pdf.js.txt: $(NPM)/svg2pdf.js/LICENSE
$(VENDOR)/jszip.min.js: $(NPM)/jszip/dist/jszip.min.js
$(VENDOR)/LICENSE-jszip.txt: $(NPM)/jszip/LICENSE.markdown
$(VENDOR)/harfbuzzjs/index.mjs: $(NPM)/harfbuzzjs/dist/index.mjs
$(VENDOR)/harfbuzzjs/harfbuzz.js: $(NPM)/harfbuzzjs/dist/harfbuzz.js
$(VENDOR)/harfbuzzjs/harfbuzz.wasm: $(NPM)/harfbuzzjs/dist/harfbuzz.wasm
$(VENDOR)/harfbuzzjs/harfbuzz-subset.wasm: $(NPM)/harfbuzzjs/dist/harfbuzz-subset.wasm
$(VENDOR)/harfbuzzjs/LICENSE: $(NPM)/harfbuzzjs/LICENSE
$(VENDOR)/jspdf.umd.min.js $(VENDOR)/svg2pdf.umd.min.js $(VENDOR)/jszip.min.js \
$(addprefix $(VENDOR)/harfbuzzjs/,$(HARFBUZZ_FILES) LICENSE) \
$(VENDOR)/LICENSE-jspdf.txt $(VENDOR)/LICENSE-svg2pdf.js.txt $(VENDOR)/LICENSE-jszip.txt:
	@mkdir -p $(@D)
	cp $< $@

# Window tests: the page served from dist/web over loopback, driven in Chromium.
.PHONY: test-window shots-window
TESTS += test-window
test-window: $(BUILD)/web.stamp
	timeout 900 node --test --test-concurrency=1 tests/window/

# Screenshots of the window in both colour schemes, into build/shots-window/.
shots-window: $(BUILD)/web.stamp
	timeout 300 node tests/window/shots.js $(BUILD)/shots-window

# Opening times of every corpus document in the window, and its memory after the largest.
.PHONY: bench-window
BENCHES += bench-window
bench-window: $(BUILD)/web.stamp
	timeout 1200 node tests/window/bench.js
