#!/usr/bin/env bash
# Runs a Windows program under Wine for the cross build's tests (CMake's
# CMAKE_CROSSCOMPILING_EMULATOR).  The wine prefix is WINEPREFIX, else one
# beside this build.  --start makes the prefix and keeps one wineserver up
# for the whole run (each program then starts in a fraction of a second);
# --stop ends that wineserver.
set -euo pipefail
: "${WINEPREFIX:=${QBX_WINEPREFIX:-$HOME/.qbx-wine}}"
export WINEPREFIX WINEDEBUG=${WINEDEBUG:--all}
# No window of Wine's own (its crash dialog, the Mono and Gecko installers).
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
case "${1:-}" in
  --start)
    [ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1 || true
    wineserver -p
    exit 0 ;;
  --stop)
    wineserver -k 2>/dev/null || true
    exit 0 ;;
esac
exec wine "$@"
