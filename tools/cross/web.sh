#!/usr/bin/env bash
# The web build of qbxterm (emscripten, Debian's offline toolchain), run as
#   tools/cross-build.sh web OUTDIR [--test]
# 1. installs the Debian packages of .ci/packages-cross-web that are missing;
# 2. builds the libraries the terminal needs (zlib, libpng, libtelnet) with
#    emcc from Debian's source packages into OUTDIR/deps: the sources come
#    from `apt-get source` through an apt configuration of our own under
#    OUTDIR/apt (deb-src lines made from the machine's own deb lines); the
#    prefix is kept for the next run while this script and the source
#    versions stay the same;
# 3. builds the tools that run during the build (the font and sprite makers)
#    for this machine, then the terminal with their outputs;
# 4. leaves the page in OUTDIR: qbxterm.html, qbxterm.js, qbxterm.wasm (the
#    sprites and the driver file are packed into the wasm).
# With --test the page is built with the test hooks (a seed, a key script and
# the console log from its URL: never put such a page on a web server) and
# its tests then run in headless Chromium (tests/web/webtest.py), the whole
# visit against the door of the Linux build in ${QBX_BUILD:-build}.
#
# Emscripten's traps on Debian, avoided here: its cache is frozen, so no
# -sUSE_* port may be asked for (it would try to download); node needs
# NODE_PATH=/usr/share/nodejs to find Debian's acorn, and node 20 needs
# --no-experimental-fetch to run emcc's output.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
out=${1:?usage: tools/cross-build.sh web OUTDIR [--test]}
shift
runtests=0
for a in "$@"; do
  case $a in
    --test) runtests=1 ;;
    *) echo "web.sh: unknown option $a (known: --test)" >&2; exit 2 ;;
  esac
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=$(nproc)
stamp() { printf '%s %s\n' "$(date -u +%T)" "$*"; }
export NODE_PATH=/usr/share/nodejs
export NODE_OPTIONS=--no-experimental-fetch

# --- 1. Packages ---
missing=()
for p in $(cat "$repo/.ci/packages-cross-web"); do
  [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" == *"ok installed"* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  asroot=()
  [ "$(id -u)" -eq 0 ] || asroot=(sudo)
  stamp "installing ${missing[*]}"
  "${asroot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${asroot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- 2. Dependencies from Debian's source packages ---
prefix=$out/deps
srcdir=$out/src
aptdir=$out/apt
srcpkgs=(zlib libpng1.6 libtelnet)
mkdir -p "$aptdir"/{sources.list.d,preferences.d,lists/partial,cache/archives/partial} "$srcdir"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -e "$f" ] && sed 's/^Types: deb$/Types: deb-src/' "$f" >"$aptdir/sources.list.d/src-$(basename "$f")"
done
if [ -s /etc/apt/sources.list ]; then
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$aptdir/sources.list.d/src-sources.list"
fi
cat >"$aptdir/apt.conf" <<EOC
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$aptdir/sources.list.d";
Dir::Etc::PreferencesParts "$aptdir/preferences.d";
Dir::State::Lists "$aptdir/lists";
Dir::Cache "$aptdir/cache";
APT::Sandbox::User "root";
EOC
export APT_CONFIG=$aptdir/apt.conf
want="script $(sha256sum "$0" | cut -c1-16)"
if [ ! -f "$prefix/.built" ]; then
  stamp "apt-get update (deb-src)"
  apt-get update -qq
fi
for p in "${srcpkgs[@]}"; do
  v=$(apt-cache showsrc "$p" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1)
  [ -n "$v" ] || { apt-get update -qq; v=$(apt-cache showsrc "$p" | sed -n 's/^Version: //p' | sort -V | tail -1); }
  want+=" $p=$v"
