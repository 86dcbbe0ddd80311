#!/usr/bin/env bash
# Builds the libFuzzer targets (CMake preset linux-fuzz: clang with
# libFuzzer, AddressSanitizer and UBSan) and fuzzes each of them for the
# given number of seconds, all targets at the same time.
#
#   tests/fuzz/run_fuzz.sh <seconds> [target...]
#
# Targets: fuzz_reader fuzz_settings fuzz_roundtrip fuzz_mapping (default: all).
# Environment (optional):
#   Q274_FUZZ_BUILD_DIR  build tree (default: build/linux-fuzz, as the preset)
#   Q274_FUZZ_WORKERS    parallel processes per target (default: nproc / 3)
#
# The growing corpus of each target is kept in <build>/fuzz-corpus/<target>,
# seeded from tests/fuzz/corpus/<name>; inputs that crash or break a check
# go to <build>/fuzz-artifacts/<target>/. Minimise one with
#   <build>/tests/fuzz/<target> -minimize_crash=1 -runs=100000 <artifact>
# and check it in under tests/fuzz/corpus/<name>/ so that the replay tests
# keep it. Exit status 1 when any target found a failing input.
set -u -o pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SECONDS_EACH="${1:-}"
case "$SECONDS_EACH" in
  '' | *[!0-9]*) echo "usage: $0 <seconds> [target...]" >&2; exit 2 ;;
esac
shift
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(fuzz_reader fuzz_settings fuzz_roundtrip fuzz_mapping)

BUILD="${Q274_FUZZ_BUILD_DIR:-$ROOT/build/linux-fuzz}"
CORES="$(nproc 2>/dev/null || echo 3)"
WORKERS="${Q274_FUZZ_WORKERS:-$(( CORES / 3 > 0 ? CORES / 3 : 1 ))}"

cmake --preset linux-fuzz -S "$ROOT" -B "$BUILD" >/dev/null || exit 2
cmake --build "$BUILD" --target "${TARGETS[@]}" >/dev/null || exit 2

# Sanitizer reports end a run with a clear message; leaks are reported too
# where LeakSanitizer works.
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

# The targets write their files into TMPDIR: a folder of this run, in RAM
# where there is a /dev/shm, removed at the end.
SCRATCH_BASE=/dev/shm
[ -d "$SCRATCH_BASE" ] && [ -w "$SCRATCH_BASE" ] || SCRATCH_BASE="$BUILD"
SCRATCH="$(mktemp -d "$SCRATCH_BASE/q274-fuzz-run.XXXXXX")" || exit 2
trap 'rm -rf "$SCRATCH"' EXIT
export TMPDIR="$SCRATCH"

pids=()
for target in "${TARGETS[@]}"; do
  name="${target#fuzz_}"
  dict="$ROOT/tests/fuzz/exchange.dict"
  [ "$name" = settings ] && dict="$ROOT/tests/fuzz/settings.dict"
  [ "$name" = mapping ] && dict="$ROOT/tests/fuzz/mapping.dict"
  corpus="$BUILD/fuzz-corpus/$target"
  artifacts="$BUILD/fuzz-artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  (
    cd "$BUILD" &&
      timeout $((SECONDS_EACH + 120)) "$BUILD/tests/fuzz/$target" \
        -fork="$WORKERS" -ignore_crashes=1 -max_total_time="$SECONDS_EACH" \
        -timeout=30 -rss_limit_mb=4096 -dict="$dict" \
        -artifact_prefix="$artifacts/" "$corpus" "$ROOT/tests/fuzz/corpus/$name"
  ) >"$BUILD/fuzz-$target.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

status=0
printf '%-15s %8s %12s %9s %14s %8s\n' target seconds executions 'exec/s' corpus crashes
for target in "${TARGETS[@]}"; do
  log="$BUILD/fuzz-$target.log"
  # Fork mode prints "#<executions>: cov: … corp: … exec/s <n> …" lines.
  last="$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1)"
  execs="$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")"
  rate=$(( ${execs:-0} / (SECONDS_EACH > 0 ? SECONDS_EACH : 1) ))
  files="$(find "$BUILD/fuzz-corpus/$target" -type f | wc -l)"
  bytes="$(du -sb "$BUILD/fuzz-corpus/$target" | cut -f1)"
  crashes="$(find "$BUILD/fuzz-artifacts/$target" -type f | wc -l)"
  printf '%-15s %8s %12s %9s %14s %8s\n' "$target" "$SECONDS_EACH" "${execs:-?}" "${rate:-?}" \
    "$files/$((bytes / 1024))KB" "$crashes"
  [ "$crashes" = 0 ] || status=1
done
exit $status
