#!/usr/bin/env bash
# Builds qbxterm for another host:
#   tools/cross-build.sh windows OUTDIR [--test]   qbxterm.exe (mingw-w64; tests under Wine)
#   tools/cross-build.sh web OUTDIR [--test]       the page qbxterm.html (emscripten; tests in Chromium)
# Each host's script (tools/cross/HOST.sh) installs its own packages
# (.ci/packages-cross-HOST) and builds its libraries from Debian's sources.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
case ${1:-} in
  windows | web) host=$1; shift; exec "$here/cross/$host.sh" "$@" ;;
  *) echo "usage: tools/cross-build.sh windows|web OUTDIR [--test]" >&2; exit 2 ;;
esac
