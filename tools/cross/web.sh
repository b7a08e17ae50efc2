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
cross_cc=emcc
cross_ar=emar
. "$here/common.sh"
cross_start web "$@"
export NODE_PATH=/usr/share/nodejs
export NODE_OPTIONS=--no-experimental-fetch

# --- 1. Packages ---
cross_packages "$repo/.ci/packages-cross-web" --no-install-recommends

# --- 2. Dependencies from Debian's source packages ---
srcpkgs=(zlib libpng1.6 libtelnet)
cross_deps_want "${srcpkgs[@]}"
if [ "$(cat "$prefix/.built" 2>/dev/null)" != "$want" ]; then
  cross_deps_fetch "${srcpkgs[@]}"
  # What libpng uses (not the gz* file functions).
  cross_zlib adler32.c compress.c crc32.c deflate.c infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c \
    zutil.c
  cross_libpng

  stamp libtelnet
  t=$(d libtelnet)
  # Without compression (MCCP): the terminal never asks for it.
  carchive telnet "$t" libtelnet.c
  cp "$t/libtelnet.h" "$prefix/include/"
  pc libtelnet 0.21 "" "-ltelnet"

  cross_deps_built
fi

# --- 3. The build's own tools, for this machine ---
cross_host_tools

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