done
unset APT_CONFIG
if [ "$(cat "$prefix/.built" 2>/dev/null)" != "$want" ]; then
  stamp "building the dependencies into $prefix"
  rm -rf "$prefix" "$srcdir"
  mkdir -p "$prefix"/{include,lib/pkgconfig} "$srcdir"
  (cd "$srcdir" && APT_CONFIG=$aptdir/apt.conf apt-get source -qq "${srcpkgs[@]}" >/dev/null 2>&1)
  d() { find "$srcdir" -maxdepth 1 -type d -name "$1-*" | head -1; }
  # Compiles the C files named into lib$1.a: only what the terminal uses
  # (their own builds want more: libtelnet's configure does not know the
  # wasm host, libpng's builds its tools).
  carchive() {
    local name=$1 dir=$2 objdir
    shift 2
    objdir=$srcdir/obj-$name
    mkdir -p "$objdir"
    printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c \
      "emcc -O2 -DNDEBUG -I'$dir' -I'$prefix/include' \$QBX_CFLAGS -c '$dir/{}' -o '$objdir/\$(basename {} .c).o'"
    emar rcs "$prefix/lib/lib$name.a" "$objdir"/*.o
  }
  pc() {  # name version libs
    printf 'prefix=%s\nName: %s\nDescription: %s\nVersion: %s\nCflags: -I${prefix}/include\nLibs: -L${prefix}/lib %s\n' \
      "$prefix" "$1" "$1" "$2" "$3" >"$prefix/lib/pkgconfig/$1.pc"
  }

  stamp zlib
  z=$(d zlib)
  # What libpng uses (not the gz* file functions).
  carchive z "$z" adler32.c compress.c crc32.c deflate.c \
    infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c
  cp "$z"/zlib.h "$z"/zconf.h "$prefix/include/"
  pc zlib 1.2.13 "-lz"

  stamp libpng
  p=$(d libpng1.6)
  cp "$p/scripts/pnglibconf.h.prebuilt" "$p/pnglibconf.h"
  carchive png "$p" png.c pngerror.c pngget.c pngmem.c pngpread.c pngread.c pngrio.c pngrtran.c \
    pngrutil.c pngset.c pngtrans.c pngwio.c pngwrite.c pngwtran.c pngwutil.c
  cp "$p"/png.h "$p"/pngconf.h "$p"/pnglibconf.h "$prefix/include/"
  pc libpng 1.6.39 "-lpng -lz"

  stamp libtelnet
  t=$(d libtelnet)
  # Without compression (MCCP): the terminal never asks for it.
  carchive telnet "$t" libtelnet.c
  cp "$t/libtelnet.h" "$prefix/include/"
  pc libtelnet 0.21 "-ltelnet"

  rm -rf "$srcdir"/obj-*
  echo "$want" >"$prefix/.built"
fi

# --- 3. The build's own tools, for this machine ---
tools=$out/hosttools
mkdir -p "$tools"
stamp "host tools"
g++ -std=c++20 -O2 -I"$repo/src" -o "$tools/mkfont" "$repo/tools/mkfont.cpp" "$repo/src/pc/cp437.cpp" -lz
g++ -std=c++20 -O2 -o "$tools/mkbit" "$repo/tools/mkbit.cpp"

# --- 4. The page ---
stamp "qbxterm.html"
build=$out/build
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
emcmake cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQBX_HOST_TOOLS="$tools" \
  -DQBX_TEST_HOOKS=$([ $runtests = 1 ] && echo ON || echo OFF) -DQBX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs"
cp "$build"/web/qbxterm.html "$build"/web/qbxterm.js "$build"/web/qbxterm.wasm "$out/"
for f in qbxterm.html qbxterm.js qbxterm.wasm; do
  printf '%-14s %8d bytes, %8d gzipped\n' "$f" "$(stat -c %s "$out/$f")" "$(gzip -9c "$out/$f" | wc -c)"
done

if [ $runtests = 1 ]; then
  stamp "tests in headless Chromium"
  linux=$repo/${QBX_BUILD:-build}
  door=()
  [ -x "$linux/qbx93" ] && door=(--door "$linux/qbx93")
  [ -x "$linux/qbxterm" ] && door+=(--term "$linux/qbxterm")
  /usr/bin/python3 "$repo/tests/web/webtest.py" --page "$out" "${door[@]}"
fi
stamp done
