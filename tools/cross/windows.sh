#!/usr/bin/env bash
# The Windows build of qbxterm (x86_64, mingw-w64 with posix threads), run as
#   tools/cross-build.sh windows OUTDIR [--test]
# 1. installs the Debian packages of .ci/packages-cross-windows that are missing;
# 2. builds the libraries the terminal needs (SDL2, zlib, libpng, libtelnet,
#    mbedtls and libssh, and GoogleTest for the tests) from Debian's source
#    packages into OUTDIR/deps: the sources come from `apt-get source` through
#    an apt configuration of our own under OUTDIR/apt (deb-src lines made from
#    the machine's own deb lines), nothing from anywhere else.  Only what the
#    terminal uses is built (no tests, examples or programs of theirs); the
#    prefix is kept for the next run while this script and the source
#    versions stay the same;
# 3. builds the tools that run during the build (the font and sprite makers)
#    for this machine, then the terminal for Windows with their outputs;
# 4. leaves qbxterm.exe, SDL2.dll, libssh.dll (LGPL: a DLL of its own, so a
#    caller can replace it) and the licence notices of what they hold
#    (LICENSES-WINDOWS.TXT) in OUTDIR, for QBXTERM.ZIP
#    (cmake -DQBX_WINDOWS_TERMINAL=OUTDIR).
# With --test the cross-built unit tests then run under Wine (a wine prefix of
# our own under OUTDIR, one wineserver for the whole run).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
cross_cc=$cc
cross_ar=$host-gcc-ar-posix
. "$here/common.sh"
cross_start windows "$@"

# --- 1. Packages ---
cross_packages "$repo/.ci/packages-cross-windows"

# --- 2. Dependencies from Debian's source packages ---
srcpkgs=(libsdl2 zlib libpng1.6 libtelnet mbedtls libssh)
cross_deps_want "${srcpkgs[@]}"
if [ "$(cat "$prefix/.built" 2>/dev/null)" != "$want" ]; then
  cross_deps_fetch "${srcpkgs[@]}"
  xcmake=(-DCMAKE_TOOLCHAIN_FILE="$here/mingw64.cmake" -DQBX_WIN_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release
          -DCMAKE_INSTALL_PREFIX="$prefix" -Wno-dev)
  cross_zlib adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c gzwrite.c \
    infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c
  cross_libpng

  stamp libtelnet
  t=$(d libtelnet)
  # _vsnprintf is the MSVC runtime's, which does not terminate a cut string
  # and answers -1 past its buffer: only MSVC lacks a C99 vsnprintf.
  sed -i 's/^#if defined(_WIN32)$/#if defined(_MSC_VER)/' "$t/libtelnet.c"
  # mingw's <stdlib.h> makes environ a macro, which breaks the member ev.environ.
  printf '#include <stdlib.h>\n#undef environ\n' >"$t/noenviron.h"
  QBX_CFLAGS="-include $t/noenviron.h" carchive telnet "$t" libtelnet.c
  cp "$t/libtelnet.h" "$prefix/include/"
  pc libtelnet 0.21 "" "-ltelnet"

  stamp mbedtls
  m=$(d mbedtls)
  # As Debian's own build: thread safety on, which libssh's ssh_init needs.
  python3 "$m/scripts/config.py" -f "$m/include/mbedtls/config.h" set MBEDTLS_THREADING_C
  python3 "$m/scripts/config.py" -f "$m/include/mbedtls/config.h" set MBEDTLS_THREADING_PTHREAD
  cmake -S "$m" -B "$srcdir/b-mbedtls" "${xcmake[@]}" -DENABLE_PROGRAMS=OFF -DENABLE_TESTING=OFF \
    -DUSE_SHARED_MBEDTLS_LIBRARY=OFF -DUSE_STATIC_MBEDTLS_LIBRARY=ON -DMBEDTLS_FATAL_WARNINGS=OFF >/dev/null
  cmake --build "$srcdir/b-mbedtls" -j"$jobs" >/dev/null
  cmake --install "$srcdir/b-mbedtls" >/dev/null

  stamp libssh
  s=$(d libssh)
  # A DLL of its own (LGPL: a caller may replace it), mbedtls and the thread
  # library inside; the client only.
  cmake -S "$s" -B "$srcdir/b-libssh" "${xcmake[@]}" -DBUILD_SHARED_LIBS=ON -DWITH_MBEDTLS=ON \
    -DMBEDTLS_ROOT_DIR="$prefix" -DWITH_GSSAPI=OFF -DWITH_ZLIB=OFF -DWITH_EXAMPLES=OFF -DUNIT_TESTING=OFF \
    -DCLIENT_TESTING=OFF -DWITH_SERVER=OFF -DWITH_PCAP=OFF -DWITH_SFTP=OFF -DWITH_NACL=OFF \
    -DWITH_SYMBOL_VERSIONING=OFF -DCMAKE_SHARED_LINKER_FLAGS="-static -static-libgcc -s" >/dev/null
  cmake --build "$srcdir/b-libssh" -j"$jobs" --target ssh >/dev/null
  cp -r "$s/include/libssh" "$prefix/include/"
  cp "$srcdir/b-libssh/include/libssh/libssh_version.h" "$prefix/include/libssh/"
  cp "$srcdir"/b-libssh/src/libssh.dll "$prefix/bin/"
  cp "$srcdir"/b-libssh/src/libssh.dll.a "$prefix/lib/"
  pc libssh 0.10.6 "" "-lssh"

  stamp SDL2
  l=$(d libsdl2)
  # The DLL the window front-end opens at run time; only its headers are
  # compiled against.  Subsystems the window does not use are left out.
  cmake -S "$l" -B "$srcdir/b-sdl2" "${xcmake[@]}" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF \
    -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF \
    -DSDL_LOCALE=OFF -DSDL_MISC=OFF -DSDL_OPENGLES=OFF -DSDL_CCACHE=OFF \
    -DCMAKE_SHARED_LINKER_FLAGS="-static-libgcc -s" >/dev/null
  cmake --build "$srcdir/b-sdl2" -j"$jobs" >/dev/null
  cmake --install "$srcdir/b-sdl2" >/dev/null
  pc sdl2 2.26.5 "-I\${prefix}/include/SDL2 -DSDL_MAIN_HANDLED" ""

  stamp GoogleTest
  cmake -S /usr/src/googletest -B "$srcdir/b-gtest" "${xcmake[@]}" -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$srcdir/b-gtest" -j"$jobs" >/dev/null
  cmake --install "$srcdir/b-gtest" >/dev/null

  # The terms of what qbxterm.exe and SDL2.dll contain, as Debian gives them.
  lic=$prefix/licenses
  mkdir -p "$lic"
  for p in "${srcpkgs[@]}"; do cp "$(d "$p")/debian/copyright" "$lic/$p.txt"; done
  cp /usr/share/doc/mingw-w64-common/copyright "$lic/mingw-w64-runtime.txt"
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$lic/gcc-runtime.txt"
  cross_deps_built
