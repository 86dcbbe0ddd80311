#!/usr/bin/env bash
# Runs every test of the project on Debian 12: installs what is missing,
# builds the three configurations (linux, linux-asan, windows-mingw) from the
# CMake presets, runs their tests (the Windows build under Wine with code page
# 932), then the end-to-end tests of the real .exe when they exist.
# Exit status 0 only when everything built and every test passed.
#
# Environment (all optional):
#   Q274_BUILD_ROOT   folder for the build trees (default: build, as the presets)
#   Q274_JOBS         parallel jobs for building and testing (default: nproc)
#   Q274_CONFIGS      configurations to run (default: "linux linux-asan windows-mingw")
#   Q274_SKIP_APT=1   never call apt-get
#   Q274_SKIP_E2E=1   skip the end-to-end tests (they run with windows-mingw)
#   Q274_SKIP_COVERAGE=1  skip the coverage smoke run of the fuzz corpora (it
#                     runs with linux-asan, the clang configuration)
set -u -o pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT" || exit 1
export LANG="${LANG:-C.UTF-8}"

BUILD_ROOT="${Q274_BUILD_ROOT:-build}"
case "$BUILD_ROOT" in /*) ;; *) BUILD_ROOT="$ROOT/$BUILD_ROOT" ;; esac
JOBS="${Q274_JOBS:-$(nproc 2>/dev/null || echo 2)}"
CONFIGS="${Q274_CONFIGS:-linux linux-asan windows-mingw}"
LOG_DIR="$BUILD_ROOT/test-logs"

PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev
  libbenchmark-dev g++-mingw-w64-x86-64 wine64 fonts-wine xvfb xdotool xclip
  x11-utils imagemagick openbox fonts-ipafont-gothic locales python3 mawk
  valgrind time llvm-14)

step() { printf '\n=== %s\n' "$*"; }
now() { date +%s; }

# --- packages --------------------------------------------------------------

# shellcheck source=tools/packages.sh
source "$ROOT/tools/packages.sh"

# --- per configuration -----------------------------------------------------

declare -A RESULT TIMING

# Prints "passed/total" from a ctest log, or nothing when ctest did not get
# that far.
ctest_counts() {
  awk '/tests passed, [0-9]+ tests failed out of [0-9]+/ {
         for (i = 1; i <= NF; i++) {
           if ($i == "failed") f = $(i - 2)
           if ($i == "of") t = $(i + 1)
         }
         print (t - f) "/" t
       }' "$1" | tail -n 1
}

# Prints ", N skipped" when ctest reports skipped tests.
ctest_skipped() {
  local n
  n=$(sed -n '/The following tests did not run/,/^$/p' "$1" 2>/dev/null | grep -c '(Skipped)')
  [ "${n:-0}" -gt 0 ] && echo ", $n skipped"
}

# Configures and builds one preset into $BUILD_ROOT/<preset>. Returns 2 when
# configuring fails, 3 when some target fails to build (the others are still
# built, so that their tests can run).
build_config() {
  local preset="$1" dir="$BUILD_ROOT/$1"
  step "$preset: configure and build ($dir)"
  cmake --preset "$preset" -B "$dir" >"$LOG_DIR/$preset-configure.log" 2>&1 || {
    tail -n 30 "$LOG_DIR/$preset-configure.log"
    return 2
  }
  cmake --build "$dir" -j "$JOBS" -- -k 0 >"$LOG_DIR/$preset-build.log" 2>&1 || {
    grep -E -A 12 '^FAILED:' "$LOG_DIR/$preset-build.log" | head -n 80
    return 3
  }
}

# Runs ctest for one build tree; the log goes to $LOG_DIR/<preset>-test.log.
run_ctest() {
  local preset="$1" dir="$BUILD_ROOT/$1"
  step "$preset: tests"
  # Under Wine a test process now and then ends at once, with no output at
  # all, before the test program runs (seen about once in 5,000 processes on
  # a loaded machine, never reproduced in isolation): such a test gets one
  # more try there. A test that fails twice fails the run, and every retried
  # test is named in the summary.
  local retry=()
  [ "$preset" = windows-mingw ] && retry=(--repeat until-pass:2)
  ctest --test-dir "$dir" -j "$JOBS" --output-on-failure --no-tests=error "${retry[@]}" \
    >"$LOG_DIR/$preset-test.log" 2>&1
  local rc=$?
  # Where the failing tests failed, briefly; the full log stays on disk.
  if [ $rc -ne 0 ]; then
    grep -E -A 4 ': Failure$|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|^wine: Unhandled|\*\*\*Timeout|\*\*\*Exception' \
      "$LOG_DIR/$preset-test.log" | cut -c 1-200 | head -n 80
  fi
  grep -E 'tests passed, |Total Test time' "$LOG_DIR/$preset-test.log"
  if [ ${#retry[@]} -gt 0 ] && grep -q '\*\*\*Failed' "$LOG_DIR/$preset-test.log"; then
    echo "retried after a first failure:"
    grep -E '\*\*\*Failed' "$LOG_DIR/$preset-test.log" | sed -E 's/^[^:]*: *([^ ]+).*/  \1/'
  fi
  if [ $rc -ne 0 ]; then
    sed -n '/The following tests FAILED/,$p' "$LOG_DIR/$preset-test.log"
  fi
  return $rc
}

