#!/usr/bin/env bash
# Puts cpp-httplib's single header (Debian's source package, with its patches) into DIR.
# Usage: fetch-httplib.sh DIR VERSION. Debian's binary package is not header-only, and so cannot
# serve the Windows build; the source package's header serves both.
set -euo pipefail
dir=$1 version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
echo "==> fetching cpp-httplib $version (apt-get source)"
apt-get source -qq "cpp-httplib=$version" >/dev/null 2>&1 || apt-get source -qq cpp-httplib >/dev/null
mkdir -p "$dir"
cp cpp-httplib-*/httplib.h "$dir/httplib.h.tmp"
mv "$dir/httplib.h.tmp" "$dir/httplib.h"
