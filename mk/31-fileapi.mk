# The host's file API: the Windows dialogs driven for real under wine, and its benchmarks. Its
# Linux tests are part of host_tests (mk/30-host.mk).

TESTS += test-fileapi-wine
BENCHES += bench-fileapi

.PHONY: test-fileapi-wine bench-fileapi
# The Windows half under wine, headless: unit tests, then one Open and Save As round trip.
# Each run gets a throw-away prefix and HOME (sandbox.sh), never the real home.
test-fileapi-wine: host-test-binaries
	timeout $(HOST_TIMEOUT) xvfb-run -a tests/host/wine/sandbox.sh \
	  wine $(HOST_WIN)/win_tests.exe --gtest_filter='WinDialogs.*:WinFiles.*'
	timeout 400 xvfb-run -a tests/host/wine/sandbox.sh \
	  tests/host/wine/dialogs.sh $(HOST_WIN)/win_tests.exe

bench-fileapi: host-test-binaries $(DIST)/folvan
	cmake --build $(HOST_LINUX) -j$(JOBS) --target files_bench
	FOLVAN_EXE=$(DIST)/folvan timeout $(HOST_TIMEOUT) $(HOST_LINUX)/files_bench
