#!/usr/bin/env bash
# The drawing window's paint and hit test under Wine: a selection made by
# tools/gen_selection (1,000,000 entities unless a count is given), drawn
# into a 1200 x 800 back buffer.
#
#   bench/run_drawing_bench.sh <windows-build-dir> <gen_selection> [count]
set -eu -o pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:?usage: run_drawing_bench.sh <windows-build-dir> <gen_selection> [count]}
gen=${2:?usage: run_drawing_bench.sh <windows-build-dir> <gen_selection> [count]}
count=${3:-1000000}
exe="$build/bench/drawing_paint.exe"
[ -f "$exe" ] || { echo "$exe not found: build the windows-mingw configuration first" >&2; exit 2; }

work=$(mktemp -d)
# shellcheck source=tools/wine-env.sh
source "$root/tools/wine-env.sh"
q274_wine_env "$root/build/wine-bench-prefix"
q274_display_start
trap 'q274_wineserver_stop; q274_display_stop; rm -rf "$work"' EXIT
q274_wineserver_start
"$gen" "$work/JWC_TEMP.TXT" "$count"
timeout 600 "$Q274_WINE" "$exe" "Z:$work/JWC_TEMP.TXT" 5 </dev/null
