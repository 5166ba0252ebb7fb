# The conversion engine: the glue in engine/ built twice, natively against Debian's libmspub
# (dist/pub2json, the GoogleTest writer tests, the fuzz target) and as WebAssembly with
# emscripten (web/app/pub2svg.js + pub2svg.wasm in the web tree).

ENGINE_NATIVE := $(BUILD)/engine/native
ENGINE_PKGS := libmspub-0.1 librevenge-0.0 librevenge-stream-0.0 librevenge-generators-0.0
ENGINE_GLUE := engine/pub2svg.cpp engine/json_drawing_generator.cpp
ENGINE_HEADERS := engine/pub2svg.h engine/json_drawing_generator.h
ENGINE_CXXFLAGS := -std=c++17 -O2 -g -Wall -Wextra
ENGINE_PKG_CFLAGS = $(shell pkg-config --cflags $(ENGINE_PKGS))
ENGINE_PKG_LIBS = $(shell pkg-config --libs $(ENGINE_PKGS))

ALL += $(DIST)/pub2json

$(DIST)/pub2json: engine/pub2json.cpp $(ENGINE_GLUE) $(ENGINE_HEADERS)
	@mkdir -p $(@D)
	@echo "  CXX     $@"
	@$(CXX) $(ENGINE_CXXFLAGS) $(ENGINE_PKG_CFLAGS) engine/pub2json.cpp $(ENGINE_GLUE) -o $@ $(ENGINE_PKG_LIBS)
