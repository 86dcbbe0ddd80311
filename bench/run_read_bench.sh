#!/bin/sh
# Reading speed and peak memory of the exchange-file reader on a generated
# 1,000,000-entity selection, next to iconv decoding the same file.
#
#   bench/run_read_bench.sh <native-build-dir> [entity-count]
#
# Generates the file (code page 932, UTF-8 and UTF-16 LE) into a temporary
# folder, runs each measurement three times and prints the best time and the
# peak resident memory.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/bench_setup.sh
. "$here/bench_setup.sh"
bench_setup "run_read_bench.sh <native-build-dir> [entity-count]" bench_read "$@"
reader=$bench

row() {  # name file seconds peak_kb
  size=$(stat -c %s "$2")
  printf '%-34s' "$1"
  echo "$size $3 $4" | awk '{printf " %8.1f MB %8.3f s %8.1f MB/s %8.1f MB\n", $1/1048576, $2, $1/1048576/$2, $3/1024}'
}

printf '%-34s %11s %10s %13s %11s\n' "step" "file" "time" "speed" "peak RSS"
for enc in cp932 utf8 utf16le; do
  file="$work/selection-$enc.txt"
  "$gen" "$file" "$count" --encoding "$enc" --seed 1
  if [ "$enc" = cp932 ]; then
    set -- $(best_timed 3 /dev/null iconv -f CP932 -t UTF-16LE "$file")
    row "iconv CP932->UTF-16LE" "$file" "$1" "$2"
  fi
  # The reader's own clock excludes process start-up; /usr/bin/time gives
  # the peak.
  best=""
  for _ in 1 2 3; do
    out=$("$reader" --peak "$file")
    secs=$(echo "$out" | awk '{print $2}')
    peak=$(echo "$out" | awk '{print $8}')
    if [ -z "$best" ] || less_than "$secs" "$best"; then
      best=$secs
      best_peak=$peak
    fi
  done
  row "OpenTempFile ($enc)" "$file" "$best" "$best_peak"
done
