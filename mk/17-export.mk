# Export writers (web/app/flatten.js, pdf_pictures.js, export.js): tests in Chromium on small
# documents and over the corpus, the written files read back with poppler-utils; benchmarks of
# PDF and PNG export. The vendor builds of jsPDF, svg2pdf.js and JSZip are the window's
# (mk/16-window.mk); the test server falls back to node_modules while they are not built.

TESTS += test-export
BENCHES += bench-export
.PHONY: test-export bench-export
test-export: $(BUILD)/web.stamp
	timeout 1500 node --test --test-concurrency=1 tests/export/pdf_text.test.js tests/export/export.test.js tests/export/fills.test.js tests/export/cells.test.js tests/export/scripts.test.js tests/export/picture-pool.test.js tests/export/session-fonts.test.js tests/export/pictures.test.js tests/export/wordart.test.js tests/export/corpus.test.js
bench-export: $(BUILD)/web.stamp
	timeout 1800 node tests/export/bench.js
