# The conversion engine: the glue in engine/ built twice from the same sources, as WebAssembly
# with emscripten (pub2svg.js + pub2svg.wasm in the web tree) and natively (dist/pub2json, the
# writer tests, the fuzz target, the benchmark). Both link libmspub and librevenge built from
# Debian's source packages with engine/patches applied, so that both give the same operation
# lists; natively zlib and ICU are the system's.
#
# Third-party builds live in $(CACHE), in folders named by a key made of the source versions,
# the flags and the build scripts: a change to any of them builds a new folder from scratch.

ENGINE_GLUE := engine/pub2svg.cpp engine/json_drawing_generator.cpp
ENGINE_HEADERS := engine/pub2svg.h engine/json_drawing_generator.h
ENGINE_THIRDPARTY := engine/thirdparty/build.sh engine/thirdparty/libs.mk $(sort $(wildcard engine/patches/*.patch))

engine_srcver = $(shell dpkg-query -W -f '$${source:Version}' $(1) 2>/dev/null)
export FOLVAN_SRC_VERSIONS := zlib=$(call engine_srcver,zlib1g-dev) icu=$(call engine_srcver,libicu-dev) \
  librevenge=$(call engine_srcver,librevenge-dev) libmspub=$(call engine_srcver,libmspub-dev)
engine_key = $(shell (echo '$(FOLVAN_SRC_VERSIONS) $(1)'; cat $(ENGINE_THIRDPARTY)) | sha1sum | cut -c1-12)

# ---- native: libmspub and librevenge from the patched sources, against Debian's zlib and ICU ----
export NATIVE_LIB_FLAGS := -O2 -g -fPIC
ENGINE_NATIVE_LIBS := $(CACHE)/engine-native-$(call engine_key,$(NATIVE_LIB_FLAGS) $(call engine_srcver,g++))
ENGINE_NATIVE_PKGS := icu-i18n icu-uc zlib
ENGINE_CXXFLAGS := -std=c++17 -O2 -g -Wall -Wextra
ENGINE_NATIVE_CFLAGS = -isystem $(ENGINE_NATIVE_LIBS)/include $(shell pkg-config --cflags $(ENGINE_NATIVE_PKGS))
# engine_libs(folder): the patched libraries of a third-party build, in link order.
engine_libs = $(1)/lib/libmspub.a $(1)/lib/librevenge-stream.a $(1)/lib/librevenge.a
ENGINE_NATIVE_LDLIBS = $(call engine_libs,$(ENGINE_NATIVE_LIBS)) $(shell pkg-config --libs $(ENGINE_NATIVE_PKGS))

$(ENGINE_NATIVE_LIBS)/.done:
	@JOBS=$(JOBS) engine/thirdparty/build.sh native $(ENGINE_NATIVE_LIBS)

ALL += $(DIST)/pub2json
$(DIST)/pub2json: engine/pub2json.cpp $(ENGINE_GLUE) $(ENGINE_HEADERS) $(ENGINE_NATIVE_LIBS)/.done mk/10-engine.mk
	@mkdir -p $(@D)
	@echo "  CXX     $@"
	@$(CXX) $(ENGINE_CXXFLAGS) $(ENGINE_NATIVE_CFLAGS) engine/pub2json.cpp $(ENGINE_GLUE) -o $@ $(ENGINE_NATIVE_LDLIBS)

# ---- WebAssembly: zlib, ICU, librevenge, libmspub and the glue with emscripten ----
# Native wasm exceptions (libmspub throws while parsing) on every library and at the link.
# Link-time optimisation over the whole module makes it about 7 % smaller gzipped and a little
# faster than optimising each library apart.
export WASM_LIB_FLAGS := -O3 -fwasm-exceptions -flto
ENGINE_WASM_LIBS := $(CACHE)/engine-wasm-$(call engine_key,$(WASM_LIB_FLAGS) $(call engine_srcver,emscripten))
ENGINE_WASM := $(BUILD)/engine/wasm
EMXX := NODE_PATH=/usr/share/nodejs em++
ENGINE_WASM_LINK := -O3 -fwasm-exceptions -flto -sMODULARIZE=1 -sEXPORT_NAME=createPub2Svg \
  -sENVIRONMENT=web,worker,node -sFILESYSTEM=0 \
  -sINITIAL_MEMORY=33554432 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2147483648 \
  -sEXPORTED_FUNCTIONS=_pub_convert_json,_pub_json,_pub_error,_pub_free,_pub_convert,_pub_page,_malloc,_free \
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString,HEAPU8,stackSave,stackRestore

$(ENGINE_WASM_LIBS)/.done:
	@JOBS=$(JOBS) engine/thirdparty/build.sh wasm $(ENGINE_WASM_LIBS)

$(ENGINE_WASM)/pub2svg.js: $(ENGINE_GLUE) $(ENGINE_HEADERS) $(ENGINE_WASM_LIBS)/.done mk/10-engine.mk
	@mkdir -p $(@D)
	@echo "  EM++    $@"
	@$(EMXX) -std=c++17 -Wall -Wextra -isystem $(ENGINE_WASM_LIBS)/include $(ENGINE_GLUE) -o $@ \
	  $(ENGINE_WASM_LINK) -L$(ENGINE_WASM_LIBS)/lib -lmspub -lrevenge-stream -lrevenge -licui18n -licuuc -licudata -lz
$(ENGINE_WASM)/pub2svg.wasm: $(ENGINE_WASM)/pub2svg.js

WEB_GENERATED += $(DIST)/web/app/pub2svg.js $(DIST)/web/app/pub2svg.wasm
$(DIST)/web/app/pub2svg.%: $(ENGINE_WASM)/pub2svg.%
	@mkdir -p $(@D)
	cp $< $@

# ---- tests ----
ENGINE_TEST_BIN := $(BUILD)/engine/test
TESTS += engine-test-writer engine-test-node engine-test-fuzz

$(ENGINE_TEST_BIN)/writer_test: tests/engine/writer_test.cpp engine/json_drawing_generator.cpp engine/json_drawing_generator.h \
  $(ENGINE_NATIVE_LIBS)/.done
	@mkdir -p $(@D)
	@echo "  CXX     $@"
	@$(CXX) $(ENGINE_CXXFLAGS) -isystem $(ENGINE_NATIVE_LIBS)/include tests/engine/writer_test.cpp \
	  engine/json_drawing_generator.cpp -o $@ -lgtest -lgtest_main -pthread $(ENGINE_NATIVE_LIBS)/lib/librevenge.a

.PHONY: engine-test-writer engine-test-node engine-test-fuzz engine-fuzz-long
engine-test-writer: $(ENGINE_TEST_BIN)/writer_test
	$< --gtest_brief=1

# The corpus through both builds, the module's error codes and results, the worker protocol
# in a node worker thread and in Chromium.
engine-test-node: $(DIST)/pub2json $(DIST)/web/app/pub2svg.js $(DIST)/web/app/pub2svg.wasm
	timeout 600 node --test tests/engine/corpus.test.js tests/engine/worker.test.js tests/engine/browser.test.js

# ---- fuzzing: the glue and libmspub under AddressSanitizer, seeded with the corpus ----
export ENGINE_FUZZ_FLAGS := -O1 -g -fno-omit-frame-pointer -fsanitize=address,fuzzer-no-link
ENGINE_FUZZ_LIBS := $(CACHE)/engine-fuzz-$(call engine_key,$(ENGINE_FUZZ_FLAGS) $(call engine_srcver,clang-14))
ENGINE_FUZZ := $(BUILD)/engine/fuzz

$(ENGINE_FUZZ_LIBS)/.done:
	@JOBS=$(JOBS) CC=clang CXX=clang++ NATIVE_LIB_FLAGS='$(ENGINE_FUZZ_FLAGS)' engine/thirdparty/build.sh native $(ENGINE_FUZZ_LIBS)

$(ENGINE_FUZZ)/fuzz_pub: engine/fuzz_pub.cpp $(ENGINE_GLUE) $(ENGINE_HEADERS) $(ENGINE_FUZZ_LIBS)/.done mk/10-engine.mk
	@mkdir -p $(@D)
	@echo "  CLANG   $@"
	@clang++ -std=c++17 -O1 -g -fno-omit-frame-pointer -fsanitize=address,fuzzer -isystem $(ENGINE_FUZZ_LIBS)/include \
	  $(shell pkg-config --cflags $(ENGINE_NATIVE_PKGS)) engine/fuzz_pub.cpp $(ENGINE_GLUE) -o $@ \
	  $(call engine_libs,$(ENGINE_FUZZ_LIBS)) $(shell pkg-config --libs $(ENGINE_NATIVE_PKGS))

# Seeds: the corpus's .pub files only (its folder also holds PDF and JPEG renderings). New
# inputs that the fuzzer finds go to $(ENGINE_FUZZ)/found, never into the corpus.
define engine_fuzz_run
	@rm -rf $(ENGINE_FUZZ)/seeds && mkdir -p $(ENGINE_FUZZ)/seeds $(ENGINE_FUZZ)/found $(ENGINE_FUZZ)/crashes
	@if [ -n "$(FOLVAN_CORPUS)" ]; then find $(FOLVAN_CORPUS) -iname '*.pub' -exec ln -sf {} $(ENGINE_FUZZ)/seeds/ \; ; \
	  else echo "no corpus: the fuzzer starts from nothing"; fi
	ASAN_OPTIONS=detect_leaks=0 timeout $$(($(1) + 120)) $(ENGINE_FUZZ)/fuzz_pub -max_total_time=$(1) -timeout=20 \
	  -rss_limit_mb=4096 -max_len=4194304 -print_final_stats=1 -artifact_prefix=$(ENGINE_FUZZ)/crashes/ $(2) \
	  $(ENGINE_FUZZ)/found $(ENGINE_FUZZ)/seeds
endef
engine-test-fuzz: $(ENGINE_FUZZ)/fuzz_pub
	$(call engine_fuzz_run,30,)
# The long session, run by hand: `make engine-fuzz-long FUZZ_SECONDS=600 FUZZ_FORK=8`.
FUZZ_SECONDS ?= 600
FUZZ_FORK ?= 4
engine-fuzz-long: $(ENGINE_FUZZ)/fuzz_pub
	$(call engine_fuzz_run,$(FUZZ_SECONDS),-fork=$(FUZZ_FORK) -ignore_crashes=1)

# ---- benchmarks ----
BENCHES += engine-bench
$(ENGINE_TEST_BIN)/bench_native: tests/engine/bench_native.cpp $(ENGINE_GLUE) $(ENGINE_HEADERS) $(ENGINE_NATIVE_LIBS)/.done
	@mkdir -p $(@D)
	@echo "  CXX     $@"
	@$(CXX) $(ENGINE_CXXFLAGS) $(ENGINE_NATIVE_CFLAGS) tests/engine/bench_native.cpp $(ENGINE_GLUE) -o $@ $(ENGINE_NATIVE_LDLIBS)

.PHONY: engine-bench
engine-bench: $(ENGINE_TEST_BIN)/bench_native $(DIST)/web/app/pub2svg.js $(DIST)/web/app/pub2svg.wasm
	timeout 900 node tests/engine/bench.js $(ENGINE_TEST_BIN)/bench_native
