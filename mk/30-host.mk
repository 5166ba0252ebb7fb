# The host: dist/folvan (Linux) and dist/Folvan.exe (Windows, cross-built with mingw-w64), both
# from host/ with CMake, each carrying dist/web/ inside it. Tests: tests/host/.

HTTPLIB_VERSION := 0.11.4+ds-1+deb12u1
HTTPLIB_DIR := $(CACHE)/cpp-httplib-$(HTTPLIB_VERSION)
HTTPLIB_H := $(HTTPLIB_DIR)/httplib.h
HOST_SOURCES := $(wildcard host/*.cpp host/*.h host/*.sh host/CMakeLists.txt host/cmake/*)
HOST_LINUX := $(BUILD)/host-linux
HOST_WIN := $(BUILD)/host-windows
HOST_CMAKE_ARGS = -DFOLVAN_WEB_DIR=$(DIST)/web -DFOLVAN_WEB_STAMP=$(WEB_STAMP) \
  -DFOLVAN_HTTPLIB_DIR=$(HTTPLIB_DIR) -DFOLVAN_TESTS_DIR=$(ROOT)/tests/host
HOST_TIMEOUT ?= 600

ALL += $(DIST)/folvan $(DIST)/Folvan.exe $(DIST)/Folvan.com
TESTS += test-host-linux test-host-wine
BENCHES += bench-host

$(HTTPLIB_H):
	host/fetch-httplib.sh $(HTTPLIB_DIR) $(HTTPLIB_VERSION)

$(HOST_LINUX)/Makefile: $(HTTPLIB_H) host/CMakeLists.txt tests/host/tests.cmake
	cmake -S host -B $(HOST_LINUX) -DCMAKE_BUILD_TYPE=Release $(HOST_CMAKE_ARGS) >/dev/null

$(HOST_WIN)/Makefile: $(HTTPLIB_H) host/CMakeLists.txt tests/host/tests.cmake host/cmake/mingw-w64-x86_64.cmake
	cmake -S host -B $(HOST_WIN) -DCMAKE_BUILD_TYPE=Release $(HOST_CMAKE_ARGS) \
	  -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/host/cmake/mingw-w64-x86_64.cmake >/dev/null

$(DIST)/folvan: $(HOST_LINUX)/Makefile $(WEB_STAMP) $(HOST_SOURCES)
	cmake --build $(HOST_LINUX) -j$(JOBS) --target folvan -- --no-print-directory
	@mkdir -p $(@D) && install -m 755 $(HOST_LINUX)/folvan $@

$(DIST)/Folvan.exe: $(HOST_WIN)/Makefile $(WEB_STAMP) $(HOST_SOURCES)
	cmake --build $(HOST_WIN) -j$(JOBS) --target folvan -- --no-print-directory
	@mkdir -p $(@D) && install -m 755 $(HOST_WIN)/Folvan.exe $@

# The console twin of Folvan.exe, for `Folvan convert` in cmd and scripts (host/CMakeLists.txt).
# After Folvan.exe: two builds at once in one CMake tree would both embed the web tree.
$(DIST)/Folvan.com: $(DIST)/Folvan.exe $(HOST_WIN)/Makefile $(WEB_STAMP) $(HOST_SOURCES)
	cmake --build $(HOST_WIN) -j$(JOBS) --target folvan_console -- --no-print-directory
	@mkdir -p $(@D) && install -m 755 $(HOST_WIN)/Folvan.com $@

.PHONY: host-test-binaries test-host-linux test-host-wine bench-host
host-test-binaries: $(HOST_LINUX)/Makefile $(HOST_WIN)/Makefile
	cmake --build $(HOST_LINUX) -j$(JOBS) --target host_tests linux_desktop_tests host_bench -- --no-print-directory
	cmake --build $(HOST_WIN) -j$(JOBS) --target win_tests -- --no-print-directory

# In-process sessions over real loopback, and real processes of dist/folvan.
test-host-linux: host-test-binaries $(DIST)/folvan
	FOLVAN_EXE=$(DIST)/folvan timeout $(HOST_TIMEOUT) $(HOST_LINUX)/host_tests
	timeout $(HOST_TIMEOUT) $(HOST_LINUX)/linux_desktop_tests

# dist/Folvan.exe and the Windows unit tests under wine, headless.
test-host-wine: host-test-binaries $(DIST)/Folvan.exe
	timeout $(HOST_TIMEOUT) tests/host/wine/run.sh $(DIST)/Folvan.exe $(HOST_WIN)/win_tests.exe \
	  $(HOST_LINUX)/host_tests

bench-host: host-test-binaries $(DIST)/folvan
	FOLVAN_EXE=$(DIST)/folvan timeout $(HOST_TIMEOUT) $(HOST_LINUX)/host_bench

# The host's C++ and its tests' in the layout of .clang-format (clang-format from Debian).
HOST_FORMATTED = $(wildcard host/*.cpp host/*.h tests/host/*.cpp tests/host/*.h tests/host/*/*.cpp \
  tests/install/*/*.cpp tests/install/*/*.h)
.PHONY: format-host
FORMATS += format-host
format-host:
	clang-format -i $(HOST_FORMATTED)

# `make dist/Folvan.exe` and `make dist/folvan` from the project folder.
ifneq ($(DIST),dist)
dist/folvan: $(DIST)/folvan
dist/Folvan.exe: $(DIST)/Folvan.exe
dist/Folvan.com: $(DIST)/Folvan.com
endif
