#!/usr/bin/env bash
# Runs a command under wine in a throw-away prefix with a throw-away HOME.
# Usage: sandbox.sh COMMAND [ARG...]
# Wine links the prefix's Desktop, Documents and other user folders to $HOME, and a recursive
# delete inside the prefix follows those links: a prefix that sees the real HOME can write into
# it, or empty it. So every wine run of the tests gets its own HOME and prefix in a temporary
# folder, removed afterwards (rm does not follow links).
set -euo pipefail
work=$(mktemp -d /tmp/folvan-wine-sandbox.XXXXXX)
export HOME=$work/home WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export PATH=$work/bin:$PATH
mkdir -p "$HOME/Desktop" "$HOME/Documents" "$work/bin" "$WINEPREFIX"
# Addresses that wine's shell would hand to the desktop end in a log, never in a real browser.
printf '#!/bin/sh\necho "$@" >> %s/xdg-open.log\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
wineserver -p
timeout 180 wineboot -i >/dev/null 2>&1 || true
status=0
"$@" || status=$?
exit $status
