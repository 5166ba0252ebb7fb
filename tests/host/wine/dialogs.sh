#!/usr/bin/env bash
# One real round trip through the Windows Open and Save As dialogs under wine, headless: the
# dialogs of win_tests.exe (WinDialogsLive) are driven with xdotool on a virtual display.
# Usage: dialogs.sh WIN_TESTS_EXE   (run inside xvfb-run; WINEPREFIX may be set)
# The wine prefix is expected in English (wine's own folder dialog title).
set -euo pipefail
exe=$1
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-${CACHE:-$HOME/.cache/folvan}/wine-dialogs}
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work" "$drive"' EXIT
pid=
wineboot -i >/dev/null 2>&1 || true
drive=$WINEPREFIX/drive_c/folvan-dialogs-$$
mkdir -p "$drive"
echo pub >"$drive/a b.pub"
echo pub >"$drive/c.pub"
echo old >"$drive/Bulletin.pdf"
win='C:\folvan-dialogs-'$$

fail() { echo "dialogs.sh: $*" >&2; cat "$work/out" >&2 || true; exit 1; }
# Waits until at least $2 windows have the name $1 (there is no window manager: no activation,
# hidden windows included); prints the last one's id.
window() {
  for _ in $(seq 1 300); do
    ids=$(xdotool search --name "^$1\$" 2>/dev/null) || true
    if [ "$(echo "$ids" | grep -c .)" -ge "${2:-1}" ]; then echo "$ids" | tail -1; return 0; fi
    sleep 0.1
  done
  return 1
}
# Focuses a window, types a text (may be empty), then presses the keys.
keys() {
  # A window is found before it is shown; focusing it fails until then.
  for _ in $(seq 1 100); do
    xdotool windowfocus --sync "$1" 2>/dev/null && break
    sleep 0.1
  done
  sleep 0.3
  [ -z "$2" ] || xdotool type --delay 15 "$2"
  local id=$1
  shift 2
  for k in "$@"; do xdotool key --window "$id" "$k" 2>/dev/null || xdotool key "$k"; sleep 0.5; done
}

FOLVAN_DIALOG_DIR="$win" timeout 120 wine "$exe" --gtest_also_run_disabled_tests \
  --gtest_filter='WinDialogsLive.*' >"$work/out" 2>&1 &
pid=$!

# Open: go to the folder, then choose two files at once.
id=$(window 'Ouvrir des fichiers Publisher') || fail "no Open dialog"
keys "$id" "$win" Return
keys "$id" '"a b.pub" "c.pub"' Return
# Save As, in the given folder with the suggested name: the type's extension is added, and the
# dialog asks before replacing the existing Bulletin.pdf.
id=$(window 'Enregistrer sous') || fail "no Save As dialog"
keys "$id" "" Return
id=$(window 'Enregistrer sous' 2) || fail "no question before replacing a file"
keys "$id" "" Return
# The folder dialog, with its two-line instruction: the second item of the tree (Documents).
id=$(window 'Browse for Folder|Rechercher un dossier') || fail "no folder dialog"
keys "$id" "" Down Down Return
# A cancelled Open dialog.
id=$(window 'Ouvrir des fichiers Publisher') || fail "no second Open dialog"
keys "$id" "" Escape
wait "$pid" || fail "win_tests.exe failed"
pid=
tr -d '\r' <"$work/out" | grep -E '^(open|save|folder|cancelled):' |
  sed -E 's/^folder: C:\\.*Documents\\?$/folder: (Documents)/' >"$work/got" || true
printf '%s\n' "open: $win\\a b.pub" "open: $win\\c.pub" "save: $win\\Bulletin.pdf" \
  "folder: (Documents)" "cancelled: 0" >"$work/want"
diff -u "$work/want" "$work/got" || fail "unexpected dialog results"
echo "dialogs.sh: Open (two files), Save As (extension added, replace confirmed), folder and a cancelled Open passed"
