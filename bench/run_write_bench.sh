#!/bin/sh
# Writing speed and peak memory of the exchange-file writer on a generated
# 1,000,000-entity selection, next to iconv encoding the same output, and the
# polyline grouping against the plain re-emission.
#
#   bench/run_write_bench.sh <native-build-dir> [entity-count]
#
# For code page 932 and UTF-8 input: reads the selection, re-emits it with
# S_EntAll and writes it with SaveTempFile (best of five, the process's own
# clock, without start-up and reading), then iconv -f UTF-16LE -t CP932 on
# the same lines (best of five). Speeds are MB of the written file per
# second.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/bench_setup.sh
. "$here/bench_setup.sh"
bench_setup "run_write_bench.sh <native-build-dir> [entity-count]" bench_write "$@"
writer=$bench

printf '%-40s %11s %9s %13s %11s\n' "step" "output" "time" "speed" "peak RSS"
row() {  # name bytes seconds peak_kb
  printf '%-40s' "$1"
  echo "$2 $3 $4" | awk '{printf " %8.1f MB %7.3f s %8.1f MB/s", $1/1048576, $2, $1/1048576/$2;
                          if ($3 != "-") printf " %8.1f MB", $3/1024; printf "\n"}'
}

for enc in cp932 utf8; do
  in="$work/selection-$enc.txt"
  out="$work/written-$enc.txt"
  "$gen" "$in" "$count" --encoding "$enc" --seed 1
  best=""
  for _ in 1 2 3 4 5; do
    # emit_s E save_s S entities N lines L bytes B read_peak_kb R peak_kb P
    set -- $("$writer" --peak "$in" "$out")
    total=$(echo "$2 $4" | awk '{print $1 + $2}')
    if [ -z "$best" ] || less_than "$total" "$best"; then
      best=$total emit=$2 save=$4 bytes=${10} lines=$8 read_peak=${12} peak=${14}
    fi
  done
  row "S_EntAll ($enc input, $lines lines)" "$bytes" "$emit" -
  row "SaveTempFile ($enc input)" "$bytes" "$save" -
  row "S_EntAll + SaveTempFile" "$bytes" "$best" "$peak"
  echo "  peak RSS after reading alone: $(echo "$read_peak" | awk '{printf "%.1f MB", $1/1024}')"
  if [ "$enc" = cp932 ]; then
    "$writer" --utf16 "$in" "$work/written-utf16.txt"
    set -- $(best_timed 5 "$work/iconv.txt" iconv -f UTF-16LE -t CP932 "$work/written-utf16.txt")
    best_iconv=$1 iconv_peak=$2
    cmp -s "$work/iconv.txt" "$out" && same="same bytes" || same="bytes differ"
    row "iconv -f UTF-16LE -t CP932 ($same)" "$(stat -c %s "$work/iconv.txt")" "$best_iconv" "$iconv_peak"
    echo "$best_iconv $best" | awk '{printf "  writer speed / iconv speed: %.2f\n", $1 / $2}'
  fi
done

echo
"$writer" --polylines