# LeakSanitizer needs ptrace-like access that some containers refuse; use it
# when a probe program can run with it.
leak_detection_works() {
  local probe="$BUILD_ROOT/lsan-probe"
  printf 'int main() { return 0; }\n' >"$probe.c"
  clang -fsanitize=address "$probe.c" -o "$probe" 2>/dev/null || return 1
  ASAN_OPTIONS=detect_leaks=1 "$probe" >/dev/null 2>&1
}

run_native() {
  local preset="$1"
  if [ "$preset" = linux-asan ]; then
    local leaks=0
    leak_detection_works && leaks=1
    [ $leaks = 1 ] || echo "note: LeakSanitizer does not work here, leaks not checked"
    # Exported before building too: the tests are listed by running them.
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=$leaks:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  fi
  build_config "$preset"
  local built=$?
  [ $built = 2 ] && return 2
  run_ctest "$preset" || return $((built ? built : 1))
  return $built
}

WINE_PREFIX_FOR_TESTS=""
stop_wine() {
  if [ -n "$WINE_PREFIX_FOR_TESTS" ]; then
    WINEPREFIX="$WINE_PREFIX_FOR_TESTS" timeout 30 /usr/lib/wine/wineserver -k \
      </dev/null >/dev/null 2>&1
    WINE_PREFIX_FOR_TESTS=""
  fi
}
# Debian's Wine leaves each wineserver's folder (wine-XXXXXX, with a lock
# file) in the temporary folder after the wineserver has ended: the
# prefixes of this run have theirs removed at the end (tools/wine_tidy.py).
tidy_wine() {
  command -v python3 >/dev/null 2>&1 || return 0
  timeout 60 python3 "$ROOT/tools/wine_tidy.py" "$BUILD_ROOT" "$ROOT/build" </dev/null
  return 0
}
trap 'stop_wine; tidy_wine' EXIT
trap 'stop_wine; exit 130' INT TERM

# The cross build must produce executables that import Windows DLLs only.
check_static_imports() {
  local dir="$1" exe bad=0 dll
  while IFS= read -r -d '' exe; do
    while read -r dll; do
      case "${dll,,}" in
        kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | comdlg32.dll | \
        advapi32.dll | shell32.dll | shlwapi.dll | ole32.dll | oleaut32.dll | \
        uxtheme.dll | version.dll | msvcrt.dll | ucrtbase.dll | ws2_32.dll | \
        imm32.dll | winmm.dll | bcrypt.dll | ntdll.dll | msimg32.dll | \
        dwmapi.dll | gdiplus.dll | shcore.dll | crypt32.dll | api-ms-win-*.dll) ;;
        *) echo "$exe imports $dll"; bad=1 ;;
      esac
    done < <(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print $3}')
  done < <(find "$dir" -name '*.exe' -not -path '*/CMakeFiles/*' -print0)
  return $bad
}

run_windows() {
  local preset=windows-mingw dir="$BUILD_ROOT/windows-mingw"
  build_config "$preset"
  local built=$?
  [ $built = 2 ] && return 2
  check_static_imports "$dir" || {
    echo "windows-mingw: an executable needs DLLs that Windows does not have"
    built=1
  }
  step "$preset: Wine prefix, locale and tests"
  WINE_PREFIX_FOR_TESTS="$BUILD_ROOT/wine-ctest-prefix"
  (
    # shellcheck source=tools/wine-env.sh
    source "$ROOT/tools/wine-env.sh"
    q274_wine_env "$WINE_PREFIX_FOR_TESTS" || exit 2
    # The window tests get a private display, never the user's screen.
    unset DISPLAY WAYLAND_DISPLAY
    trap 'q274_wineserver_stop; q274_display_stop' EXIT
    trap 'exit 130' INT TERM
    # Room for the dialog at 200 %.
    Q274_DISPLAY_SIZE="${Q274_DISPLAY_SIZE:-1600x1200x24}" q274_display_start || exit 2
    q274_wineserver_start || exit 2
    run_ctest "$preset"
  )
  local rc=$?
  stop_wine
  [ $built != 0 ] && return $built
  return $rc
}

