# The editable PowerPoint writer (web/app/pptx.js, copied into the web tree with web/): unit tests in
# node, the writer on live pages in Chromium, the corpus through LibreOffice, and its benchmark.

TESTS += test-pptx test-pptx-browser test-pptx-corpus
BENCHES += bench-pptx
.PHONY: test-pptx test-pptx-browser test-pptx-corpus bench-pptx
test-pptx:
	timeout 120 node --test tests/pptx/unit.test.js
test-pptx-browser: $(BUILD)/web.stamp
	timeout 600 node --test --test-concurrency=1 tests/pptx/pages.test.js
# Every corpus document exported, converted back by LibreOffice in one call, and read with pdftotext.
test-pptx-corpus: $(BUILD)/web.stamp
	timeout 1500 node --test tests/pptx/corpus.test.js
bench-pptx: $(BUILD)/web.stamp
	timeout 900 node tests/pptx/bench.js
