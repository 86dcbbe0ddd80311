# Shared Wine set-up for the tests, the end-to-end tests and the sample run.
# Source it from bash:
#
#   source tools/wine-env.sh
#   q274_wine_env [PREFIX]     # locale + ready prefix + environment (exported)
#   q274_wineserver_start      # keep a wineserver running, services warmed up
#   ...                        # run "$Q274_WINE" prog.exe, ctest, ...
#   q274_wineserver_stop       # end the wineserver of $WINEPREFIX
#
# q274_wine_env exports:
#   Q274_ROOT         the repository root
#   Q274_WINE         the 64-bit Wine loader (/usr/lib/wine/wine64)
#   Q274_WINESERVER   the matching wineserver
#   WINEPREFIX        PREFIX, default $Q274_WINEPREFIX or $Q274_ROOT/build/wine/prefix
#   WINEDEBUG=-all  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
#   LOCPATH, LANG=ja_JP.UTF-8 (LC_ALL unset): Windows code page 932, ja-JP
#   HOME              only when HOME is unset or not writable: build/wine/home
#
# A prefix is ready when it has the window-frame and Japanese font settings
# in its registry and Tahoma/Marlett in its Fonts folder. The first ready
# prefix is built once as build/wine/template (wineboot, several seconds);
# every other prefix is a copy of it (under a second), so parallel jobs can
# each ask for their own PREFIX. Creation is serialised with flock, and a
# prefix only counts as ready once its stamp file is written.
#
# Every function returns non-zero on failure and prints why on stderr.

Q274_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
Q274_WINE=/usr/lib/wine/wine64
Q274_WINESERVER=/usr/lib/wine/wineserver
Q274_WINE_DIR="$Q274_ROOT/build/wine"
Q274_LOCALE_DIR="$Q274_ROOT/build/locale"
# Bump when the prefix set-up below changes: older prefixes are rebuilt.
Q274_PREFIX_STAMP_TEXT="q274 prefix v1"
export Q274_ROOT Q274_WINE Q274_WINESERVER

_q274_wine_log() { echo "wine-env: $*" >&2; }

# The glibc ja_JP.UTF-8 locale under build/locale (no root needed).
q274_wine_locale() {
  local target="$Q274_LOCALE_DIR/ja_JP.UTF-8"
  [ -f "$target/LC_CTYPE" ] && return 0
  mkdir -p "$Q274_LOCALE_DIR" || return 1
  (
    flock 9
    [ -f "$target/LC_CTYPE" ] && exit 0
    local tmp="$Q274_LOCALE_DIR/.tmp.$$"
    rm -rf "$tmp"
    # localedef exits 1 on harmless warnings; the files decide.
    localedef -i ja_JP -f UTF-8 "$tmp" >/dev/null 2>&1
    if [ ! -f "$tmp/LC_CTYPE" ]; then
      rm -rf "$tmp"
      _q274_wine_log "localedef -i ja_JP -f UTF-8 failed (package locales missing?)"
      exit 1
    fi
    rm -rf "$target" && mv "$tmp" "$target"
  ) 9>"$Q274_LOCALE_DIR/.lock"
}

# Environment for one prefix, without creating anything.
_q274_wine_exports() {
  export WINEPREFIX="$1"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export LOCPATH="$Q274_LOCALE_DIR"
  export LANG=ja_JP.UTF-8
  unset LC_ALL
  if [ -z "${HOME:-}" ] || [ ! -w "$HOME" ]; then
    mkdir -p "$Q274_WINE_DIR/home" && export HOME="$Q274_WINE_DIR/home"
  fi
}

_q274_prefix_ready() {
  [ -f "$1/.q274-ready" ] && [ "$(cat "$1/.q274-ready" 2>/dev/null)" = "$Q274_PREFIX_STAMP_TEXT" ]
}

