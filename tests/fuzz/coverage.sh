#!/usr/bin/env bash
# Line and branch coverage of the fuzz corpora: builds every fuzz target of
# the project with clang's source-based coverage (as the corpus replay
# programs, without libFuzzer), replays each target's checked-in corpus and
# prints the coverage per file of util/, exchange/ and the dialog's model
# (app/forms/Forms.cpp, app/dialog/Unit1.cpp, app/dialog/Unit1Mapping.cpp, app/forms/UndoHistory.cpp,
# app/dialog/SxfCatalog.cpp) and of the mapping-file reader (app/dialog/MappingFile.cpp):
# first of all targets together, then a line per target.
#
#   tests/fuzz/coverage.sh [--smoke] [target...]
#
# --smoke replays the first few inputs of each corpus only (seconds; what
# tools/test-all.sh runs, to keep the script working). Environment:
#   Q274_COVERAGE_BUILD_DIR  build tree (default: build/coverage)
#   Q274_JOBS                parallel build jobs (default: nproc)
# Needs clang 14 with llvm-profdata-14 and llvm-cov-14 (Debian: llvm-14).
# Exit status 0 when every replay ran and the report was made.
set -u -o pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SMOKE=0
if [ "${1:-}" = --smoke ]; then
  SMOKE=1
  shift
fi
BUILD="${Q274_COVERAGE_BUILD_DIR:-$ROOT/build/coverage}"
JOBS="${Q274_JOBS:-$(nproc 2>/dev/null || echo 2)}"
PROFDATA=llvm-profdata-14
COV=llvm-cov-14
for tool in clang++ "$PROFDATA" "$COV"; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Debian: apt-get install clang llvm-14)" >&2; exit 2; }
done

mkdir -p "$BUILD"
FLAGS="-fprofile-instr-generate -fcoverage-mapping"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" >"$BUILD/configure.log" 2>&1 ||
  { tail -n 20 "$BUILD/configure.log"; exit 2; }

# Every fuzz target the build defines, so that a new one joins by itself.
mapfile -t ALL_TARGETS < <(cmake --build "$BUILD" --target help | sed -n -E 's/^(fuzz_[A-Za-z0-9_]+):.*/\1/p' | sort -u)
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=("${ALL_TARGETS[@]}")
[ ${#TARGETS[@]} -gt 0 ] || { echo "no fuzz targets in $BUILD" >&2; exit 2; }
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]}" >"$BUILD/build.log" 2>&1 ||
  { grep -E -A 12 '^FAILED:' "$BUILD/build.log" | head -n 40; exit 2; }

PROFILES="$BUILD/profiles"
rm -rf "$PROFILES"
mkdir -p "$PROFILES"
SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/q274-coverage.XXXXXX")" || exit 2
trap 'rm -rf "$SCRATCH"' EXIT
export TMPDIR="$SCRATCH"

SOURCES=("$ROOT/util" "$ROOT/exchange" "$ROOT/app/forms/Forms.cpp" "$ROOT/app/dialog/Unit1.cpp" "$ROOT/app/dialog/Unit1Mapping.cpp"
         "$ROOT/app/forms/UndoHistory.cpp" "$ROOT/app/dialog/SxfCatalog.cpp" "$ROOT/app/dialog/MappingFile.cpp")
status=0
for target in "${TARGETS[@]}"; do
  exe="$BUILD/tests/fuzz/$target"
  corpus="$ROOT/tests/fuzz/corpus/${target#fuzz_}"
  inputs=("$corpus")
  if [ $SMOKE = 1 ]; then
    mapfile -t inputs < <(find "$corpus" -type f 2>/dev/null | sort | head -n 5)
  fi
  [ ${#inputs[@]} -gt 0 ] && [ -e "${inputs[0]}" ] || { echo "$target: no corpus in $corpus" >&2; status=1; continue; }
  LLVM_PROFILE_FILE="$PROFILES/$target.profraw" "$exe" "${inputs[@]}" >"$PROFILES/$target.log" 2>&1 || {
    echo "$target: the replay failed (see $PROFILES/$target.log)" >&2
    tail -n 5 "$PROFILES/$target.log" >&2
    status=1
    continue
  }
  "$PROFDATA" merge -sparse "$PROFILES/$target.profraw" -o "$PROFILES/$target.profdata" || { status=1; continue; }
  # The targets' profiles cannot be merged into one (the same inline
  # function differs between the programs); their lines and branches are.
  "$COV" export -format=lcov -instr-profile "$PROFILES/$target.profdata" "$exe" "${SOURCES[@]}" \
    >"$PROFILES/$target.lcov" 2>/dev/null || status=1
done
ls "$PROFILES"/*.lcov >/dev/null 2>&1 || exit 1

echo "Coverage of the corpora$([ $SMOKE = 1 ] && echo ' (smoke: 5 inputs per target)'), all targets together:"
awk -v root="$ROOT/" '
  /^SF:/ { file = substr($0, 4); sub(root, "", file); files[file] = 1; next }
  /^DA:/ { split(substr($0, 4), p, ","); k = file SUBSEP p[1]; line[k] = file; if (p[2] > 0) hit[k] = 1; next }
  /^BRDA:/ { split(substr($0, 6), p, ","); k = file SUBSEP p[1] SUBSEP p[2] SUBSEP p[3]; br[k] = file
             if (p[4] != "-" && p[4] > 0) bhit[k] = 1; next }
  END {
    for (k in line) { lines[line[k]]++; if (k in hit) lcov[line[k]]++ }
    for (k in br) { branches[br[k]]++; if (k in bhit) bcov[br[k]]++ }
    printf "%-28s %7s %9s %9s %9s\n", "file", "lines", "covered", "branches", "covered"
    n = 0
    for (f in files) names[++n] = f
    for (i = 2; i <= n; i++) {
      v = names[i]
      for (j = i - 1; j >= 1 && names[j] > v; j--) names[j + 1] = names[j]
      names[j + 1] = v
    }
    for (i = 1; i <= n; i++) {
      f = names[i]; tl += lines[f]; tlc += lcov[f]; tb += branches[f]; tbc += bcov[f]
      printf "%-28s %7d %8.1f%% %9d %9s\n", f, lines[f], lines[f] ? 100 * lcov[f] / lines[f] : 0, branches[f],
             branches[f] ? sprintf("%.1f%%", 100 * bcov[f] / branches[f]) : "-"
    }
    printf "%-28s %7d %8.1f%% %9d %8.1f%%\n", "total", tl, tl ? 100 * tlc / tl : 0, tb, tb ? 100 * tbc / tb : 0
  }' "$PROFILES"/*.lcov

echo
echo "Per target (the same files):"
for target in "${TARGETS[@]}"; do
  [ -f "$PROFILES/$target.profdata" ] || continue
  "$COV" report -instr-profile "$PROFILES/$target.profdata" "$BUILD/tests/fuzz/$target" \
    -show-region-summary=false -show-branch-summary -show-instantiation-summary=false "${SOURCES[@]}" 2>/dev/null |
    awk -v t="$target" '/^TOTAL/ { printf "%-15s lines %6d, %7s covered; branches %6d, %7s covered\n", t, $5, $7, $8, $10 }'
done
echo
echo "Lines one target leaves out: $COV show -instr-profile $PROFILES/<target>.profdata \\"
echo "  $BUILD/tests/fuzz/<target> -show-line-counts-or-regions <source file>"
exit $status
