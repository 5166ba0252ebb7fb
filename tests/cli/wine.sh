#!/usr/bin/env bash
# Folvan.com, the console twin of Folvan.exe, under wine in the throw-away prefix of
# tests/host/wine/sandbox.sh: `folvan convert` found by cmd before Folvan.exe, its help, its
# usage errors and their status, the French error without a browser, and a run decided without
# a browser (every output already there and newer than its source) with its report written.
# A whole conversion is not driven here: the Linux Chromium does start from wine, but it is not
# held by the job object of Windows (a process outside wine), so a page that fails could not
# be ended the way the converter ends it on Windows; the Linux suite drives the conversions.
# Usage: sandbox.sh wine.sh Folvan.com CORPUS_DOCUMENT
set -uo pipefail
com=$(realpath "$1") doc=$(realpath "$2")
work=$(mktemp -d /tmp/folvan-cli-wine-XXXXXX)
trap 'rm -rf "$work"' EXIT
fails=0 passes=0
check() { # check NAME EXPECTED-STATUS ACTUAL-STATUS OUTPUT PATTERN
  if [ "$2" = "$3" ] && grep -q -- "$5" <<<"$4"; then
    passes=$((passes + 1)); echo "ok - $1"
  else
    fails=$((fails + 1)); echo "not ok - $1 (status $3, wanted $2)"; echo "$4" | sed 's/^/    /'
  fi
}
win() { wine "$com" convert "$@" 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }

mkdir -p "$work/bin" "$work/src/Sous dossier"
# Beside it, a Folvan.exe that is another program (wine's hostname.exe): the help shows only if
# cmd took Folvan.com.
cp "$com" "$work/bin/"
cp "$WINEPREFIX/drive_c/windows/system32/hostname.exe" "$work/bin/Folvan.exe"
ln "$doc" "$work/src/Sous dossier/été.pub"
src='Z:'${work//\//\\}'\src'

out=$(cd "$work/bin" && wine cmd /c 'Folvan convert --help' 2>&1 | tr -d '\r'); st=$?
check "cmd finds Folvan.com before Folvan.exe, and the help is French" 0 $st "$out" '^Utilisation : folvan convert \[options\] CHEMIN…'
out=$(win --bogus "$src"); st=$?
check "an unknown option is a usage error" 2 $st "$out" 'folvan convert : option inconnue : --bogus'
out=$(win --jobs 9 "$src"); st=$?
check "--jobs above 8 is a usage error" 2 $st "$out" '--jobs attend un nombre de 1 à 8'
out=$(win 'Z:\nulle\part'); st=$?
check "a missing path is a usage error" 2 $st "$out" 'introuvable : Z:\\nulle\\part'
out=$(win "$src"); st=$?
check "without Edge or Chrome, the error names what to install" 1 $st "$out" 'Installez Microsoft Edge ou Google Chrome'

# Outputs already there, newer than their source: nothing to convert, no browser needed.
mkdir -p "$work/src - PDF/Sous dossier"
echo '%PDF-1.4' >"$work/src - PDF/Sous dossier/été.pdf"
touch -d '+1 hour' "$work/src - PDF/Sous dossier/été.pdf"
out=$(win --skip-existing --report "$src\\..\\rapport.csv" "$src"); st=$?
check "--skip-existing keeps what is there: status 0" 0 $st "$out" 'Terminé : 0 fichier converti sur 1, 1 déjà converti'
check "the report is written, one row per file" 0 0 "$(tr -d '\r' <"$work/rapport.csv")" 'été.pub;.*été.pdf;0;0.00;gardé;déjà converti;'
out=$(win "$src"); st=$?
check "an output in the way is kept, and its file fails" 1 $st "$out" 'existe déjà : .*été.pdf (--overwrite pour le remplacer'

echo "# pass $passes"
echo "# fail $fails"
[ "$fails" = 0 ]
