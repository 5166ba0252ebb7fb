# Folder batch conversion in the window: tests on the real host (dist/folvan, its folder dialog
# answered by a stand-in zenity) with the real window in Chromium, and the benchmark of a batch
# of the whole corpus against LibreOffice's conversion of the same folder.

TESTS += test-batch
BENCHES += bench-batch
.PHONY: test-batch bench-batch
test-batch: $(DIST)/folvan
	timeout 900 node --test --test-concurrency=1 tests/batch/
bench-batch: $(DIST)/folvan
	timeout 2400 node tests/batch/bench.js
