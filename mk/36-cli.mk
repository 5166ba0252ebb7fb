# The command-line converter, `folvan convert` (host/convert*.cpp, web/ui/converter.*): the real
# dist/folvan on trees of corpus documents with Debian's Chromium headless, and its benchmark
# against LibreOffice's one-call conversion of the same folder.

TESTS += test-cli
.PHONY: test-cli bench-cli
test-cli: $(DIST)/folvan
	timeout 900 node --test --test-concurrency=1 tests/cli/

# Folvan.com under wine, headless, in a throw-away prefix and HOME (tests/host/wine/sandbox.sh).
TESTS += test-cli-wine
.PHONY: test-cli-wine
test-cli-wine: $(DIST)/Folvan.com
	timeout 400 tests/host/wine/sandbox.sh tests/cli/wine.sh $(DIST)/Folvan.com \
	  $(FOLVAN_CORPUS)/poi_LinkAt10.pub

BENCHES += bench-cli
bench-cli: $(DIST)/folvan
	timeout 2400 node tests/cli/bench.js
