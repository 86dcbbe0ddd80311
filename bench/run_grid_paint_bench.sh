#!/usr/bin/env bash
# The paint of the dialog's grids under Wine on a private Xvfb display: the
# dialog on the bundled sample selection (or the named file), each grid's
# full client area painted 500 times.
#
#   bench/run_grid_paint_bench.sh <windows-build-dir> [selection-file]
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
q274_display_start
trap 'q274_wineserver_stop; q274_display_stop' EXIT
q274_wineserver_start
# Wine sees the Unix file system as drive Z:.
timeout 300 "$Q274_WINE" "$exe" "Z:$(cd "$(dirname "$selection")" && pwd)/$(basename "$selection")" 500 </dev/null
