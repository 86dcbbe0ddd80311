# Shared by the run_*_bench.sh scripts; sourced (POSIX sh, set -eu).
#
#   bench_setup USAGE PROGRAM "$@"
#       takes <native-build-dir> and [entity-count] from the arguments and
#       sets build, count, gen (the selection generator), bench (the
#       benchmark PROGRAM of that build) and work (a temporary folder that
#       is removed on exit); USAGE is the message for missing arguments
#   less_than A B
#       true when the number A is below the number B
#   best_timed N OUT COMMAND...
#       runs COMMAND N times under /usr/bin/time, its output going to OUT,
#       and prints "seconds peak_kb" of the fastest run

# sh has no local variables: the helpers' own start with an underscore.

bench_setup() {
  _bs_usage=$1 _bs_program=$2
  shift 2
  build=${1:?usage: $_bs_usage}
  count=${2:-1000000}
  gen="$build/tools/gen_selection"
  bench="$build/bench/$_bs_program"
  [ -x "$gen" ] && [ -x "$bench" ] || { echo "build gen_selection and $_bs_program first" >&2; exit 1; }
  work=$(mktemp -d "${TMPDIR:-/tmp}/q274-$_bs_program.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

less_than() {
  [ "$(echo "$1 $2" | awk '{print ($1 < $2)}')" = 1 ]
}

best_timed() {
  _bt_runs=$1 _bt_out=$2
  shift 2
  _bt_best=""
  for _ in $(seq "$_bt_runs"); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$_bt_out"
    _bt_line=$(cat "$work/time")
    if [ -z "$_bt_best" ] || less_than "${_bt_line%% *}" "${_bt_best%% *}"; then _bt_best=$_bt_line; fi
  done
  echo "$_bt_best"
}
