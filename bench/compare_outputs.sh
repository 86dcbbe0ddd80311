#!/bin/bash
# Byte for byte, the files two builds write for the same inputs: the
# exchange file and the settings file after デフォルト設定 and ＯＫ, natively
# (bench/whole_job) and, when Windows build folders are given, under Wine
# (q274_bench.exe). Inputs: generated selections in code page 932, UTF-8
# and UTF-16 LE (and a larger one in code page 932), every file of the fuzz
# corpora (tests/fuzz/corpus; the settings corpus as the settings file
# beside a small selection) and every hostile fixture (tests/data/hostile).
# Prints one line per difference and a summary; exits 1 on any difference.
#
#   bench/compare_outputs.sh <reference-native-build> <native-build> \
#       [<reference-windows-build> <windows-build>] [entities] [large-entities]
#
# entities defaults to 1,000,000 and large-entities to 10,000,000 (0 skips
# the large file). The generator comes from <native-build>.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
usage="usage: compare_outputs.sh <reference-native-build> <native-build> [<reference-windows-build> <windows-build>] [entities] [large-entities]"
ref_native=${1:?$usage}
new_native=${2:?$usage}
shift 2
ref_windows="" new_windows=""
if [ $# -ge 2 ] && [ -d "$1" ] && [ -d "$2" ]; then
  ref_windows=$1 new_windows=$2
  shift 2
fi
entities=${1:-1000000}
large=${2:-10000000}
gen="$new_native/tools/gen_selection"
for f in "$ref_native/bench/whole_job" "$new_native/bench/whole_job" "$gen"; do
  [ -x "$f" ] || { echo "missing $f" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/q274-compare.XXXXXX")
wine_up=0
cleanup() {
  if [ "$wine_up" = 1 ]; then
    q274_wineserver_stop
    q274_display_stop
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ -n "$ref_windows" ]; then
  for f in "$ref_windows/app/q274_bench.exe" "$new_windows/app/q274_bench.exe"; do
    [ -f "$f" ] || { echo "missing $f" >&2; exit 1; }
  done
  # shellcheck source=tools/wine-env.sh
  . "$root/tools/wine-env.sh"
  q274_wine_env "$root/build/wine/compare-prefix"
  q274_display_start
  q274_wineserver_start
  wine_up=1
fi

# The inputs: name, exchange file, settings file (or none).
inputs="$work/inputs"
mkdir -p "$inputs"
list="$work/list"
: >"$list"
add() { printf '%s\t%s\t%s\n' "$1" "$2" "${3:-}" >>"$list"; }
for enc in cp932 utf8 utf16le; do
  "$gen" "$inputs/gen_$enc.txt" "$entities" --encoding "$enc" --seed 1
  add "generated $entities $enc" "$inputs/gen_$enc.txt"
done
if [ "$large" != 0 ]; then
  "$gen" "$inputs/gen_large.txt" "$large" --encoding cp932 --seed 1
  add "generated $large cp932" "$inputs/gen_large.txt"
fi
small="$inputs/small.txt"
"$gen" "$small" 200 --encoding cp932 --seed 3
for f in "$root"/tests/fuzz/corpus/reader/* "$root"/tests/fuzz/corpus/roundtrip/* "$root"/tests/data/hostile/*.txt; do
  add "${f#"$root"/}" "$f"
done
# Settings files: beside a small selection.
for f in "$root"/tests/fuzz/corpus/settings/* "$root"/tests/data/hostile/*.dat; do
  add "${f#"$root"/} (settings)" "$small" "$f"
done

# Runs one build on one input in its own folder: run <dir> <exchange> <settings> <kind> <build>
run() {
  local dir=$1 exchange=$2 settings=$3 kind=$4 build=$5
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$exchange" "$dir/JWC_TEMP.TXT"
  if [ "$kind" = native ]; then
    [ -n "$settings" ] && cp "$settings" "$dir/q274.dat"
    timeout 1200 "$build/bench/whole_job" "$dir" >/dev/null 2>&1 || echo "exit $?" >"$dir/status"
  else
    [ -n "$settings" ] && cp "$settings" "$dir/q274_bench.dat"
    cp "$build/app/q274_bench.exe" "$dir/q274_bench.exe"
    (cd "$dir" && timeout 1200 "$Q274_WINE" q274_bench.exe </dev/null >/dev/null 2>&1) || echo "exit $?" >"$dir/status"
    rm -f "$dir/q274_bench.exe" "$dir/q274_bench.exe.phases"
  fi
}

compared=0
differ=0
compare_kind() {
  local kind=$1 ref=$2 new=$3
  local name exchange settings
  while IFS=$'\t' read -r name exchange settings; do
    run "$work/a" "$exchange" "$settings" "$kind" "$ref"
    run "$work/b" "$exchange" "$settings" "$kind" "$new"
    compared=$((compared + 1))
    if ! diff -r "$work/a" "$work/b" >/dev/null; then
      differ=$((differ + 1))
      echo "DIFFERS ($kind): $name"
      diff -r "$work/a" "$work/b" | head -5 || true
    fi
  done <"$list"
}

compare_kind native "$ref_native" "$new_native"
echo "native: $compared inputs compared"
if [ -n "$ref_windows" ]; then
  before=$compared
  compare_kind wine "$ref_windows" "$new_windows"
  echo "under Wine: $((compared - before)) inputs compared"
fi
echo "$differ of $compared comparisons differ"
[ "$differ" = 0 ]
