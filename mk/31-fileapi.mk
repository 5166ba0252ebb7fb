# The host's file API: the Windows dialogs driven for real under wine, and its benchmarks. Its
# Linux tests are part of host_tests (mk/30-host.mk).

FILEAPI_WINEPREFIX := $(CACHE)/wine-fileapi
TESTS += test-fileapi-wine
BENCHES += bench-fileapi

.PHONY: test-fileapi-wine bench-fileapi
# The Windows half under wine, headless: unit tests, then one Open and Save As round trip.
test-fileapi-wine: host-test-binaries
	WINEPREFIX=$(FILEAPI_WINEPREFIX) WINEDEBUG=-all timeout $(HOST_TIMEOUT) xvfb-run -a \
	  wine $(HOST_WIN)/win_tests.exe --gtest_filter='WinDialogs.*:WinFiles.*'
	WINEPREFIX=$(FILEAPI_WINEPREFIX) timeout 300 xvfb-run -a \
	  tests/host/wine/dialogs.sh $(HOST_WIN)/win_tests.exe

bench-fileapi: host-test-binaries $(DIST)/folvan
	cmake --build $(HOST_LINUX) -j$(JOBS) --target files_bench
	FOLVAN_EXE=$(DIST)/folvan timeout $(HOST_TIMEOUT) $(HOST_LINUX)/files_bench
