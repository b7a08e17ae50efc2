#!/usr/bin/env bash
# A long fuzzing session by hand: builds the fuzzing build and runs every
# target (or the ones named) for a long time, half the cores at once.  The
# corpus grows from run to run in build-fuzz/fuzz/corpus/.
#
#   tools/fuzz-long.sh [SECONDS_PER_TARGET (default 1200)] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
per=${1:-1200}
shift || true
jobs=$(( $(nproc) / 2 ))
[ "$jobs" -ge 1 ] || jobs=1
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQBX_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)"
exec tools/fuzz.sh -b build-fuzz -s "$per" -j "$jobs" "$@"
