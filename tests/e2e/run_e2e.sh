#!/usr/bin/env bash
# End-to-end tests of the real q274.exe: the host stand-in starts it under
# Wine (Japanese locale, code page 932) on a private Xvfb display with
# openbox, and real X key events act for the user.
#
# Environment (all optional):
#   Q274_EXE            the tool; default: cross-built here into build/e2e-win
#   Q274_GEN_SELECTION  native generator of large selections; default: the
#                       gen_selection of build/linux or build/e2e (built here)
#   Q274_E2E_PREFIX     Wine prefix; default $WINEPREFIX, else build/e2e-wineprefix
#   Q274_E2E_ARTIFACTS  screenshots; default build/e2e-artifacts
#   Q274_E2E_TIMEOUT    seconds for the whole suite (default 900)
# Arguments name tests of test_e2e.py to run (for example LayoutTests or
# ConversionTests.test_ok_without_selection_writes_hd); default all of
# test_e2e.py and test_package.py (the release package).
set -u -o pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export LANG="${LANG:-C.UTF-8}"

missing=()
for tool in Xvfb openbox xdotool xclip xprop import convert python3 localedef; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
if [ ${#missing[@]} -gt 0 ]; then
  echo "run_e2e: missing ${missing[*]} (apt-get install xvfb openbox xdotool x11-utils" \
    "xclip imagemagick python3 locales wine64)" >&2
  exit 2
fi

if [ -z "${Q274_EXE:-}" ]; then
  dir="$ROOT/build/e2e-win"
  bash "$ROOT/tools/build-exe.sh" "$dir" q274 tooltip_probe file_helper || { echo "run_e2e: building q274 failed" >&2; exit 2; }
  export Q274_EXE="$dir/app/q274.exe"
fi

if [ -z "${Q274_GEN_SELECTION:-}" ]; then
  for dir in "$ROOT/build/linux" "$ROOT/build/e2e"; do
    if [ -x "$dir/tools/gen_selection" ]; then
      export Q274_GEN_SELECTION="$dir/tools/gen_selection"
      break
    fi
  done
fi
if [ -z "${Q274_GEN_SELECTION:-}" ] && [ -f "$ROOT/tools/gen_selection.cpp" ]; then
  dir="$ROOT/build/e2e"
  if { [ -f "$dir/build.ninja" ] ||
       cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; } &&
     timeout 600 ninja -C "$dir" gen_selection >/dev/null; then
    export Q274_GEN_SELECTION="$dir/tools/gen_selection"
  else
    echo "run_e2e: note: no native gen_selection; the tests make their own large selection" >&2
  fi
fi

export Q274_E2E_PREFIX="${Q274_E2E_PREFIX:-${WINEPREFIX:-$ROOT/build/e2e-wineprefix}}"
echo "run_e2e: $Q274_EXE, prefix $Q274_E2E_PREFIX"
cd "$ROOT/tests/e2e" || exit 2
if [ $# -gt 0 ]; then set -- "${@/#/test_e2e.}"; else set -- test_e2e test_drawing test_package; fi
timeout --kill-after=20 "${Q274_E2E_TIMEOUT:-900}" python3 -m unittest -v "$@"
