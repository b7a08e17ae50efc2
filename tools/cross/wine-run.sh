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
    # The prefix made to the end (its first start runs Wine's set-up, which
    # would hold up whichever program came first), then a server kept up.
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1 || true
      wineserver -w
    fi
    wineserver -p 2>/dev/null || true  # one already up is taken as it is
    # Wine's services start with the first program and stay with the server:
    # started here, they hold no test's output open (ctest would wait on it).
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
    exit 0 ;;
  --stop)
    wineserver -k 2>/dev/null || true
    exit 0 ;;
esac
exec wine "$@"