fi

# --- 3. The build's own tools, for this machine ---
cross_host_tools

# --- 4. The terminal for Windows ---
stamp "qbxterm.exe"
build=$out/build
# pkg-config finds the Windows libraries only (their .pc files are ours).
xpkg=(env PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig")
"${xpkg[@]}" cmake -S "$repo" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/mingw64.cmake" -DQBX_WIN_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DQBX_HOST_TOOLS="$tools" -DQBX_TEST_HOOKS=ON \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$here/wine-run.sh" >/dev/null
"${xpkg[@]}" cmake --build "$build" -j"$jobs"
cp "$build/qbxterm.exe" "$prefix/bin/SDL2.dll" "$prefix/bin/libssh.dll" "$out/"
{
  printf 'The terms of the libraries in qbxterm.exe, SDL2.dll and libssh.dll (from Debian'"'"'s source packages)\r\n\r\n'
  for f in "$prefix"/licenses/*.txt; do
    printf '==== %s ====\r\n\r\n' "$(basename "$f" .txt)"
    sed 's/$/\r/' "$f"
    printf '\r\n'
  done
} >"$out/LICENSES-WINDOWS.TXT"
ls -l "$out"/qbxterm.exe "$out"/SDL2.dll "$out"/libssh.dll "$out"/LICENSES-WINDOWS.TXT

if [ $runtests = 1 ]; then
  stamp "tests under Wine"
  export WINEPREFIX=$out/wine WINEDEBUG=-all
  "$here/wine-run.sh" --start
  trap '"$here/wine-run.sh" --stop' EXIT
  cp "$prefix/bin/libssh.dll" "$build/tests/"  # what the test program links, beside it
  (cd "$build" && "${xpkg[@]}" ctest --output-on-failure -j"$jobs" --timeout 300)
  # The end-to-end visits: the Linux door of the native build (./run-tests
  # makes it) and this qbxterm.exe under Wine over TCP on 127.0.0.1.
  native=${QBX_NATIVE_BUILD:-$repo/build}
  if [ ! -x "$native/tests/test_term" ]; then
    echo "windows.sh: the end-to-end visits need the Linux build in $native (run ./run-tests first," >&2
    echo "or name it in QBX_NATIVE_BUILD)" >&2
    exit 1
  fi
  stamp "visits of qbxterm.exe to the Linux door"
  QBX_WINDOWS_QBXTERM=$out/qbxterm.exe "$native/tests/test_term" --gtest_filter='windowsvisit.*:windowssshvisit.*'
  # QBXTERM.ZIP with both terminals, from the same Linux build.
  stamp "QBXTERM.ZIP with qbxterm.exe"
  # The Linux build is put back as it was on every way out, so that its own
  # tests find the archive they expect.
  trap '"$here/wine-run.sh" --stop; cmake "$native" -DQBX_WINDOWS_TERMINAL= >/dev/null &&
        cmake --build "$native" --target qbxtermzip >/dev/null' EXIT
  cmake "$native" -DQBX_WINDOWS_TERMINAL="$out" >/dev/null
  cmake --build "$native" --target qbxtermzip >/dev/null
  QBX_WINDOWS_TERMINAL=$out "$native/tests/test_pc" --gtest_filter='TermArchive*'
fi
stamp done
