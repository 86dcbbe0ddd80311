#!/usr/bin/env bash
# Builds q274.exe and runs it on the bundled sample selection through the
# host stand-in, the way the CAD program would.
#
#   tools/run-sample.sh [host stand-in options]
#
# On a desktop (DISPLAY set) the dialog opens and you work in it; the summary
# of what came back is printed when it closes. Without a display the tool runs
# on a private Xvfb: the stand-in presses デフォルト設定 (Alt+D) and OK (Enter),
# prints the summary and saves a screenshot to build/sample-screenshot.png.
# Installs missing Debian packages with apt-get (as root or through sudo)
# unless Q274_SKIP_APT=1.
set -u -o pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT" || exit 1
export LANG="${LANG:-C.UTF-8}"
BUILD="$ROOT/build/sample-win"

packages=(cmake ninja-build g++-mingw-w64-x86-64 wine64 fonts-wine python3 locales
  fonts-ipafont-gothic)
if [ -z "${DISPLAY:-}" ]; then
  packages+=(xvfb openbox xdotool x11-utils imagemagick)
fi
missing=()
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = installed ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] && [ "${Q274_SKIP_APT:-0}" != 1 ]; then
  echo "== installing ${missing[*]}"
  sudo=()
  [ "$(id -u)" = 0 ] || sudo=(sudo)
  # Every package with its recommended ones, openbox alone without them.
  plain=()
  lean=()
  for p in "${missing[@]}"; do
    if [ "$p" = openbox ]; then lean+=("$p"); else plain+=("$p"); fi
  done
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q || exit 1
  if [ ${#plain[@]} -gt 0 ]; then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${plain[@]}" || exit 1
  fi
  if [ ${#lean[@]} -gt 0 ]; then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -q --no-install-recommends "${lean[@]}" || exit 1
  fi
fi

echo "== building q274.exe ($BUILD)"
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQ274_BUILD_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" >"$BUILD.configure.log" 2>&1 || {
    tail -n 30 "$BUILD.configure.log"
    exit 1
  }
fi
timeout 1200 cmake --build "$BUILD" --target q274 || exit 1

args=(--exe "$BUILD/app/q274.exe")
if [ -z "${DISPLAY:-}" ]; then
  args+=(--keys defaults-ok --screenshot "$ROOT/build/sample-screenshot.png" --timeout 120)
  echo "== no display: running on Xvfb, pressing デフォルト設定 and OK"
else
  echo "== the dialog opens on $DISPLAY; the summary follows when it closes"
fi
exec python3 "$ROOT/tools/host_standin.py" "$ROOT/tools/samples/sample_selection.txt" \
  "${args[@]}" "$@"
