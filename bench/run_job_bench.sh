#!/bin/sh
# The whole job on a generated 1,000,000-entity selection: the dialog's read,
# count, defaults, OK, convert and save natively without a window, next to a
# mawk script that rewrites the "lc"/"lt" lines of the same file with the
# default mapping, both measured in the same run of bench_job.
#
#   bench/run_job_bench.sh <native-build-dir> [entity-count] [q274.exe]
#
# With a q274.exe it also times the real tool under Wine from start to exit,
# through the host stand-in (defaults, then OK), on the same selection.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/bench_setup.sh
. "$here/bench_setup.sh"
bench_setup "run_job_bench.sh <native-build-dir> [entity-count] [q274.exe]" bench_job "$@"
exe=${3:-}
command -v mawk >/dev/null || { echo "mawk is missing (apt-get install mawk)" >&2; exit 1; }
file="$work/selection.txt"
"$gen" "$file" "$count" --encoding cp932 --seed 1
echo "selection: $count entities, $(stat -c %s "$file") bytes"

Q274_BENCH_FILE="$file" Q274_BENCH_AWK="$here/rewrite_lc_lt.awk" \
  "$bench" --benchmark_format=csv 2>/dev/null >"$work/result.csv"
awk -F, '
  /^"BM_WholeJob/    { job = $3 }
  /^"BM_MawkRewrite/ { awk = $3 }
  END {
    printf "whole job through the dialog  %8.0f ms\n", job
    printf "mawk rewrite of lc/lt lines   %8.0f ms\n", awk
    if (awk > 0) printf "ratio                         %8.2f\n", job / awk
  }' "$work/result.csv"

if [ -n "$exe" ]; then
  start=$(date +%s.%N)
  python3 "$here/../tools/host_standin.py" "$file" --exe "$exe" --keys defaults-ok \
    --headless --timeout 600 | grep -E 'from start to exit|^hd|^hq|commands' || true
  end=$(date +%s.%N)
  echo "$start $end" | awk '{printf "host stand-in round trip        %8.1f s\n", $2 - $1}'
fi
