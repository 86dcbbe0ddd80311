#!/bin/sh
# The whole job natively as a fresh process (bench/whole_job: read, count,
# defaults, OK, convert, write, save the settings) beside a fresh mawk that
# rewrites the "lc"/"lt" lines of the same file with the default mapping
# (bench/rewrite_lc_lt.awk), alternating in the same run. Prints the median
# and the minimum of the wall time and of the peak resident memory of each,
# and the ratios of the medians and of the minimums.
#
#   bench/run_whole_job_bench.sh <native-build-dir> [entity-count] [runs] [encoding]
#
# runs defaults to 7 and encoding (cp932 or utf8; mawk cannot cut UTF-16
# into lines) to cp932.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/bench_setup.sh
. "$here/bench_setup.sh"
bench_setup "run_whole_job_bench.sh <native-build-dir> [entity-count] [runs] [encoding]" whole_job "$@"
runs=${3:-7}
encoding=${4:-cp932}
case $encoding in cp932 | utf8) ;; *) echo "encoding: cp932 or utf8" >&2; exit 2 ;; esac
command -v mawk >/dev/null || { echo "mawk is missing (apt-get install mawk)" >&2; exit 1; }
file="$work/selection.txt"
"$gen" "$file" "$count" --encoding "$encoding" --seed 1
size=$(stat -c %s "$file")
echo "selection: $count entities, $size bytes ($encoding), $runs runs each"
mkdir "$work/tool"

# "seconds peak_kb" of one run, appended to the file named first.
timed() {
  _t_out=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@"
  cat "$work/time" >>"$_t_out"
}

for _ in $(seq "$runs"); do
  cp "$file" "$work/tool/JWC_TEMP.TXT"
  timed "$work/job" "$bench" "$work/tool"
  timed "$work/mawk" mawk -f "$here/rewrite_lc_lt.awk" "$file" >"$work/mawk-out.txt"
done

# "median minimum" of column 1 or 2 of a file of runs.
stats() {
  sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    print m, v[1] }'
}

set -- $(stats "$work/job" 1) $(stats "$work/mawk" 1) $(stats "$work/job" 2) $(stats "$work/mawk" 2)
echo "$@ $size" | awk '{
  printf "                       median     minimum\n"
  printf "whole job (s)        %8.3f    %8.3f\n", $1, $2
  printf "mawk rewrite (s)     %8.3f    %8.3f\n", $3, $4
  printf "ratio job / mawk     %8.2f    %8.2f\n", $1 / $3, $2 / $4
  printf "whole job peak (MB)  %8.1f    %8.1f   (%.2f x the file)\n", $5 / 1024, $6 / 1024, $5 * 1024 / $9
  printf "mawk peak (MB)       %8.1f    %8.1f\n", $7 / 1024, $8 / 1024
}'
