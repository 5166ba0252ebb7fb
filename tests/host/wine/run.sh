#!/usr/bin/env bash
# The Windows build under wine, headless: the Windows unit tests (cross-built GoogleTest), then
# the front-door cases of the Linux suite driven against Folvan.exe over loopback.
# Usage: run.sh Folvan.exe win_tests.exe host_tests
# One throw-away prefix with its own HOME, booted once; wineserver kept running (-p) so that
# each start is quick. A fake xdg-open first on PATH takes the addresses that wine's shell would
# hand to the Linux desktop, so no real browser ever starts.
set -euo pipefail
exe=$(realpath "$1") unit=$(realpath "$2") linux=$(realpath "$3")
for tool in wine wineboot wineserver; do
  command -v $tool >/dev/null || { echo "$tool missing (Debian package wine64; make setup installs it)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/folvan-wine-XXXXXX)
export HOME=$work/home WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export PATH=$work/bin:$PATH
unset DISPLAY WAYLAND_DISPLAY
cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$HOME/Desktop" "$HOME/Documents" "$work/bin" "$WINEPREFIX"
printf '#!/bin/sh\necho "$@" >> %s/xdg-open.log\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

echo "==> wine: preparing a prefix"
# A persistent server first; wineboot and every later start then use it.
wineserver -p
timeout 180 wineboot -i >/dev/null 2>&1

status=0
echo "==> wine: Windows unit tests"
timeout 300 wine "$unit" 2>&1 | tr -d '\r' || status=1

echo "==> wine: front door of Folvan.exe"
FOLVAN_FRONT_DOOR_CMD="wine $exe --portable" timeout 300 "$linux" \
  --gtest_filter='FrontDoor.Cases:FrontDoor.StateObject:FrontDoor.StaticFileConditionalAndRange' || status=1
# The program had no browser to start and handed its address to the desktop instead.
if ! grep -q "^http://127.0.0.1:" "$work/xdg-open.log" 2>/dev/null; then
  echo "Folvan.exe did not hand its window address to the default browser" >&2
  status=1
fi
exit $status
