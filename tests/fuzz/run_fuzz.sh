#!/usr/bin/env bash
# Builds the libFuzzer targets (CMake preset linux-fuzz: clang with
# libFuzzer, AddressSanitizer and UBSan) and fuzzes them for the given number
# of seconds, all targets at the same time.
#
#   tests/fuzz/run_fuzz.sh <seconds> [target[:workers]...]
#
# Targets: every fuzz_* target of the build (default: all of them), each
# with Q274_FUZZ_WORKERS processes unless given as target:workers.
# Environment (optional):
#   Q274_FUZZ_BUILD_DIR   build tree (default: build/linux-fuzz, as the preset);
#                         a long run wants one of its own, so that rebuilding
#                         the usual tree does not change the programs it runs
#   Q274_FUZZ_WORKERS     parallel processes per target (default: nproc / 3)
#   Q274_FUZZ_RSS_MB      memory limit of one process (default: 2048)
#   Q274_FUZZ_MERGE=0     do not merge new inputs into the checked-in corpus
#   Q274_FUZZ_MERGE_MAX_BYTES  largest input merged (default: 4096)
#   Q274_FUZZ_RECORD=1    add the run's executions and crashes to the totals
#                         in docs/reliability.md
#
# The growing corpus of each target is kept between runs in
# <build>/fuzz-corpus/<target>, seeded from tests/fuzz/corpus/<name>. After
# the run the inputs of it that reach code the checked-in corpus does not, up
# to the size cap, are merged into tests/fuzz/corpus/<name> (libFuzzer
# -merge=1 on edges alone, -use_counters=0: new edges only, the smallest
# input for each, so that the checked-in corpus stays small). Inputs that crash or
# break a check go to <build>/fuzz-artifacts/<target>/. Minimise one with
#   <build>/tests/fuzz/<target> -minimize_crash=1 -runs=100000 <artifact>
# and check it in under tests/fuzz/corpus/<name>/ so that the replay tests
# keep it. The dictionary of a target is tests/fuzz/<name>.dict, else
# tests/fuzz/exchange.dict; tests/fuzz/<name>.options, when there is one,
# holds more libFuzzer flags for it (a line of them). Exit status 1 when any target found a failing
# input in this run.
set -u -o pipefail

# The whole script is one block, read before any of it runs: a long run is not
# thrown off when the file is edited meanwhile.
{
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SECONDS_EACH="${1:-}"
case "$SECONDS_EACH" in
  '' | *[!0-9]*) echo "usage: $0 <seconds> [target[:workers]...]" >&2; exit 2 ;;
esac
shift

BUILD="${Q274_FUZZ_BUILD_DIR:-$ROOT/build/linux-fuzz}"
CORES="$(nproc 2>/dev/null || echo 3)"
DEFAULT_WORKERS="${Q274_FUZZ_WORKERS:-$(( CORES / 3 > 0 ? CORES / 3 : 1 ))}"
RSS_MB="${Q274_FUZZ_RSS_MB:-2048}"
MERGE_MAX_BYTES="${Q274_FUZZ_MERGE_MAX_BYTES:-4096}"
DOC="$ROOT/docs/reliability.md"

# The commit fuzzed (with "+" when the tree had changes), as recorded.
commit="$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo '?')"
git -C "$ROOT" diff --quiet HEAD -- . ':!tests/fuzz/corpus' ':!docs' 2>/dev/null || commit="$commit+"
today="$(date -u +%F)"

cmake --preset linux-fuzz -S "$ROOT" -B "$BUILD" >/dev/null || exit 2

# Every fuzz target the build defines, so that a new one joins by itself.
mapfile -t ALL_TARGETS < <(cmake --build "$BUILD" --target help | sed -n -E 's/^(fuzz_[A-Za-z0-9_]+):.*/\1/p' | sort -u)
[ ${#ALL_TARGETS[@]} -gt 0 ] || { echo "no fuzz targets in $BUILD" >&2; exit 2; }

TARGETS=()
declare -A WORKERS
for arg in "${@:-${ALL_TARGETS[@]}}"; do
  target="${arg%%:*}"
  workers="$DEFAULT_WORKERS"
  [ "$arg" != "$target" ] && workers="${arg#*:}"
  case "$workers" in '' | *[!0-9]* | 0) echo "bad worker count in $arg" >&2; exit 2 ;; esac
  [[ " ${ALL_TARGETS[*]} " == *" $target "* ]] || { echo "no such fuzz target: $target" >&2; exit 2; }
  TARGETS+=("$target")
  WORKERS[$target]="$workers"
done

cmake --build "$BUILD" -j "${Q274_JOBS:-$CORES}" --target "${TARGETS[@]}" >/dev/null || exit 2

# Sanitizer reports end a run with a clear message; leaks are reported too
# where LeakSanitizer works. Freed memory stays quarantined for 16 MB of later
# frees, several executions' worth, instead of 256 MB: a use after free
# within an execution is still caught, and the reader runs 1.5 to 1.8 times
# as fast (its lists' large blocks are not fresh pages every time).
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1:quarantine_size_mb=16}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

# The targets write their files into TMPDIR: a folder of this run, in RAM
# where there is a /dev/shm, removed at the end.
SCRATCH_BASE=/dev/shm
[ -d "$SCRATCH_BASE" ] && [ -w "$SCRATCH_BASE" ] || SCRATCH_BASE="$BUILD"
SCRATCH="$(mktemp -d "$SCRATCH_BASE/q274-fuzz-run.XXXXXX")" || exit 2
trap 'rm -rf "$SCRATCH"' EXIT
export TMPDIR="$SCRATCH"

