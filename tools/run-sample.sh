#!/usr/bin/env bash
# Builds q274.exe and runs it on the bundled sample selection through the
# host stand-in, the way the CAD program would.
#
#   tools/run-sample.sh [host stand-in options]
#
# On a desktop (a DISPLAY that can be opened) the dialog opens and you work
# in it; the summary of what came back is printed when it closes. Without a
# usable display the tool runs on a private Xvfb: the stand-in presses
# デフォルト設定 (Alt+D) and OK (Enter), prints the summary and saves a
# screenshot to build/sample-screenshot.png. The executable is
# build/sample-win/app/q274.exe.
# Installs missing Debian packages with apt-get (as root or through sudo)
# unless Q274_SKIP_APT=1.
set -u -o pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT" || exit 1
export LANG="${LANG:-C.UTF-8}"
BUILD="$ROOT/build/sample-win"
EXE="$BUILD/app/q274.exe"
SCREENSHOT="$ROOT/build/sample-screenshot.png"

# The headless tools too: a DISPLAY that cannot be opened falls back to Xvfb.
# shellcheck source=tools/packages.sh
source "$ROOT/tools/packages.sh"
q274_install_packages cmake ninja-build g++-mingw-w64-x86-64 wine64 fonts-wine python3 \
  locales fonts-ipafont-gothic xvfb openbox xdotool x11-utils imagemagick || exit 1

echo "== building q274.exe ($EXE)"
bash "$ROOT/tools/build-exe.sh" "$BUILD" || exit 1

if [ -n "${DISPLAY:-}" ] && ! timeout 10 xprop -root >/dev/null 2>&1; then
  echo "== cannot open the display $DISPLAY: running headless instead"
  unset DISPLAY
fi
args=(--exe "$EXE")
if [ -z "${DISPLAY:-}" ]; then
  args+=(--headless --keys defaults-ok --screenshot "$SCREENSHOT" --timeout 120)
  echo "== no display: running on Xvfb, pressing デフォルト設定 and OK"
else
  echo "== the dialog opens on $DISPLAY; the summary follows when it closes"
fi
exec python3 "$ROOT/tools/host_standin.py" "$ROOT/tools/samples/sample_selection.txt" \
  "${args[@]}" "$@"
