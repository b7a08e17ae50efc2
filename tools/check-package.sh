#!/usr/bin/env bash
# The Debian package from start to end: builds it (cpack -G DEB), checks that
# the programs do not link libSDL2 and that the package depends on what the
# door runs, installs it with apt-get, makes a game directory with
# qbx93 --setup, plays one scripted local visit from the installed files
# (headless), and purges the package again.  The door must not link libssh
# either (only the terminal calls out by SSH), and QBXTERM.ZIP's README must name the
# package of every library its terminal needs.  Called by .ci/run as root; the
# machine is left as it was found (the package purged on every way out).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${QBX_PACKAGE_BUILD:-$src/build-package}
work=$(mktemp -d)
fail() { echo "check-package: $*" >&2; exit 1; }
purge() { dpkg-query -W qbx93 >/dev/null 2>&1 && apt-get purge -y -qq qbx93 >/dev/null || true; }
trap 'purge; rm -rf "$work"' EXIT
purge  # a run cut short earlier may have left it installed

cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQBX_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
for exe in qbx93 qbxterm; do
  [ -f "$build/$exe" ] || continue
  if readelf -d "$build/$exe" | grep -i 'NEEDED.*libSDL2'; then
    fail "$exe links libSDL2; a headless door must not load it (the window opens it itself)"
  fi
done
# SSH belongs to the terminal alone: the door never loads libssh.
if readelf -d "$build/qbx93" | grep -i 'NEEDED.*libssh'; then
  fail "qbx93 links libssh; only the terminal (qbxterm) may"
fi
if [ -f "$build/qbxterm" ] && ! readelf -d "$build/qbxterm" | grep -qi 'NEEDED.*libssh\.so'; then
  fail "qbxterm does not link libssh: it could not call a BBS by SSH"
fi
# The test hooks (QBX_TEST_PAUSE, QBX_TEST_LOCKWAIT) are built only with
# -DQBX_TEST_HOOKS=ON: the packaged programs must not read them.
for exe in qbx93 qbxterm; do
  [ -f "$build/$exe" ] || continue
  if grep -aq 'QBX_TEST_' "$build/$exe"; then
    fail "$exe reads the test hooks (QBX_TEST_...); the package is built without QBX_TEST_HOOKS"
  fi
done
rm -f "$build"/qbx93_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/qbx93_*.deb)
echo "check-package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
depends=$(dpkg-deb -f "$deb" Depends)
case ", $depends," in *", lrzsz,"*) ;; *) fail "the package does not depend on lrzsz: $depends" ;; esac
case "$depends" in *libpng16*) ;; *) fail "dpkg-shlibdeps found no libpng in: $depends" ;; esac
case "$depends" in *sdl*|*SDL*) fail "the package depends on SDL: $depends" ;; esac

apt-get install -y -qq "$deb" >/dev/null
[ "$(command -v qbx93)" = /usr/bin/qbx93 ] || fail "qbx93 is not installed as /usr/bin/qbx93"
[ -f /usr/share/man/man6/qbx93.6.gz ] || fail "no manual page qbx93.6"
zcat /usr/share/man/man6/qbx93.6.gz | grep -q '^\.I /usr/share/qbx93/' || fail "qbx93.6 does not name /usr/share/qbx93/"
[ -s /usr/share/doc/qbx93/copyright ] || fail "no /usr/share/doc/qbx93/copyright"
grep -q '^License: Expat$' /usr/share/doc/qbx93/copyright || fail "the copyright file does not give the MIT (Expat) licence"
grep -q '^License: u-vga16$' /usr/share/doc/qbx93/copyright || fail "the copyright file lost the fonts' terms"
qbx93 --setup="$work/game" >"$work/setup.out" || fail "qbx93 --setup failed"
for f in QBX93.CTL QBXZMODM.BAT SVGA256.BGI CHEESE.BIT; do
  grep -q "copied  $f" "$work/setup.out" || { cat "$work/setup.out" >&2; fail "--setup did not copy $f"; }
done
contents=$(dpkg-deb -c "$deb")
# QBXTERM.ZIP's README names the package of every library its terminal needs.
if grep -q '/usr/share/qbx93/QBXTERM.ZIP$' <<<"$contents"; then
  mkdir "$work/zip"
  (cd "$work/zip" && cmake -E tar xf /usr/share/qbx93/QBXTERM.ZIP) || fail "cannot unpack QBXTERM.ZIP"
  needed=$(readelf -d "$work/zip/qbxterm" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ -n "$needed" ] || fail "readelf found no libraries that QBXTERM.ZIP's qbxterm needs"
  for so in $needed; do
    grep '^    [a-z0-9]' "$work/zip/README" | grep -qF " $so" ||
      fail "QBXTERM.ZIP's README does not name the package of $so, which its qbxterm needs"
  done
  grep -q 'libssh-4' "$work/zip/README" || fail "QBXTERM.ZIP's README does not name libssh-4"
fi
if grep -q '/usr/bin/qbxterm$' <<<"$contents"; then
  grep -q "copied  QBXTERM.ZIP" "$work/setup.out" || fail "--setup did not copy QBXTERM.ZIP"
fi
# Extra q's: a cat that catches the mouse takes a key for its message, and a
# script whose last q went there would leave the game waiting for ever.
printf '%s' "ANN<Enter>LEE<Enter> x 6 2 4 8 qqqqqqqq" >"$work/keys"
(cd "$work/game" && timeout 300 qbx93 --console=none --keys="$work/keys" --console-log="$work/con.log" --no-mouse /L \
   >/dev/null 2>"$work/visit.err" </dev/null) || { cat "$work/visit.err" >&2; fail "the local visit failed"; }
grep -q "Game files are being closed" "$work/con.log" || fail "the local visit did not end normally"
[ -s "$work/game/QBXUSERS.DAT" ] || fail "the local visit saved no roster"
# A second --setup keeps the configuration and the game files.
echo "; the sysop's own" >>"$work/game/QBX93.CTL"
cp "$work/game/QBXUSERS.DAT" "$work/users.before"
qbx93 --setup="$work/game" >"$work/setup2.out"
grep -q "kept    QBX93.CTL" "$work/setup2.out" || fail "a second --setup did not keep QBX93.CTL"
grep -q "the sysop's own" "$work/game/QBX93.CTL" || fail "a second --setup changed QBX93.CTL"
cmp -s "$work/users.before" "$work/game/QBXUSERS.DAT" || fail "a second --setup changed QBXUSERS.DAT"

apt-get purge -y -qq qbx93 >/dev/null
[ ! -e /usr/bin/qbx93 ] && [ ! -d /usr/share/qbx93 ] || fail "the purge left files behind"
echo "check-package: built, installed, set up a game, played a visit, purged"
