#!/usr/bin/env bash
# Runs every native test executable (and the fuzz corpus replays) under
# Valgrind's memcheck. Exit status 1 when any of them reports a memory error
# or a definite leak, or fails.
#
#   tests/run_valgrind.sh [build-dir]
#
# build-dir defaults to build/linux (the linux preset), which is configured
# and built first. Environment (optional):
#   Q274_JOBS             executables run at the same time (default: nproc)
#   Q274_VALGRIND_FILTER  a --gtest_filter for the test executables
# Logs: <build-dir>/valgrind/<executable>.log
set -u -o pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build/linux}"
JOBS="${Q274_JOBS:-$(nproc 2>/dev/null || echo 2)}"
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake --preset linux -S "$ROOT" -B "$BUILD" >/dev/null || exit 2
fi
cmake --build "$BUILD" -j "$JOBS" >/dev/null || { echo "build failed in $BUILD" >&2; exit 2; }

LOGS="$BUILD/valgrind"
mkdir -p "$LOGS"
rm -f "$LOGS"/*.log

# Tests that Valgrind cannot run as the processor would: it computes x87
# long double arithmetic in 64 bits only, so results that need the 80-bit
# format come out differently. They are no memory errors.
declare -A EMULATION_LIMITS=(
  [test_myfunc]="PointDistance.Table"
)

# One line per run: name, then the command line.
runs=()
for exe in "$BUILD"/tests/test_*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  name="$(basename "$exe")"
  positive="${Q274_VALGRIND_FILTER:-*}"
  negative="${EMULATION_LIMITS[$name]:-}"
  filter="--gtest_filter=$positive"
  if [ -n "$negative" ]; then
    case "$positive" in *-*) filter="$filter:$negative" ;; *) filter="$filter-$negative" ;; esac
  fi
  runs+=("$name|$exe $filter")
done
for exe in "$BUILD"/tests/fuzz/fuzz_*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  name="$(basename "$exe")"
  runs+=("$name|$exe $ROOT/tests/fuzz/corpus/${name#fuzz_}")
done
[ ${#runs[@]} -gt 0 ] || { echo "no test executables in $BUILD" >&2; exit 2; }

run_one() {
  local name="${1%%|*}" command="${1#*|}" logs="$2"
  local start=$SECONDS
  set -f  # the command line is split on blanks, never globbed
  # shellcheck disable=SC2086
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    --show-leak-kinds=definite --num-callers=30 \
    $command >"$logs/$name.log" 2>&1
  local rc=$?
  local verdict=ok
  if [ $rc = 99 ]; then
    verdict="MEMORY ERRORS"
  elif [ $rc != 0 ]; then
    verdict="FAILED (exit $rc)"
  fi
  printf '%-28s %6s s  %s\n' "$name" "$((SECONDS - start))" "$verdict"
  [ "$verdict" = ok ]
}
export -f run_one

start=$SECONDS
printf '%s\n' "${runs[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one "$1" "$2"' _ {} "$LOGS" | sort
status=${PIPESTATUS[1]}
echo "valgrind memcheck: ${#runs[@]} executables in $((SECONDS - start)) s; logs in $LOGS"
[ "$status" = 0 ] || { echo "some runs failed or reported errors"; exit 1; }
