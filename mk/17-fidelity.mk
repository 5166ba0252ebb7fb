# Fidelity of the pages against reference renderings of the corpus (tests/fidelity/): the score
# functions tested in node, and the benchmark that scores the window's screenshots and our PDF
# against LibreOffice's PDFs and the document's own print (DOC=regex limits it to matching names;
# the per-page figures go to build/fidelity.json).
TESTS += test-fidelity
BENCHES += bench-fidelity
.PHONY: test-fidelity bench-fidelity
test-fidelity:
	timeout 120 node --test tests/fidelity/score.test.js
bench-fidelity: $(BUILD)/web.stamp $(DIST)/pub2json
	timeout 1800 node tests/fidelity/bench.js $(DOC) --json $(BUILD)/fidelity.json