# Builds the template prefix from scratch in $1 (the caller holds the lock).
_q274_build_template() (
  local dir="$1"
  rm -rf "$dir"
  mkdir -p "$dir" || exit 1
  _q274_wine_exports "$dir"
  if ! timeout 300 "$Q274_WINE" wineboot -i </dev/null >/dev/null 2>&1; then
    _q274_wine_log "wineboot -i failed for $dir"
    exit 1
  fi
  # Wine draws the frame itself, so the X window is the Win32 window; the
  # Japanese UI fonts fall back to the IPA fonts instead of boxes.
  printf '%s\r\n' 'REGEDIT4' '' \
    '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]' \
    '"Decorated"="N"' '' \
    '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
    '"MS UI Gothic"="IPAPGothic"' \
    '"MS Gothic"="IPAGothic"' \
    '"MS PGothic"="IPAPGothic"' '' >"$dir/drive_c/q274-settings.reg"
  if ! timeout 120 "$Q274_WINE" regedit /S 'C:\q274-settings.reg' </dev/null >/dev/null 2>&1; then
    _q274_wine_log "regedit failed for $dir"
    exit 1
  fi
  local font
  for font in tahoma.ttf tahomabd.ttf marlett.ttf; do
    if [ -f "/usr/share/wine/fonts/$font" ]; then
      cp "/usr/share/wine/fonts/$font" "$dir/drive_c/windows/Fonts/" || exit 1
    else
      _q274_wine_log "missing /usr/share/wine/fonts/$font"
    fi
  done
  # The registry reaches the disk when the wineserver ends.
  timeout 60 "$Q274_WINESERVER" -w
  if ! grep -q '"Decorated"="N"' "$dir/user.reg" ||
     ! grep -q '"MS UI Gothic"="IPAPGothic"' "$dir/user.reg"; then
    _q274_wine_log "registry settings did not reach $dir/user.reg"
    exit 1
  fi
  echo "$Q274_PREFIX_STAMP_TEXT" >"$dir/.q274-ready"
)

# Makes sure PREFIX is a ready prefix (copy of the template).
q274_wine_prefix() {
  local prefix="$1"
  _q274_prefix_ready "$prefix" && return 0
  mkdir -p "$Q274_WINE_DIR" || return 1
  (
    flock 9
    _q274_prefix_ready "$prefix" && exit 0
    local template="$Q274_WINE_DIR/template"
    if ! _q274_prefix_ready "$template"; then
      _q274_build_template "$template" || exit 1
    fi
    [ "$prefix" = "$template" ] && exit 0
    # A wineserver left over on a half-made prefix must not keep it busy.
    if [ -d "$prefix" ]; then
      WINEPREFIX="$prefix" timeout 30 "$Q274_WINESERVER" -k >/dev/null 2>&1
      rm -rf "$prefix"
    fi
    mkdir -p "$(dirname "$prefix")" &&
      cp -a "$template" "$prefix.tmp.$$" &&
      mv "$prefix.tmp.$$" "$prefix"
  ) 9>"$Q274_WINE_DIR/.lock"
}

# Locale, ready prefix and the exported environment for it.
q274_wine_env() {
  local prefix="${1:-${Q274_WINEPREFIX:-$Q274_WINE_DIR/prefix}}"
  case "$prefix" in /*) ;; *) prefix="$PWD/$prefix" ;; esac
  if [ ! -x "$Q274_WINE" ]; then
    _q274_wine_log "$Q274_WINE not found (apt-get install wine64)"
    return 1
  fi
  q274_wine_locale || return 1
  q274_wine_prefix "$prefix" || return 1
  _q274_wine_exports "$prefix"
}

# Keeps one wineserver running for $WINEPREFIX and starts Wine's background
# processes (services, explorer /desktop, rpcss) with stdio on /dev/null.
# Otherwise they start inside the first test, inherit its output pipe, and
# ctest waits on that pipe forever. rundll32 without arguments loads user32,
# which is what starts the desktop. The desktop takes the DISPLAY of this
# moment: set or unset DISPLAY before calling.
q274_wineserver_start() {
  [ -n "${WINEPREFIX:-}" ] || { _q274_wine_log "call q274_wine_env first"; return 1; }
  timeout 30 "$Q274_WINESERVER" -p </dev/null >/dev/null 2>&1 || {
    _q274_wine_log "wineserver -p failed"
    return 1
  }
  timeout 120 "$Q274_WINE" rundll32 </dev/null >/dev/null 2>&1 || {
    _q274_wine_log "Wine warm-up failed"
    return 1
  }
}

# Ends every Wine process of $WINEPREFIX and its wineserver.
q274_wineserver_stop() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  timeout 30 "$Q274_WINESERVER" -k </dev/null >/dev/null 2>&1
  timeout 30 "$Q274_WINESERVER" -w </dev/null >/dev/null 2>&1
  return 0
}
