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

echo "==> wine: front door of Folvan.exe, and malformed requests"
FOLVAN_FRONT_DOOR_CMD="wine $exe --portable" timeout 300 "$linux" \
  --gtest_filter='FrontDoor.Cases:FrontDoor.StateObject:FrontDoor.StaticFileConditionalAndRange:Fuzz.MalformedRequestsLeaveTheSessionServing' || status=1
echo "==> wine: a second Folvan.exe hands its files to the first"
handoff() {
  local out=$work/first.txt url port secret second
  FOLVAN_PRINT_URL=1 timeout 120 wine "$exe" --portable >"$out" 2>/dev/null &
  local first=$!
  for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.1; done
  url=$(head -n1 "$out")
  port=${url#http://127.0.0.1:}; port=${port%%/*}
  secret=${url#*k=}; secret=${secret%%&*}
  [ -n "$port" ] && [ ${#secret} = 48 ] || { echo "first start printed no address: $url" >&2; return 1; }
  FOLVAN_PRINT_URL=1 timeout 30 wine "$exe" --portable 'C:\docs\a.pub' 'C:\docs\b.pub' >"$work/second.txt" 2>/dev/null
  for _ in $(seq 100); do [ "$(wc -l <"$out")" -ge 2 ] && break; sleep 0.1; done
  second=$(sed -n 2p "$out")
  # The quit request, over bash's own TCP support.
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'POST /api/quit HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nX-Folvan-Secret: %s\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnull' "$port" "$secret" >&3
  cat <&3 >/dev/null || true
  exec 3<&-
  wait $first || true
  if [[ ! $second =~ ^http://127\.0\.0\.1:$port/\?k=$secret\&open=[0-9a-f]{16},[0-9a-f]{16}$ ]] || [ -s "$work/second.txt" ]; then
    echo "handoff failed: second window '$second', second start printed '$(cat "$work/second.txt")'" >&2
    return 1
  fi
  echo "handoff: ok ($second)"
}
handoff || status=1

# The program had no browser to start and handed its address to the desktop instead.
if ! grep -q "^http://127.0.0.1:" "$work/xdg-open.log" 2>/dev/null; then
  echo "Folvan.exe did not hand its window address to the default browser" >&2
  status=1
fi
exit $status
