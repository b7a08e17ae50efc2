#!/usr/bin/env bash
# Builds the terminal for another host:
#   tools/cross-build.sh windows OUTDIR [--test]   qbxterm.exe and SDL2.dll (tools/cross/windows.sh)
#   tools/cross-build.sh web OUTDIR                the page qbxterm.html (tools/cross/web.sh)
# Each installs the Debian packages it needs (its own list in .ci/), builds
# what it depends on into OUTDIR, kept there for the next run, and leaves
# its outputs in OUTDIR.  ./run-tests and ./play need none of it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
target=${1:-}
case $target in
  windows|web)
    shift
    if [ ! -x "$here/cross/$target.sh" ]; then
      echo "cross-build.sh: the $target build is not in this tree yet (tools/cross/$target.sh)" >&2
      exit 2
    fi
    exec "$here/cross/$target.sh" "$@" ;;
  *)
    echo "usage: tools/cross-build.sh windows|web OUTDIR [options]" >&2
    exit 2 ;;
esac