run_e2e() {
  local script="$ROOT/tests/e2e/run_e2e.sh"
  step "end-to-end tests ($script)"
  (
    source "$ROOT/tools/wine-env.sh"
    q274_wine_env "$BUILD_ROOT/wine-e2e-prefix" || exit 2
    export Q274_BUILD_DIR="$BUILD_ROOT/windows-mingw"
    export Q274_EXE="$Q274_BUILD_DIR/app/q274.exe"
    if [ -x "$BUILD_ROOT/linux/tools/gen_selection" ]; then
      export Q274_GEN_SELECTION="$BUILD_ROOT/linux/tools/gen_selection"
    fi
    export Q274_E2E_ARTIFACTS="$BUILD_ROOT/e2e-artifacts"
    timeout 1800 bash "$script"
  ) >"$LOG_DIR/e2e.log" 2>&1
  local rc=$?
  if [ $rc -ne 0 ]; then
    tail -n 60 "$LOG_DIR/e2e.log"
  else
    tail -n 5 "$LOG_DIR/e2e.log"
  fi
  return $rc
}

# --- main --------------------------------------------------------------------

START=$(now)
q274_install_packages "${PACKAGES[@]}" || { echo "package installation failed" >&2; exit 1; }
mkdir -p "$LOG_DIR" || exit 1

ORDER=()
for preset in $CONFIGS; do
  t0=$(now)
  rm -f "$LOG_DIR/$preset"-*.log
  case "$preset" in
    linux | linux-asan) (run_native "$preset") ;;
    windows-mingw) run_windows ;;
    *) echo "unknown configuration $preset" >&2; false ;;
  esac
  rc=$?
  ORDER+=("$preset")
  TIMING[$preset]=$(($(now) - t0))
  counts=$(ctest_counts "$LOG_DIR/$preset-test.log" 2>/dev/null)
  skipped=$(ctest_skipped "$LOG_DIR/$preset-test.log")
  case $rc in
    0) RESULT[$preset]="ok, ${counts:-?} tests passed$skipped" ;;
    2) RESULT[$preset]="FAILED to configure or set up (see $LOG_DIR/$preset-*.log)" ;;
    3) RESULT[$preset]="FAILED to build (see $LOG_DIR/$preset-build.log); ${counts:-0/0} of the built tests passed" ;;
    *) RESULT[$preset]="FAILED, ${counts:-?} tests passed$skipped (see $LOG_DIR/$preset-test.log)" ;;
  esac
done

# The coverage script of the fuzz corpora, on a few inputs per target, so
# that it keeps working; it builds with clang, so it comes with linux-asan.
if [ "${Q274_SKIP_COVERAGE:-0}" != 1 ] && [[ " $CONFIGS " == *" linux-asan "* ]]; then
  t0=$(now)
  ORDER+=(coverage)
  step "coverage smoke run (tests/fuzz/coverage.sh --smoke)"
  if Q274_COVERAGE_BUILD_DIR="$BUILD_ROOT/coverage" Q274_JOBS="$JOBS" \
      "$ROOT/tests/fuzz/coverage.sh" --smoke >"$LOG_DIR/coverage.log" 2>&1; then
    RESULT[coverage]="ok, $(grep -E '^total ' "$LOG_DIR/coverage.log" | awk '{print $3 " of lines, " $5 " of branches"}') reached by the smoke inputs"
  else
    tail -n 20 "$LOG_DIR/coverage.log"
    RESULT[coverage]="FAILED (see $LOG_DIR/coverage.log)"
  fi
  TIMING[coverage]=$(($(now) - t0))
fi

# The end-to-end tests run the Windows build, so they come with it.
if [ "${Q274_SKIP_E2E:-0}" != 1 ] && [ -f "$ROOT/tests/e2e/run_e2e.sh" ] &&
   [[ " $CONFIGS " == *" windows-mingw "* ]]; then
  t0=$(now)
  ORDER+=(e2e)
  if [ ! -f "$BUILD_ROOT/windows-mingw/app/q274.exe" ]; then
    RESULT[e2e]="FAILED: no $BUILD_ROOT/windows-mingw/app/q274.exe to test"
  else
    run_e2e
    rc=$?
    # unittest's own last words: "Ran 10 tests in 53.6s" and "OK" or "FAILED (...)".
    ran=$(grep -E '^Ran [0-9]+ tests? in' "$LOG_DIR/e2e.log" | tail -n 1 | awk '{print $2}')
    verdict=$(grep -E '^(OK|FAILED)( \(.*\))?$' "$LOG_DIR/e2e.log" | tail -n 1)
    if [ $rc -eq 0 ]; then
      RESULT[e2e]="ok, ${ran:-?} tests ${verdict:-}"
    else
      RESULT[e2e]="FAILED, ${ran:-?} tests ${verdict:-} (see $LOG_DIR/e2e.log)"
    fi
  fi
  TIMING[e2e]=$(($(now) - t0))
fi

step "summary ($(($(now) - START)) s, $JOBS jobs)"
status=0
for preset in "${ORDER[@]}"; do
  printf '%-14s %5s s  %s\n' "$preset" "${TIMING[$preset]}" "${RESULT[$preset]}"
  case "${RESULT[$preset]}" in ok*) ;; *) status=1 ;; esac
done
[ ${#ORDER[@]} -gt 0 ] || status=1
exit $status
