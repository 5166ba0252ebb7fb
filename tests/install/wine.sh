#!/bin/bash
# The installation under wine, headless: install_tests.exe (registration against the prefix's
# registry, flows with recorded boxes), then the whole flows of Folvan.exe with its real message
# boxes, answered with xdotool. One prefix and one wineboot for everything.
#   wine.sh Folvan.exe install_tests.exe fake_browser.exe hold_file.exe
set -u
exe=$(realpath "$1") tests=$(realpath "$2") browser=$(realpath "$3") hold=$(realpath "$4")
here=$(dirname "$(realpath "$0")")

if [ -z "${FOLVAN_IN_XVFB:-}" ]; then
  work=$(mktemp -d /tmp/folvan-install-wine.XXXXXX)
  # A home of its own: wine links the prefix's Desktop and Documents to folders of the home.
  mkdir -p "$work/home"
  export HOME=$work/home WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export WORK=$work
  export FOLVAN_IN_XVFB=1
  timeout 800 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$exe" "$tests" "$browser" "$hold"
  rc=$?
  timeout 20 wineserver -k 2>/dev/null
  rm -rf "$work"
  exit $rc
fi

# ---- Inside the display -------------------------------------------------------------------
failures=0
fail() { echo "ÉCHEC : $*"; failures=$((failures + 1)); }
pass() { echo "ok : $*"; }

echo "wineboot…"
# One persistent server for the whole suite: every wine start below joins it.
timeout 20 wineserver -p 2>/dev/null
timeout 180 wineboot -i >/dev/null 2>&1

echo "install_tests.exe"
timeout 300 wine "$tests" || fail "install_tests.exe"

win() { timeout 30 winepath -w "$1" 2>/dev/null; }
local_appdata=$(timeout 30 wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
local_unix=$(timeout 30 winepath -u "$local_appdata" 2>/dev/null)
install_dir="$local_unix/Programs/Folvan"
data_dir="$local_unix/Folvan"
installed="$install_dir/Folvan.exe"

# A stand-in for Edge, found by the host's browser search, that writes down how it was started
# and where its forwarding page leads.
mkdir -p "$local_unix/Microsoft/Edge/Application"
cp "$browser" "$local_unix/Microsoft/Edge/Application/msedge.exe"
log=$WORK/browser.log
: >"$log"
export FOLVAN_TEST_BROWSER_LOG=$(win "$log")

download="$WORK/Mes téléchargements"
mkdir -p "$download" "$WORK/docs"
cp "$exe" "$download/Folvan.exe"
echo x >"$WORK/docs/a b.pub"
doc=$(win "$WORK/docs/a b.pub")

# The message boxes: every one is a window titled "Folvan".
boxes() { timeout 10 xdotool search --onlyvisible --name '^Folvan$' 2>/dev/null; }
waitBox() {  # waits up to $1 seconds for a box; prints its id
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    local id=$(boxes | head -1)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}
answer() {  # answer <id> Yes|No|OK
  timeout 10 xdotool windowactivate --sync "$1" >/dev/null 2>&1
  case $2 in
    Yes | OK) timeout 10 xdotool key --window "$1" Return 2>/dev/null ;;
    No) timeout 10 xdotool key --window "$1" Tab Return 2>/dev/null ;;
  esac
  local i
  for ((i = 0; i < 50; i++)); do boxes | grep -qx "$1" || return 0; sleep 0.1; done
  return 1
}
noBoxFor() {  # true when no box appears within $1 seconds
  ! waitBox "$1" >/dev/null
}
finished() {  # waits up to $2 seconds for the process $1 to end
  local i
  for ((i = 0; i < $2 * 10; i++)); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}
launches() { grep -c -- '--app=' "$log"; }
quitHost() {
  local rec="$data_dir/instance.json"
  [ -f "$rec" ] || return 0
  local port=$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' "$rec")
  local secret=$(sed -n 's/.*"secret":"\([0-9a-f]*\)".*/\1/p' "$rec")
  curl -s -m 4 -X POST -H "X-Folvan-Secret: $secret" -d null "http://127.0.0.1:$port/api/quit" >/dev/null
  local i
  for ((i = 0; i < 50; i++)); do [ -f "$rec" ] || return 0; sleep 0.1; done
}
regHas() { timeout 30 wine reg query "$1" >/dev/null 2>&1; }

# ---- A fresh installation from the download folder ----------------------------------------
wine "$(win "$download/Folvan.exe")" "$doc" >/dev/null 2>&1 &
pid=$!
if id=$(waitBox 30); then
  answer "$id" Yes || fail "the install question did not close"
  if id=$(waitBox 30); then answer "$id" OK; else fail "no message after the installation"; fi
else
  fail "no install question"
fi
finished $pid 30 || fail "the installer did not end"
[ -f "$installed" ] && cmp -s "$installed" "$exe" && pass "installed copy in place" ||
  fail "no installed copy"
for ((i = 0; i < 300; i++)); do [ "$(launches)" -ge 1 ] && break; sleep 0.1; done
if grep -qE -- '^-> http://127\.0\.0\.1:[0-9]+/\?k=[0-9a-f]{48}&open=[0-9a-f]{16}$' "$log"; then
  pass "the installed copy opened a window on the document"
else
  fail "the installed copy did not open a window on one document: $(cat "$log")"
