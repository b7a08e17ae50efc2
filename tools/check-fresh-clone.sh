#!/usr/bin/env bash
# The README's first command on a fresh machine: `./play` on a clean clone of
# this repository where every build package is reported missing, once as root
# and once as an ordinary user who has sudo.  Stand-ins for dpkg-query, apt-get
# and sudo on PATH record what they were asked to do (nothing is installed),
# so a broken install command shows here and not on a new user's machine.
# Called by .ci/run; needs root (to run the second part as "nobody").
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
fail() { echo "check-fresh-clone: $*" >&2; exit 1; }

mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'SH'
#!/bin/sh
# Nothing is installed.
for a in "$@"; do case $a in -*) ;; *) echo "dpkg-query: no packages found matching $a" >&2 ;; esac; done
exit 1
SH
cat >"$work/bin/apt-get" <<'SH'
#!/bin/sh
echo "apt-get uid=$(id -u) DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-unset} $*" >>"$QBX_STANDIN_LOG"
SH
cat >"$work/bin/sudo" <<'SH'
#!/bin/sh
echo "sudo $*" >>"$QBX_STANDIN_LOG"
exec "$@"
SH
chmod 755 "$work/bin"/*

git clone -q "$src" "$work/clone"
packages=$(tr -s ' \n' '  ' <"$work/clone/.ci/packages" | sed 's/ *$//')

# Checks the stand-ins' record of one run against what an install must do.
expect_log() {  # log uid via-sudo
  local log=$1 uid=$2 pre=""
  [ "$3" = yes ] && pre="sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"
  local want="${pre}apt-get uid=$uid DEBIAN_FRONTEND=noninteractive update -qq
"
  [ "$3" = yes ] && want+="sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $packages
"
  want+="apt-get uid=$uid DEBIAN_FRONTEND=noninteractive install -y -qq $packages"
  local got
  got=$(cat "$log" 2>/dev/null || true)
  if [ "$got" != "$want" ]; then
    echo "--- expected" >&2; echo "$want" >&2; echo "--- recorded" >&2; echo "$got" >&2
    fail "$4: the package install did not go as it should"
  fi
}

# As root: no sudo, --help passed through to the program.
export QBX_STANDIN_LOG="$work/root.log"
# (Bounded by timeout: a run that hangs fails instead of holding CI.)
if ! PATH="$work/bin:$PATH" timeout 1200 "$work/clone/play" --help >"$work/root.out" 2>"$work/root.err"; then
  cat "$work/root.err" >&2
  fail "as root: ./play --help failed"
fi
grep -q "^Usage: qbx93" "$work/root.out" || fail "as root: ./play --help did not show the program's usage"
expect_log "$work/root.log" 0 no "as root"

# As a user with sudo: a whole local visit from a key script, headless.
chown -R nobody "$work/clone"
# Extra q's: a cat that catches the mouse takes a key for its message, and a
# script whose last q went there would leave the game waiting for ever.
printf '%s' "ANN<Enter>LEE<Enter> x 6 2 4 8 qqqqqqqq" >"$work/keys"
touch "$work/user.log" "$work/user.con" && chown nobody "$work/user.log" "$work/user.con"
mkdir "$work/home" && chown nobody "$work/home"
if ! timeout 1200 runuser -u nobody -- env PATH="$work/bin:$PATH" HOME="$work/home" QBX_STANDIN_LOG="$work/user.log" \
    "$work/clone/play" --console=none --keys="$work/keys" --console-log="$work/user.con" --no-mouse \
    >"$work/user.out" 2>"$work/user.err" </dev/null; then
  cat "$work/user.err" >&2
  fail "as a user: ./play with a key script failed"
fi
grep -q "Game files are being closed" "$work/user.con" || fail "as a user: the local visit did not end normally"
[ -s "$work/clone/game/QBXMAZE.DAT" ] || fail "as a user: the visit saved no maze in game/"
expect_log "$work/user.log" 65534 yes "as a user"
echo "check-fresh-clone: ./play works on a fresh clone as root and as a user with sudo"
