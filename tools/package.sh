#!/usr/bin/env bash
# Builds the release package for Windows users:
#
#   tools/package.sh
#
# gives dist/q274-<version>-win-x64.zip with q274.exe, the Japanese
# readme.txt, the English README.md for users and SHA256SUMS. The version is
# the project's (CMakeLists.txt), the same that the executable's version
# block shows. The same commit always gives the same bytes: the executable
# carries no link time and the zip has fixed times and order.
#
# Environment (optional): Q274_PACKAGE_BUILD (build tree, default
# build/package-win), Q274_DIST (output folder, default dist), Q274_SKIP_APT=1.
set -u -o pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT" || exit 1
export LANG="${LANG:-C.UTF-8}"
BUILD="${Q274_PACKAGE_BUILD:-$ROOT/build/package-win}"
DIST="${Q274_DIST:-$ROOT/dist}"

# shellcheck source=tools/packages.sh
source "$ROOT/tools/packages.sh"
q274_install_packages cmake ninja-build g++-mingw-w64-x86-64 python3 || exit 1

bash "$ROOT/tools/build-exe.sh" "$BUILD" || exit 1

version=$(awk '$1 == "#define" && $2 ~ /^Q274_VERSION_(MAJOR|MINOR|PATCH)$/ {v = v sep $3; sep = "."}
               END {print v}' "$BUILD/app/Version.h")
[ -n "$version" ] || { echo "package: no version in $BUILD/app/Version.h" >&2; exit 1; }
zip="$DIST/q274-$version-win-x64.zip"
python3 "$ROOT/tools/package/make_zip.py" "$BUILD/app/q274.exe" "$ROOT/README.md" \
  "$ROOT/tools/package/readme.txt" "$zip" || exit 1
echo "$zip: $(stat -c %s "$zip") bytes, SHA-256 $(sha256sum "$zip" | cut -d ' ' -f 1)"
