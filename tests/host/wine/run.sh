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
# As on a Windows whose default browser opens .html pages: a fresh prefix has no handler for
# them, and a window without a browser is handed over as its forwarding page.
wine reg add 'HKCR\.html' /ve /d htmlfile /f >/dev/null 2>&1

status=0
echo "==> wine: Windows unit tests"
timeout 300 wine "$unit" 2>&1 | tr -d '\r' || status=1

echo "==> wine: front door of Folvan.exe, and malformed requests"
FOLVAN_FRONT_DOOR_CMD="wine $exe --portable" timeout 300 "$linux" \
  --gtest_filter='FrontDoor.Cases:FrontDoor.LaunchTokenIsGoodOnce:FrontDoor.StateObject:FrontDoor.StaticFileConditionalAndRange:Fuzz.MalformedRequestsLeaveTheSessionServing' || status=1
echo "==> wine: a second Folvan.exe hands its files to the first"
handoff() {
  local out=$work/first.txt url port token secret second
  FOLVAN_PRINT_URL=1 timeout 120 wine "$exe" --portable >"$out" 2>/dev/null &
  local first=$!
  for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.1; done
  url=$(head -n1 "$out")
  port=${url#http://127.0.0.1:}; port=${port%%/*}
  token=${url#*k=}; token=${token%%&*}
  [ -n "$port" ] && [ ${#token} = 48 ] || { echo "first start printed no address: $url" >&2; return 1; }
  # The window's launch token, used once as the window does, gives the session cookie.
  secret=$(curl -s -m 4 -D - -o /dev/null "http://127.0.0.1:$port/?k=$token" | tr -d '\r' |
    sed -n 's/^Set-Cookie: fv=\([0-9a-f]*\);.*/\1/p')
  [ ${#secret} = 48 ] && [ "$secret" != "$token" ] || { echo "the launch token gave no cookie" >&2; return 1; }
  FOLVAN_PRINT_URL=1 timeout 30 wine "$exe" --portable 'C:\docs\a.pub' 'C:\docs\b.pub' >"$work/second.txt" 2>/dev/null
  for _ in $(seq 100); do [ "$(wc -l <"$out")" -ge 2 ] && break; sleep 0.1; done
  second=$(sed -n 2p "$out")
  # The quit request, over bash's own TCP support.
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'POST /api/quit HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nX-Folvan-Secret: %s\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnull' "$port" "$secret" >&3
  cat <&3 >/dev/null || true
  exec 3<&-
  wait $first || true
  if [[ ! $second =~ ^http://127\.0\.0\.1:$port/\?k=[0-9a-f]{48}\&open=[0-9a-f]{16},[0-9a-f]{16}$ ]] ||
    [[ $second == *$token* || $second == *$secret* ]] || [ -s "$work/second.txt" ]; then
    echo "handoff failed: second window '$second', second start printed '$(cat "$work/second.txt")'" >&2
    return 1
  fi
  echo "handoff: ok ($second)"
}
handoff || status=1

# The data folder of the prefix, made by the starts above.
data=$(find "$WINEPREFIX/drive_c/users" -maxdepth 4 -type d -path '*/AppData/Local/Folvan' | head -n1)
quitRecorded() {  # asks the host of the current record to quit
  local port secret
  port=$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' "$data/instance.json")
  secret=$(sed -n 's/.*"secret":"\([0-9a-f]*\)".*/\1/p' "$data/instance.json")
  curl -s -m 4 -X POST -H "X-Folvan-Secret: $secret" -H 'Content-Type: application/json' -d null \
    "http://127.0.0.1:$port/api/quit" >/dev/null || true
}

echo "==> wine: a stranger on the recorded port gets neither the secret nor the files"
stranger() {
  local log=$work/stranger.log portfile=$work/stranger.port out=$work/stranger-start.txt
  local recorded=5ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e7 sport url port
  : >"$log"
  # It answers every request with 200 and a made-up proof, and writes down what it receives.
  /usr/bin/python3 -c '
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(16)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
body = b"{\"ok\":true,\"proof\":\"" + b"0" * 64 + b"\"}"
while True:
    c, _ = s.accept(); c.settimeout(2); got = b""
    try:
        while True:
            head = got.find(b"\r\n\r\n")
            if head >= 0:
                n = 0
                for line in got[:head].split(b"\r\n"):
                    if line.lower().startswith(b"content-length:"): n = int(line.split(b":")[1])
                if len(got) >= head + 4 + n: break
            d = c.recv(65536)
            if not d: break
            got += d
    except OSError:
        pass
    open(sys.argv[2], "ab").write(got)
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
    c.close()
' "$portfile" "$log" &
  local spid=$!
  for _ in $(seq 50); do [ -s "$portfile" ] && break; sleep 0.1; done
  sport=$(cat "$portfile")
  printf '{"port":%s,"secret":"%s"}' "$sport" "$recorded" >"$data/instance.json"
  FOLVAN_PRINT_URL=1 timeout 60 wine "$exe" --portable 'C:\docs\confidentiel.pub' >"$out" 2>/dev/null &
  local host=$!
  for _ in $(seq 150); do [ -s "$out" ] && break; sleep 0.1; done
  url=$(head -n1 "$out")
  port=${url#http://127.0.0.1:}; port=${port%%/*}
  quitRecorded
  wait $host || true
  kill $spid 2>/dev/null; wait $spid 2>/dev/null || true
  if [[ ! $url =~ ^http://127\.0\.0\.1:[0-9]+/\?k=[0-9a-f]{48}\&open=[0-9a-f]{16}$ ]] || [ "$port" = "$sport" ] ||
    ! grep -q "POST /api/hello?n=" "$log" || grep -qE "$recorded|confidentiel|/api/remote" "$log"; then
    echo "stranger: the start did not keep to itself: '$url' (stranger on $sport saw: $(cat "$log"))" >&2
    return 1
  fi
  echo "stranger: ok (own session on $port; the stranger on $sport was only challenged)"
}
stranger || status=1

echo "==> wine: ten Folvan.exe started at once make one host"
# With no record, and with a record whose port takes connections in but never answers (each
# start then spends the handoff's 4 s on it, and only the first to get its turn does so).
tenStarts() {
  local i total=0 hosts spid= pids=()
  rm -f "$work"/ten-*.txt
  if [ "$1" = hung ]; then
    /usr/bin/python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(64)
open(sys.argv[1], "w").write(str(s.getsockname()[1])); time.sleep(300)' "$work/hung.port" &
    spid=$!
    for _ in $(seq 50); do [ -s "$work/hung.port" ] && break; sleep 0.1; done
    printf '{"port":%s,"secret":"x"}' "$(cat "$work/hung.port")" >"$data/instance.json"
  else
    rm -f "$data/instance.json"
  fi
  for i in $(seq 0 9); do
    FOLVAN_PRINT_URL=1 timeout 120 wine "$exe" --portable "C:\\docs\\$i.pub" >"$work/ten-$i.txt" 2>/dev/null &
    pids+=($!)
  done
  for _ in $(seq 600); do
    total=$(cat "$work"/ten-*.txt | grep -c '^http://')
    [ "$total" -ge 10 ] && break
    sleep 0.1
  done
  sleep 1
  total=$(cat "$work"/ten-*.txt | grep -c '^http://')
  hosts=$(grep -l '^http://' "$work"/ten-*.txt | wc -l)
  quitRecorded
  wait "${pids[@]}" || true
  [ -n "$spid" ] && { kill $spid; wait $spid 2>/dev/null || true; rm -f "$work/hung.port"; }
  if [ "$hosts" != 1 ] || [ "$total" != 10 ]; then
    echo "ten starts ($1): $hosts host(s) printed $total window address(es)" >&2
    return 1
  fi
  echo "ten starts ($1): ok (one host, ten windows)"
}
tenStarts none || status=1
tenStarts hung || status=1

# The program had no browser to start and handed its windows' forwarding pages to the desktop
# instead: file: addresses of owner pages in the data folder, never an address with a token.
if ! grep -qE "^file:///.*/AppData/Local/Folvan/ouvrir-[0-9a-f]{16}\.html$" "$work/xdg-open.log" 2>/dev/null ||
  grep -q "k=" "$work/xdg-open.log"; then
  echo "Folvan.exe did not hand its forwarding page to the default browser: $(cat "$work/xdg-open.log" 2>/dev/null)" >&2
  status=1
fi
exit $status
