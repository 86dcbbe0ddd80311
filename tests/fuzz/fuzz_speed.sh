#!/usr/bin/env bash
# Executions per second of each fuzz target on one core, seed by seed: each
# seed of tests/fuzz/corpus/<name> is run R times in one process (libFuzzer
# runs a named file -runs times), the start-up of a one-run process is taken
# off, and the median over the seeds is printed with the slowest and fastest.
#
#   tests/fuzz/fuzz_speed.sh [build dir] [target...]
#
# The build dir defaults to build/linux-fuzz (ASan + UBSan, as fuzzed).
set -u -o pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-$ROOT/build/linux-fuzz}"
shift || true
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  for exe in "$BUILD"/tests/fuzz/fuzz_*; do
    [ -x "$exe" ] && [ -f "$exe" ] && TARGETS+=("$(basename "$exe")")
  done
fi
RUNS="${Q274_SPEED_RUNS:-2000}"
# As run_fuzz.sh fuzzes, without the leak check at exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:quarantine_size_mb=16}"
# Files go to RAM, as in run_fuzz.sh.
SCRATCH_BASE=/dev/shm
[ -d "$SCRATCH_BASE" ] && [ -w "$SCRATCH_BASE" ] || SCRATCH_BASE="${TMPDIR:-/tmp}"
SCRATCH="$(mktemp -d "$SCRATCH_BASE/q274-speed.XXXXXX")" || exit 2
trap 'rm -rf "$SCRATCH"' EXIT
export TMPDIR="$SCRATCH"

ns() { date +%s%N; }

printf '%-15s %6s %12s %12s %12s\n' target seeds 'median/s' 'slowest/s' 'fastest/s'
for target in "${TARGETS[@]}"; do
  exe="$BUILD/tests/fuzz/$target"
  corpus="$ROOT/tests/fuzz/corpus/${target#fuzz_}"
  [ -d "$corpus" ] || continue
  rates=()
  for seed in "$corpus"/*; do
    [ -f "$seed" ] || continue
    t0=$(ns); "$exe" -runs=1 "$seed" >/dev/null 2>&1; t1=$(ns)
    "$exe" -runs="$RUNS" "$seed" >/dev/null 2>&1; t2=$(ns)
    spent=$(( (t2 - t1) - (t1 - t0) ))
    [ $spent -gt 0 ] || spent=1
    rates+=($(( (RUNS - 1) * 1000000000 / spent )))
  done
  sorted=($(printf '%s\n' "${rates[@]}" | sort -n))
  n=${#sorted[@]}
  [ $n -gt 0 ] || continue
  printf '%-15s %6s %12s %12s %12s\n' "$target" "$n" "${sorted[$((n / 2))]}" "${sorted[0]}" "${sorted[$((n - 1))]}"
done
