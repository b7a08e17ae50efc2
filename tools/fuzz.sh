#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzzing build (QBX_FUZZ=ON), a few at a
# time, and reports per target the inputs run and the coverage reached.
# Fails when any target found a crash, a leak, undefined behaviour, a
# time-out or a broken promise; the input that did it is in
# BUILD/fuzz/artifacts/TARGET/.  New corpus inputs are kept in
# BUILD/fuzz/corpus/TARGET/ for the next run.
#
#   tools/fuzz.sh [-b BUILD] [-t TOTAL | -s PER_TARGET] [-j JOBS] [TARGET...]
#
#   -b BUILD       the fuzzing build folder (default build-fuzz)
#   -t TOTAL       seconds of wall time for all targets together (default 180);
#                  each gets TOTAL * JOBS / TARGETS
#   -s PER_TARGET  seconds each target runs (instead of -t)
#   -j JOBS        targets run at the same time (default 2)
#   TARGET         names (dropfile, telnet, ...); default every fuzz_* program
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-fuzz total=180 per="" jobs=2
while getopts "b:t:s:j:" o; do
  case $o in
    b) build=$OPTARG ;;
    t) total=$OPTARG ;;
    s) per=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) sed -n '2,17p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
dir=$(cd "$build/fuzz" 2>/dev/null && pwd) || {
  echo "No fuzz targets in $build/fuzz: build them first with QBX_BUILD=$build QBX_FUZZ=ON ./run-tests" >&2
  exit 2
}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$dir"/fuzz_*; do
    n=${f##*/fuzz_}
    [ -x "$f" ] && [ "$n" != seeds ] && targets+=("$n")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "No fuzz targets in $dir" >&2; exit 2; }
for t in "${targets[@]}"; do
  [ -x "$dir/fuzz_$t" ] || { echo "No fuzz target $t ($dir/fuzz_$t)" >&2; exit 2; }
done
if [ -z "$per" ]; then
  per=$(( total * jobs / ${#targets[@]} ))
  [ "$per" -ge 5 ] || per=5
fi
echo "Fuzzing ${#targets[@]} targets, $per s each, $jobs at a time"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$dir/logs"

run_one() {
  local t=$1 corpus="$dir/corpus/$1" art="$dir/artifacts/$1" seeds="$dir/seeds/$1"
  mkdir -p "$corpus" "$art" "$seeds"
  "$dir/fuzz_$t" -max_total_time="$per" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$art/" "$corpus" "$seeds" >"$dir/logs/$t.log" 2>&1
}
export -f run_one
export dir per

start=$(date +%s)
failed=()
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {} && echo "  {}: done" || { echo "  {}: FAILED"; exit 1; }' || true
for t in "${targets[@]}"; do
  log="$dir/logs/$t.log"
  if grep -qE '^(==[0-9]+==ERROR|SUMMARY: |.*broken promise:|.*runtime error:)' "$log" || ! grep -q '^Done [0-9]* runs' "$log"; then
    failed+=("$t")
  fi
done
echo
printf '%-12s %12s %8s %8s %8s  %s\n' target executions exec/s cov ft result
for t in "${targets[@]}"; do
  log="$dir/logs/$t.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  res=ok
  [[ " ${failed[*]} " == *" $t "* ]] && res="FAILED (see $log)"
  printf '%-12s %12s %8s %8s %8s  %s\n' "$t" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$res"
done
echo "Fuzzing took $(( $(date +%s) - start )) s"
if [ ${#failed[@]} -gt 0 ]; then
  for t in "${failed[@]}"; do
    echo
    echo "==== $t: $dir/logs/$t.log (input kept in $dir/artifacts/$t/)"
    grep -E -B2 -A30 '==[0-9]+==ERROR|broken promise:|runtime error:|ERROR: libFuzzer' "$dir/logs/$t.log" | head -60 || tail -30 "$dir/logs/$t.log"
  done
  exit 1
fi
