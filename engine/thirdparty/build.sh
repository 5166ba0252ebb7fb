#!/usr/bin/env bash
# Builds the third-party libraries of the conversion engine from their Debian source packages
# (apt-get source) into a cache folder, and prints what it does.
#
#   build.sh wasm   OUT   zlib, ICU (with its data cut to the converters libmspub opens),
#                         librevenge and libmspub for WebAssembly, with emscripten
#   build.sh native OUT   librevenge and libmspub, natively, against the system's zlib and ICU
#                         (librevenge is patched too, so both builds read files alike)
#
# Source versions come from $FOLVAN_SRC_VERSIONS ("zlib=V icu=V librevenge=V libmspub=V"); the
# downloaded packages are kept in $CACHE/sources. OUT gets a .done file once complete; a failed
# build leaves no .done, and the next run starts OUT afresh.
set -euo pipefail

mode=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
patches=$(cd "$here/../patches" && pwd)
cache=${CACHE:-$HOME/.cache/folvan}
jobs=${JOBS:-$(nproc)}
work=$out.work
started=$SECONDS
label=$(basename "${out%-*}") # engine-wasm, engine-native, engine-fuzz

say() { printf '[%s %3ds] %s\n' "$label" $((SECONDS - started)) "$*"; }
die() { say "FAILED: $*" >&2; exit 1; }

version_of() {
  local pkg=$1 pair
  for pair in ${FOLVAN_SRC_VERSIONS:-}; do
    [ "${pair%%=*}" = "$pkg" ] && { echo "${pair#*=}"; return; }
  done
}

