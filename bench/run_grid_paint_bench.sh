#!/usr/bin/env bash
# The paint of the dialog's grids under Wine on a private Xvfb display: the
# dialog on the bundled sample selection (or the named file), each grid's
# full client area painted 500 times, at the display scale of Q274_BENCH_DPI
# (LogPixels, default 96; 192 is 200 %).
#
#   [Q274_BENCH_DPI=192] bench/run_grid_paint_bench.sh <windows-build-dir> [selection-file]
set -eu -o pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:?usage: run_grid_paint_bench.sh <windows-build-dir> [selection-file]}
selection=${2:-$root/tools/samples/sample_selection.txt}
exe="$build/bench/grid_paint.exe"
[ -f "$exe" ] || { echo "$exe not found: build the windows-mingw configuration first" >&2; exit 2; }

# shellcheck source=tools/wine-env.sh
source "$root/tools/wine-env.sh"
q274_wine_env "$root/build/wine-bench-prefix"
# Room for the whole window at 200 %.
Q274_DISPLAY_SIZE=1600x1200x24 q274_display_start
trap 'q274_wineserver_stop; q274_display_stop' EXIT
q274_wineserver_start
"$Q274_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
  /d "${Q274_BENCH_DPI:-96}" /f >/dev/null 2>&1
# The Wine server reads the scale when it starts.
q274_wineserver_stop
q274_wineserver_start
# Wine sees the Unix file system as drive Z:.
timeout 300 "$Q274_WINE" "$exe" "Z:$(cd "$(dirname "$selection")" && pwd)/$(basename "$selection")" 500 </dev/null
