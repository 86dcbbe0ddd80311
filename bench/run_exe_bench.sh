#!/bin/bash
# The real executable under Wine, as users run it: q274_bench.exe (the
# benchmark build of q274.exe, which presses デフォルト設定 and ＯＫ by itself
# and notes the times of its phases) from start to exit with a warm
# wineserver, on a generated selection and on an empty one (start-up alone),
# each run beside mawk rewriting the "lc"/"lt" lines of the same file
# (rewrite_lc_lt.awk). Prints the median and the minimum of every figure.
#
#   bench/run_exe_bench.sh <native-build-dir> <windows-build-dir> [entity-count] [runs]
#
# The native build gives the generator; the selection is seed 1 in code page
# 932, 1,000,000 entities and 7 runs unless told. Wine gets its own prefix
# (build/wine/bench-prefix) and its own Xvfb display.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
native=${1:?usage: run_exe_bench.sh <native-build-dir> <windows-build-dir> [entity-count] [runs]}
windows=${2:?usage: run_exe_bench.sh <native-build-dir> <windows-build-dir> [entity-count] [runs]}
count=${3:-1000000}
runs=${4:-7}
gen="$native/tools/gen_selection"
exe="$windows/app/q274_bench.exe"
[ -x "$gen" ] || { echo "build gen_selection in $native first" >&2; exit 1; }
[ -f "$exe" ] || { echo "build q274_bench in $windows first" >&2; exit 1; }
command -v mawk >/dev/null || { echo "mawk is missing (apt-get install mawk)" >&2; exit 1; }

# shellcheck source=tools/wine-env.sh
. "$here/../tools/wine-env.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/q274-exe-bench.XXXXXX")
cleanup() {
  q274_wineserver_stop
  q274_display_stop
  rm -rf "$work"
}
trap cleanup EXIT
q274_wine_env "$Q274_ROOT/build/wine/bench-prefix"
q274_display_start
q274_wineserver_start

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# median and minimum of the numbers on stdin
stats() { sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%8.0f %8.0f", m, v[1] }'; }

# One folder per selection with its own copy of the tool, so that each has
# its own settings file; a first run there writes it.
prepare() {
  local name=$1 entities=$2
  mkdir -p "$work/$name"
  cp "$exe" "$work/$name/q274_bench.exe"
  "$gen" "$work/$name/input.txt" "$entities" --encoding cp932 --seed 1
}

# Runs the tool once on a fresh copy of the input; prints its milliseconds.
run_tool() {
  local dir=$1 start end
  cp "$dir/input.txt" "$dir/JWC_TEMP.TXT"
  rm -f "$dir/q274_bench.exe.phases"
  start=$(now_ms)
  (cd "$dir" && timeout 600 "$Q274_WINE" q274_bench.exe </dev/null >/dev/null 2>&1)
  end=$(now_ms)
  [ "$(head -c 2 "$dir/JWC_TEMP.TXT")" = hd ] || { echo "the tool did not convert in $dir" >&2; exit 1; }
  echo $((end - start))
}

run_mawk() {
  local dir=$1 start end
  start=$(now_ms)
  mawk -f "$here/rewrite_lc_lt.awk" "$dir/input.txt" >"$dir/mawk.txt"
  end=$(now_ms)
  echo $((end - start))
}

prepare big "$count"
prepare empty 0
echo "selection: $count entities, $(stat -c %s "$work/big/input.txt") bytes, code page 932; $runs runs each"
run_tool "$work/big" >/dev/null
run_tool "$work/empty" >/dev/null

: >"$work/tool" ; : >"$work/empty_tool" ; : >"$work/mawk" ; : >"$work/phases"
for _ in $(seq "$runs"); do
  run_tool "$work/big" >>"$work/tool"
  cat "$work/big/q274_bench.exe.phases" >>"$work/phases"
  run_mawk "$work/big" >>"$work/mawk"
  run_tool "$work/empty" >>"$work/empty_tool"
done

tool=$(stats <"$work/tool")
empty=$(stats <"$work/empty_tool")
awk_ms=$(stats <"$work/mawk")
printf '%-40s %8s %8s\n' "" "median" "minimum"
printf '%-40s %s ms\n' "q274_bench.exe, start to exit" "$tool"
printf '%-40s %s ms\n' "q274_bench.exe, empty selection" "$empty"
printf '%-40s %s ms\n' "mawk rewrite of lc/lt lines" "$awk_ms"
paste "$work/tool" "$work/empty_tool" | awk '{ print $1 - $2 }' >"$work/work_only"
work_ms=$(stats <"$work/work_only")
printf '%-40s %s ms\n' "start to exit minus empty (run by run)" "$work_ms"
echo "$work_ms $awk_ms" | awk '{ printf "%-40s %8.2f %8.2f  (medians, minimums)\n", "ratio to mawk", $1 / $3, $2 / $4 }'
echo "phases inside the tool (each from the end of the one before; median, minimum):"
for phase in start window read count dialog convert save close; do
  printf '  %-38s %s ms\n' "$phase" "$(awk -v p="$phase" '$1 == p { print $2 }' "$work/phases" | stats)"
done
