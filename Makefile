# Folvan build. `make` builds everything into dist/; `make run`, `make test` and `make bench`
# first install what is missing (scripts/setup), then do their job.
#
# Each area has its own fragment in mk/: it adds its outputs to ALL, its test targets to TESTS,
# its benchmarks to BENCHES, and the files it generates into the web tree to WEB_GENERATED (or,
# for a folder that one rule fills whole, its path inside the tree to WEB_GENERATED_DIRS).

SHELL := /bin/bash
.DEFAULT_GOAL := all
ROOT := $(CURDIR)
DIST := $(ROOT)/dist
BUILD := $(ROOT)/build
# Third-party builds (the wasm libraries, fetched sources) live outside the clone, keyed by version.
CACHE ?= $(HOME)/.cache/folvan
JOBS ?= $(shell nproc)
# The genuine documents beside the project; scripts/corpus falls back to Debian's Apache POI files.
FOLVAN_CORPUS ?= $(shell scripts/corpus)
export FOLVAN_CORPUS CACHE

ALL :=
TESTS :=
BENCHES :=
WEB_GENERATED :=
FORMATS :=
WEB_GENERATED_DIRS :=

include $(sort $(wildcard mk/*.mk))

.PHONY: all setup run test test-all bench bench-all clean format
all: $(ALL)

setup:
	@scripts/setup

# A sample document for `make run`; FILE=... opens another.
FILE ?= $(firstword $(wildcard $(FOLVAN_CORPUS)/poi_Sample.pub $(FOLVAN_CORPUS)/*.pub))
run: setup
	@$(MAKE) --no-print-directory all
	FOLVAN_PRINT_URL=1 $(DIST)/folvan --portable $(FILE)

# Every suite runs even when an earlier one fails (-k); the exit status says whether all passed.
test: setup
	@$(MAKE) --no-print-directory all
	@mkdir -p $(BUILD); set -o pipefail; \
	$(MAKE) --no-print-directory -k test-all 2>&1 | tee $(BUILD)/test.log; rc=$$?; \
	scripts/test-summary $(BUILD)/test.log; exit $$rc
test-all: $(TESTS)

bench: setup
	@$(MAKE) --no-print-directory all
	@$(MAKE) --no-print-directory bench-all
bench-all: $(BENCHES)

# Lays out the sources after the project's formatting rules (.clang-format, .prettierrc.json).
format: $(FORMATS)

clean:
	rm -rf $(BUILD) $(DIST)