fi
regHas 'HKCU\Software\Classes\Folvan.pub\shell\open\command' && pass "registered" ||
  fail "not registered"
[ "$(find "$WINEPREFIX/drive_c/users" "$HOME" -name Folvan.lnk 2>/dev/null | wc -l)" -ge 2 ] &&
  pass "shortcuts written" || fail "shortcuts missing"

# ---- An update while the installed copy runs ----------------------------------------------
# Windows, like wine, lets a running program be renamed, so the update goes through and the
# running copy carries on from the .old file.
if [ -f "$data_dir/instance.json" ]; then
  wine "$(win "$download/Folvan.exe")" >/dev/null 2>&1 &
  pid=$!
  if id=$(waitBox 30); then
    answer "$id" Yes
    noBoxFor 3 && pass "update while running: no message" || fail "a message after an update while running"
    for id in $(boxes); do answer "$id" OK; done
  else
    fail "no update question while running"
  fi
  finished $pid 30 || fail "the update while running did not end"
  cmp -s "$installed" "$exe" && pass "updated while running" || fail "not updated while running"
else
  fail "the installed copy is not running (no instance record)"
fi
quitHost

# ---- An update while another program holds the installed copy -----------------------------
before=$(launches)
cp "$installed" "$WORK/installed-before"
wine "$hold" "$(win "$installed")" 60 >/dev/null 2>&1 &
holder=$!
sleep 2
wine "$(win "$download/Folvan.exe")" "$doc" >/dev/null 2>&1 &
pid=$!
if id=$(waitBox 30); then
  answer "$id" Yes
  if id=$(waitBox 10); then
    answer "$id" OK
    pass "a held installed copy: the update stops with a message"
  else
    fail "no message when the installed copy cannot be moved"
  fi
else
  fail "no update question"
fi
finished $pid 30 || fail "the refused update did not end"
kill $holder 2>/dev/null
wait $holder 2>/dev/null
cmp -s "$installed" "$WORK/installed-before" && [ ! -e "$installed.old" ] &&
  pass "the held copy is left as it was" || fail "the held copy was changed"
[ "$(launches)" -eq "$before" ] && pass "nothing started after the refused update" ||
  fail "something started after the refused update"

# ---- An update -----------------------------------------------------------------------------
before=$(launches)
echo "une autre version" >"$installed.old"
wine "$(win "$download/Folvan.exe")" "$doc" >/dev/null 2>&1 &
pid=$!
if id=$(waitBox 30); then
  answer "$id" Yes || fail "the update question did not close"
  noBoxFor 3 && pass "no message after an update" || fail "a message after an update"
  for id in $(boxes); do answer "$id" OK; done
else
  fail "no update question"
fi
finished $pid 30 || fail "the updater did not end"
for ((i = 0; i < 300; i++)); do [ "$(launches)" -gt "$before" ] && break; sleep 0.1; done
[ "$(launches)" -gt "$before" ] && pass "the updated copy started" || fail "the updated copy did not start"
# Its first start deletes the program that the update moved aside.
for ((i = 0; i < 100; i++)); do [ -f "$installed.old" ] || break; sleep 0.1; done
[ ! -f "$installed.old" ] && pass ".old deleted by the new start" || fail ".old still there"
quitHost

# ---- Answering No --------------------------------------------------------------------------
before=$(launches)
stamp=$(stat -c %Y.%s "$installed")
wine "$(win "$download/Folvan.exe")" "$doc" >/dev/null 2>&1 &
pid=$!
if id=$(waitBox 30); then answer "$id" No || fail "the No answer did not close the box"; else fail "no question"; fi
finished $pid 30 || fail "the No answer did not end the program"
sleep 1
[ "$(launches)" -eq "$before" ] && [ "$(stat -c %Y.%s "$installed")" = "$stamp" ] &&
  pass "No changes nothing" || fail "No changed something"

# ---- A quiet removal -----------------------------------------------------------------------
mkdir -p "$data_dir"
start=$(date +%s%N)
wine "$(win "$installed")" --uninstall --quiet >/dev/null 2>&1 &
pid=$!
noBoxFor 2 && pass "quiet removal shows no box" || fail "a box during a quiet removal"
for id in $(boxes); do answer "$id" OK; done
finished $pid 30 || fail "the removal did not end"
for ((i = 0; i < 150; i++)); do
  [ ! -e "$install_dir" ] && [ ! -e "$data_dir" ] && break
  sleep 0.1
done
elapsed=$((($(date +%s%N) - start) / 1000000))
if [ -e "$install_dir" ] || [ -e "$data_dir" ]; then
  fail "folders still there: $(ls -d "$install_dir" "$data_dir" 2>/dev/null)"
elif [ $elapsed -lt 2500 ]; then
  fail "folders deleted after $elapsed ms, before the removing program could have ended"
else
  pass "install and data folders gone $elapsed ms after the removal started"
fi
regHas 'HKCU\Software\Classes\Folvan.pub' && fail "still registered" || pass "unregistered"
lnks=$(find "$WINEPREFIX/drive_c/users" "$HOME" -name Folvan.lnk 2>/dev/null)
[ -z "$lnks" ] && pass "shortcuts removed" || fail "shortcuts left: $lnks"

timeout 20 wineserver -k 2>/dev/null
echo "$failures échec(s)"
[ $failures = 0 ]
