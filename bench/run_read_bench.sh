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

build=${1:?usage: run_read_bench.sh <native-build-dir> [entity-count]}
count=${2:-1000000}
gen="$build/tools/gen_selection"
reader="$build/bench/bench_read"
[ -x "$gen" ] && [ -x "$reader" ] || { echo "build gen_selection and bench_read first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/q274-readbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Best of three: prints "seconds peak_kb".
best_of_three() {
  best=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
    line=$(cat "$work/time")
    if [ -z "$best" ] || [ "$(echo "$line $best" | awk '{print ($1 < $3)}')" = 1 ]; then best=$line; fi
  done
  echo "$best"
}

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
    set -- $(best_of_three iconv -f CP932 -t UTF-16LE "$file")
    row "iconv CP932->UTF-16LE" "$file" "$1" "$2"
  fi
  # The reader's own clock excludes process start-up; /usr/bin/time gives
  # the peak.
  best=""
  for _ in 1 2 3; do
    out=$("$reader" --peak "$file")
    secs=$(echo "$out" | awk '{print $2}')
    peak=$(echo "$out" | awk '{print $8}')
    if [ -z "$best" ] || [ "$(echo "$secs $best" | awk '{print ($1 < $2)}')" = 1 ]; then
      best=$secs
      best_peak=$peak
    fi
  done
  row "OpenTempFile ($enc)" "$file" "$best" "$best_peak"
done
