#!/usr/bin/env bash
# Cross-builds the release q274.exe (mingw-w64, no tests) into a build tree:
#
#   tools/build-exe.sh DIR [TARGET...]   # gives DIR/app/q274.exe (targets: q274)
#
# Configures DIR the first time; its logs are DIR/configure.log and
# DIR/build.log, whose last lines are shown when a step fails.
set -u -o pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:?usage: tools/build-exe.sh DIR [TARGET...]}"
shift
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=(q274)
mkdir -p "$BUILD" || exit 1
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQ274_BUILD_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" >"$BUILD/configure.log" 2>&1 || {
    tail -n 30 "$BUILD/configure.log"
    exit 1
  }
fi
timeout 1200 cmake --build "$BUILD" --target "${TARGETS[@]}" >"$BUILD/build.log" 2>&1 || {
  tail -n 30 "$BUILD/build.log"
  exit 1
}
