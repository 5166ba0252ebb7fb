# Page rendering: the document fonts, their style sheet and the WMF/EMF converters, made into the
# web tree at build time from the family table web/app/families.js and the packages (never
# committed); the page-builder tests, the corpus run and its structural reference, screenshots and
# benchmarks.

RENDER_FONTS := $(BUILD)/render-fonts.stamp
RENDER_CSS := $(DIST)/web/app/fonts.css
RENDER_VENDOR := $(addprefix $(DIST)/web/app/vendor/,WMFJS.bundle.min.js EMFJS.bundle.min.js LICENSE-rtf.js.txt)
WEB_GENERATED += $(RENDER_FONTS) $(RENDER_CSS) $(RENDER_VENDOR)
WEB_GENERATED_DIRS += app/fonts

$(RENDER_FONTS): scripts/gather-fonts scripts/font-families web/app/families.js package-lock.json
	scripts/gather-fonts $(DIST)/web/app/fonts
	@mkdir -p $(@D) && touch $@

# The style sheet limits the fallback faces to the characters that gathering recorded.
$(RENDER_CSS): scripts/font-families web/app/families.js $(RENDER_FONTS)
	@mkdir -p $(@D)
	scripts/font-families css $(DIST)/web/app/fonts/coverage.js > $@.tmp && mv $@.tmp $@

$(DIST)/web/app/vendor/%.bundle.min.js: node_modules/rtf.js/dist/%.bundle.min.js
	@mkdir -p $(@D)
	cp $< $@
$(DIST)/web/app/vendor/LICENSE-rtf.js.txt: node_modules/rtf.js/LICENSE
	@mkdir -p $(@D)
	cp $< $@

# Unit tests in node; the layout pass, the corpus run and the corpus against its structural
# reference (tests/corpus/structure.json) in Chromium.
TESTS += test-render test-render-browser
BENCHES += bench-render
.PHONY: test-render test-render-browser bench-render shots corpus-ref
test-render:
	timeout 300 node --test tests/render/unit.test.js tests/render/eot.test.js tests/render/docfonts.test.js
test-render-browser:
	timeout 1800 node --test --test-concurrency=1 tests/render/layout.test.js tests/render/corpus.test.js tests/render/structure.test.js
# Makes the structural reference anew from the present corpus and pipeline, on purpose, when a
# change of layout is meant (never part of `make test`); commit it with the change.
corpus-ref: all
	timeout 1200 node tests/render/corpus-ref.js
bench-render:
	timeout 900 node tests/render/bench.js
# One PNG per page of every corpus document in build/shots/ (DOC=name limits it to matching names).
shots: all
	timeout 1800 node tests/render/shots.js $(BUILD)/shots $(DOC)