# Downloads one source package into $cache/sources and prints the folder. The installed
# version is asked first; when the archive no longer serves it, the other versions it lists.
fetch() {
  local pkg=$1 want dir v
  want=$(version_of "$pkg")
  for v in $want $(apt-cache showsrc "$pkg" 2>/dev/null | awk '/^Version:/ {print $2}'); do
    dir=$cache/sources/${pkg}_${v//:/%}
    if [ -f "$dir/.done" ]; then echo "$dir"; return; fi
    rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
    if (cd "$dir.tmp" && apt-get source --download-only "$pkg=$v" >apt.log 2>&1); then
      rm -rf "$dir" && mv "$dir.tmp" "$dir" && touch "$dir/.done"
      [ -n "$want" ] && [ "$v" != "$want" ] && say "note: $pkg $want is not served any more, using $v" >&2
      echo "$dir"
      return
    fi
    rm -rf "$dir.tmp"
  done
  die "apt-get source $pkg: no version could be downloaded (is the deb-src index there? scripts/setup adds it)"
}

# Unpacks a source package with Debian's patches, then ours: first patches/PKG-*.patch, then
# the numbered ones, patches/NN-PKG-*.patch (two digits), in the order of their numbers, each
# made against the source with the patches before it applied.
unpack() {
  local pkg=$1 dir p
  dir=$(fetch "$pkg")
  say "$pkg: unpacking $(basename "$dir")"
  # apt checked the files against the archive's signed index; dpkg-source checks them against
  # the .dsc again (without a Debian keyring it can only warn about the .dsc's own signature).
  dpkg-source -x "$dir"/*.dsc "$work/src/$pkg" >"$work/log/$pkg-unpack.log" 2>&1 ||
    die "$pkg: dpkg-source failed (see $work/log/$pkg-unpack.log)"
  for p in "$patches/$pkg"-*.patch "$patches"/[0-9][0-9]-"$pkg"-*.patch; do
    [ -f "$p" ] || continue
    say "$pkg: applying $(basename "$p")"
    patch -d "$work/src/$pkg" -p1 --quiet <"$p" || die "$pkg: $(basename "$p") does not apply"
  done
}

progress() {
  local line n=0
  while IFS= read -r line; do
    case $line in
    "  CC "* | "  CXX "* | "  AR "*)
      n=$((n + 1))
      [ $((n % 20)) = 1 ] && printf '[%s %3ds]     %4d files, now %s\n' "$label" $((SECONDS - started)) "$n" "${line##* }"
      ;;
    esac
  done
  return 0
}

compile() {
  local target=$1 log=$work/log/compile-$1.log
  shift
  say "compiling ($target, $jobs jobs; log: $log)"
  # Every line of the compile goes to the log; the console gets one file in 20, as it comes.
  if ! make --no-print-directory -f "$here/libs.mk" -j"$jobs" SRC="$work/src" OUT="$out" OBJ="$work/obj" "$@" "$target" 2>&1 |
      tee "$log" | progress; then
    tail -30 "$log" >&2
    die "compile failed (see $log)"
  fi
}

# ICU's data, cut to the alias table and the code-page converters that libmspub opens (the
# Windows code pages it maps detected charsets to, with the tables they extend), packed as an
# object that the link puts in place of ICU's data library.
ICU_DATA_ITEMS="cnvalias.icu ibm-5348_P100-1997.cnv ibm-5346_P100-1998.cnv ibm-5347_P100-1998.cnv
  ibm-9448_X100-2005.cnv ibm-943_P15A-2003.cnv windows-936-2000.cnv windows-950-2000.cnv
  ibm-1386_P100-2001.cnv ibm-1373_P100-2002.cnv"
icu_data() {
  local dat name d=$work/icudata
  dat=$(ls "$work"/src/icu/source/data/in/icudt*l.dat)
  name=$(basename "$dat" .dat)   # icudt72l
  say "icu: data package cut to $(echo $ICU_DATA_ITEMS | wc -w) items"
  mkdir -p "$d/items" "$out/lib"
  printf '%s\n' $ICU_DATA_ITEMS >"$d/list.txt"
  icupkg -x "$d/list.txt" -d "$d/items" "$dat" >"$work/log/icudata.log" 2>&1 || die "icupkg -x failed"
  icupkg -s "$d/items" -a "$d/list.txt" new "$d/$name.dat" >>"$work/log/icudata.log" 2>&1 || die "icupkg -a failed"
  # The C array is named after the file: ICU looks for icudt72_dat, without the "l".
  cp "$d/$name.dat" "$d/${name%l}.dat"
  genccode -d "$d" "$d/${name%l}.dat" >>"$work/log/icudata.log" 2>&1 || die "genccode failed"
  $CC -O2 -I"$out/include" -c "$d/${name%l}_dat.c" -o "$d/icudata.o"
  rm -f "$out/lib/libicudata.a" && $AR rcs "$out/lib/libicudata.a" "$d/icudata.o"
  say "icu: data $(stat -c %s "$d/$name.dat") bytes"
}

rm -rf "$out" "$work"
mkdir -p "$out/include" "$work/src" "$work/log"

case $mode in
wasm)
  export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # emscripten's own scripts need acorn
  export CC=emcc CXX=em++ AR=emar
  command -v emcc >/dev/null || die "emcc not found (Debian package emscripten)"
  # Boost is headers only, but /usr/include itself would bring glibc's headers in: the module
  # sees a copy of Boost's folder made of links to its files. No link to a folder, so that a
  # recursive delete of the cache that follows links cannot reach the system's headers.
  cp -rs /usr/include/boost "$out/include/boost"
  for pkg in zlib icu librevenge libmspub; do unpack "$pkg"; done
  compile wasm CC=emcc CXX=em++ AR=emar FLAGS="${WASM_LIB_FLAGS:?}"
  icu_data
  ;;
native)
  export CC=${CC:-cc} CXX=${CXX:-c++} AR=${AR:-ar}
  for pkg in librevenge libmspub; do unpack "$pkg"; done
  compile native CC="$CC" CXX="$CXX" AR="$AR" FLAGS="${NATIVE_LIB_FLAGS:?}" HEADERS=own-headers \
    MSPUB_DEPS_CFLAGS="$(pkg-config --cflags icu-uc icu-i18n)"
  ;;
*) die "unknown mode $mode" ;;
esac

rm -rf "$work"
touch "$out/.done"
# Builds of other keys (other versions, flags or patches) are removed, but the three most recently
# finished are kept besides this one: clones of the project at other commits (a branch being
# worked on beside the main one) share the cache and would otherwise delete each other's builds.
keep=3
for done in $(ls -1dt "${out%-*}"-????????????/.done 2>/dev/null || true); do
  old=${done%/.done}
  [ "$old" = "$out" ] && continue
  if [ "$keep" -gt 0 ]; then keep=$((keep - 1)); else rm -rf "$old"; fi
done
say "done: $out"
