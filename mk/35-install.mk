# Installation, update, removal and registration: tests/install/. The executables themselves are
# built by mk/30-host.mk; this adds the Windows resources to their inputs and the two suites.

HOST_CMAKE_ARGS += -DFOLVAN_INSTALL_TESTS_DIR=$(ROOT)/tests/install
INSTALL_TIMEOUT ?= 900

TESTS += test-install-linux test-install-wine test-install-resources

$(HOST_WIN)/Makefile: mk/35-install.mk
$(DIST)/Folvan.exe: $(wildcard host/resources/*)

.PHONY: test-install-linux test-install-wine test-install-resources
# Install, update and removal of dist/folvan in a temporary home.
test-install-linux: $(DIST)/folvan
	timeout $(INSTALL_TIMEOUT) tests/install/linux.sh $(DIST)/folvan

# Registration against wine's registry, then the whole flows of dist/Folvan.exe with its real
# message boxes, answered with xdotool, all in one headless wine prefix.
test-install-wine: $(DIST)/Folvan.exe $(HOST_WIN)/Makefile
	cmake --build $(HOST_WIN) -j$(JOBS) --target install_tests fake_browser hold_file
	timeout $(INSTALL_TIMEOUT) tests/install/wine.sh $(DIST)/Folvan.exe $(HOST_WIN)/install_tests.exe \
	  $(HOST_WIN)/fake_browser.exe $(HOST_WIN)/hold_file.exe

# The icon group, version block and manifest of dist/Folvan.exe, read back with wrestool.
test-install-resources: $(DIST)/Folvan.exe
	timeout 120 tests/install/resources.py $(DIST)/Folvan.exe
