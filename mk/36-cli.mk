# The command-line converter, `folvan convert` (host/convert*.cpp, web/ui/converter.*): the real
# dist/folvan on trees of corpus documents with Debian's Chromium headless, and its benchmark
# against LibreOffice's one-call conversion of the same folder.

TESTS += test-cli
.PHONY: test-cli bench-cli
test-cli: $(DIST)/folvan
	timeout 900 node --test --test-concurrency=1 tests/cli/