# Flags of one target (tests/fuzz/<name>.options, one line), after the
# common ones so that they win.
options_of() {
  local file="$ROOT/tests/fuzz/${1#fuzz_}.options"
  [ -f "$file" ] && grep -v '^#' "$file" | tr '\n' ' '
}

dict_of() {
  local dict="$ROOT/tests/fuzz/${1#fuzz_}.dict"
  [ -f "$dict" ] || dict="$ROOT/tests/fuzz/exchange.dict"
  echo "$dict"
}

pids=()
for target in "${TARGETS[@]}"; do
  name="${target#fuzz_}"
  corpus="$BUILD/fuzz-corpus/$target"
  artifacts="$BUILD/fuzz-artifacts/$target"
  mkdir -p "$corpus" "$artifacts" "$ROOT/tests/fuzz/corpus/$name"
  (
    cd "$BUILD" &&
      timeout $((SECONDS_EACH + 300)) "$BUILD/tests/fuzz/$target" \
        -fork="${WORKERS[$target]}" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb="$RSS_MB" -dict="$(dict_of "$target")" \
        $(options_of "$target") -artifact_prefix="$artifacts/" "$corpus" "$ROOT/tests/fuzz/corpus/$name"
  ) >"$BUILD/fuzz-$target.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

# New inputs that reach new edges go into the checked-in corpus, the small
# ones only.
if [ "${Q274_FUZZ_MERGE:-1}" != 0 ]; then
  for target in "${TARGETS[@]}"; do
    name="${target#fuzz_}"
    candidates="$SCRATCH/merge-$target"
    mkdir -p "$candidates"
    find "$BUILD/fuzz-corpus/$target" -type f -size -"$((MERGE_MAX_BYTES + 1))"c -exec cp -t "$candidates" {} + 2>/dev/null
    before=$(find "$ROOT/tests/fuzz/corpus/$name" -type f | wc -l)
    (cd "$BUILD" && "$BUILD/tests/fuzz/$target" -merge=1 -use_counters=0 -timeout=10 -rss_limit_mb="$RSS_MB" \
      $(options_of "$target") -max_len="$MERGE_MAX_BYTES" "$ROOT/tests/fuzz/corpus/$name" "$candidates") >"$BUILD/fuzz-$target-merge.log" 2>&1
    after=$(find "$ROOT/tests/fuzz/corpus/$name" -type f | wc -l)
    echo "$target: $((after - before)) inputs merged into tests/fuzz/corpus/$name ($after in all)"
    rm -rf "$candidates"
  done
fi

# The totals recorded in docs/reliability.md: rows "| fuzz_x | executions |
# crashes | date | commit |" of its table of totals.
totals_row() { grep -E "^\| $1 \| [0-9]+ \| [0-9]+ \|" "$DOC" | head -n 1; }
recorded() { totals_row "$1" | awk -F'|' -v col="$2" '{ gsub(/[ ,]/, "", $col); print $col }'; }

status=0
printf '%-15s %8s %7s %14s %9s %14s %8s %16s\n' target seconds workers executions 'exec/s' corpus crashes 'recorded total'
for target in "${TARGETS[@]}"; do
  log="$BUILD/fuzz-$target.log"
  # Fork mode prints "#<executions>: cov: … exec/s <n> oom/timeout/crash: a/b/c …" lines.
  last="$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1)"
  execs="$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")"
  execs="${execs:-0}"
  failures="$(sed -n -E 's/.*oom\/timeout\/crash: ([0-9]+)\/([0-9]+)\/([0-9]+).*/\1 \2 \3/p' <<<"$last")"
  read -r ooms timeouts crashes <<<"${failures:-0 0 0}"
  found=$((ooms + timeouts + crashes))
  rate=$(( execs / (SECONDS_EACH > 0 ? SECONDS_EACH : 1) ))
  files="$(find "$BUILD/fuzz-corpus/$target" -type f | wc -l)"
  bytes="$(du -sb "$BUILD/fuzz-corpus/$target" | cut -f1)"
  total="$(recorded "$target" 3)"
  total_crashes="$(recorded "$target" 4)"
  new_total=$(( ${total:-0} + execs ))
  new_crashes=$(( ${total_crashes:-0} + found ))
  # The total as the table holds it after this run: with this run's
  # executions when they are recorded.
  shown="${total:-none}"
  [ "${Q274_FUZZ_RECORD:-0}" = 1 ] && shown="$new_total"
  printf '%-15s %8s %7s %14s %9s %14s %8s %16s\n' "$target" "$SECONDS_EACH" "${WORKERS[$target]}" "$execs" "$rate" \
    "$files/$((bytes / 1024))KB" "$found" "$shown"
  [ "$found" = 0 ] || status=1
  if [ "${Q274_FUZZ_RECORD:-0}" = 1 ]; then
    row="| $target | $new_total | $new_crashes | $today | $commit |"
    if [ -n "$total" ]; then
      awk -v t="$target" -v row="$row" '$0 ~ "^\\| " t " \\| [0-9]+ \\| [0-9]+ \\|" { print row; next } { print }' "$DOC" >"$DOC.new" &&
        mv "$DOC.new" "$DOC"
    else
      # A new target: its row goes after the last row of the table of totals.
      awk -v row="$row" 'FNR == NR { if ($0 ~ /^\| fuzz_[a-z0-9_]+ \| [0-9]+ \| [0-9]+ \|/) last = FNR; next }
                         { print } FNR == last { print row }' "$DOC" "$DOC" >"$DOC.new" && mv "$DOC.new" "$DOC"
    fi
  fi
done
exit $status
}
