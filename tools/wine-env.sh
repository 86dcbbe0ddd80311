# Shared Wine set-up for the tests, the end-to-end tests and the sample run.
# Source it from bash:
#
#   source tools/wine-env.sh
#   q274_wine_env [PREFIX]     # locale + ready prefix + environment (exported)
#   q274_wineserver_start      # keep a wineserver running, services warmed up
#   ...                        # run "$Q274_WINE" prog.exe, ctest, ...
#   q274_wineserver_stop       # end the wineserver of $WINEPREFIX
#
# For programs that open windows, first (before q274_wineserver_start):
#   q274_display_start         # private Xvfb + openbox, DISPLAY exported
#   ...
#   q274_display_stop          # after q274_wineserver_stop
#
# q274_wine_env exports:
#   Q274_ROOT         the repository root
#   Q274_WINE         the 64-bit Wine loader (/usr/lib/wine/wine64)
#   Q274_WINESERVER   the matching wineserver
#   WINEPREFIX        PREFIX, default $Q274_WINEPREFIX or $Q274_ROOT/build/wine/prefix
#   WINEDEBUG=-all  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
#   LOCPATH, LANG=ja_JP.UTF-8 (every LC_* unset): Windows code page 932, ja-JP
#   HOME              only when HOME is unset or not writable: build/wine/home
#
# A prefix is ready when it has the window-frame and Japanese font settings
# in its registry and Tahoma/Marlett in its Fonts folder. The first ready prefix is built once as build/wine/template
# (wineboot, several seconds); every new PREFIX is a copy of it (under a
# second), so parallel jobs can each have their own. An existing prefix is
# never deleted: it only gets the settings. Set-up is serialised with flock,
# and a prefix only counts as ready once its stamp file is written.
#
# Every function returns non-zero on failure and prints why on stderr.

Q274_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
Q274_WINE=/usr/lib/wine/wine64
Q274_WINESERVER=/usr/lib/wine/wineserver
Q274_WINE_DIR="$Q274_ROOT/build/wine"
Q274_LOCALE_DIR="$Q274_ROOT/build/locale"
# Bump when the prefix settings below change: older prefixes of this project
# get the new settings in place.
Q274_PREFIX_STAMP_TEXT="q274 prefix v4"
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
  # Any LC_* of the caller (ssh sets LC_CTYPE, Python sets it when LANG is
  # unset) would override LANG and give Wine another code page.
  local var
  for var in $(compgen -v LC_); do unset "$var"; done
  if [ -z "${HOME:-}" ] || [ ! -w "$HOME" ]; then
    mkdir -p "$Q274_WINE_DIR/home" && export HOME="$Q274_WINE_DIR/home"
  fi
}

_q274_prefix_ready() {
  [ -f "$1/.q274-ready" ] && [ "$(cat "$1/.q274-ready" 2>/dev/null)" = "$Q274_PREFIX_STAMP_TEXT" ]
}

# Puts this project's settings into the existing prefix $1 and stamps it.
# Safe on a prefix that is in use: it only adds registry values and fonts.
_q274_configure_prefix() (
  local dir="$1"
  _q274_wine_exports "$dir"
  # Wine draws the frame itself, so the X window is the Win32 window; the
  # Japanese UI fonts fall back to the IPA fonts instead of boxes. A crash
  # must end the program at once with a failure status: Wine's debugger
  # waits in a crash dialog whenever there is a display, and with that
  # dialog switched off (WineDbg ShowCrashDialog, removed here if an
  # earlier set-up made it) a crashed program sometimes exits with status 0.
  # So the post-mortem debugger names a program that does not exist: the
  # crash is reported on stderr and the program ends with status 5.
  printf '%s\r\n' 'REGEDIT4' '' \
    '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]' \
    '"Decorated"="N"' '' \
    '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
    '"MS UI Gothic"="IPAPGothic"' \
    '"MS Gothic"="IPAGothic"' \
    '"MS PGothic"="IPAPGothic"' '' \
    '[-HKEY_CURRENT_USER\Software\Wine\WineDbg]' '' \
    '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]' \
    '"Debugger"="q274-no-crash-debugger.exe %ld %ld"' '' >"$dir/drive_c/q274-settings.reg"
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
  local key value answer
  for key in 'HKCU\Software\Wine\X11 Driver|Decorated|N' \
             'HKCU\Software\Wine\Fonts\Replacements|MS UI Gothic|IPAPGothic' \
             'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug|Debugger|q274-no-crash-debugger.exe %ld %ld'; do
    IFS='|' read -r key value answer <<<"$key"
    if ! timeout 60 "$Q274_WINE" reg query "$key" /v "$value" </dev/null 2>/dev/null |
         tr -d '\r' | grep -q "$value.*REG_[A-Z]*[[:space:]]*$answer\$"; then
      _q274_wine_log "registry value $key\\$value did not reach $dir"
      exit 1
    fi
  done
  if timeout 60 "$Q274_WINE" reg query 'HKCU\Software\Wine\WineDbg' </dev/null >/dev/null 2>&1; then
    _q274_wine_log "could not remove HKCU\\Software\\Wine\\WineDbg from $dir"
    exit 1
  fi
  echo "$Q274_PREFIX_STAMP_TEXT" >"$dir/.q274-ready"
)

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
  rm -f "$dir/.q274-ready"
  _q274_configure_prefix "$dir" || exit 1
  # Copies are taken from the files: the registry reaches the disk when the
  # wineserver ends.
  timeout 60 "$Q274_WINESERVER" -w
)

# Makes sure PREFIX is a ready prefix: a copy of the template, or an older
# prefix of this project brought up to date in place.
q274_wine_prefix() {
  local prefix="$1"
  _q274_prefix_ready "$prefix" && return 0
  mkdir -p "$Q274_WINE_DIR" || return 1
  (
    flock 9
    _q274_prefix_ready "$prefix" && exit 0
    local template="$Q274_WINE_DIR/template"
    # An existing prefix (one of ours from before, or made elsewhere) keeps
    # its contents and only gets the settings.
    if [ "$prefix" != "$template" ] && [ -f "$prefix/system.reg" ]; then
      _q274_configure_prefix "$prefix"
      exit
    fi
    if [ -e "$prefix" ] && ! rmdir "$prefix" 2>/dev/null; then
      _q274_wine_log "$prefix exists and is not a Wine prefix"
      exit 1
    fi
    if ! _q274_prefix_ready "$template"; then
      if [ -f "$template/system.reg" ] && [ -f "$template/.q274-ready" ]; then
        # Made by an earlier version of this file: settings in place.
        _q274_configure_prefix "$template" &&
          WINEPREFIX="$template" timeout 60 "$Q274_WINESERVER" -w || exit 1
      else
        _q274_build_template "$template" || exit 1
      fi
    fi
    [ "$prefix" = "$template" ] && exit 0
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
  # A wineserver that is still lingering (a few seconds after its last
  # program, for example the prefix set-up) refuses a second one.
  if ! timeout 30 "$Q274_WINESERVER" -p </dev/null >/dev/null 2>&1; then
    timeout 30 "$Q274_WINESERVER" -w </dev/null >/dev/null 2>&1
    timeout 30 "$Q274_WINESERVER" -p </dev/null >/dev/null 2>&1 || {
      _q274_wine_log "wineserver -p failed"
      return 1
    }
  fi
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

# Starts a private X display for Wine windows: Xvfb on the first free display
# number (1024x768x24, or $Q274_DISPLAY_SIZE; no TCP) with openbox on it, and
# exports DISPLAY.
# Without a window manager every window close under Wine waits 2 s longer.
# Sets Q274_XVFB_PID and Q274_WM_PID for q274_display_stop.
q274_display_start() {
  local tool
  for tool in Xvfb openbox xprop; do
    command -v "$tool" >/dev/null 2>&1 || {
      _q274_wine_log "$tool not found (apt-get install xvfb openbox x11-utils)"
      return 1
    }
  done
  local numfile
  numfile="$(mktemp "${TMPDIR:-/tmp}/q274-display.XXXXXX")" || return 1
  Xvfb -displayfd 3 -screen 0 "${Q274_DISPLAY_SIZE:-1024x768x24}" -nolisten tcp 3>"$numfile" </dev/null >/dev/null 2>&1 &
  Q274_XVFB_PID=$!
  local i
  for ((i = 0; i < 200; i++)); do
    [ -s "$numfile" ] && break
    kill -0 "$Q274_XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$numfile" ]; then
    rm -f "$numfile"
    _q274_wine_log "Xvfb did not start"
    q274_display_stop
    return 1
  fi
  export DISPLAY=":$(tr -d '[:space:]' <"$numfile")"
  rm -f "$numfile"
  openbox </dev/null >/dev/null 2>&1 &
  Q274_WM_PID=$!
  # openbox is ready once it has announced itself on the root window.
  for ((i = 0; i < 200; i++)); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
  _q274_wine_log "openbox did not start on $DISPLAY"
  q274_display_stop
  return 1
}

# Ends the display of q274_display_start (window manager first).
q274_display_stop() {
  local pid
  for pid in ${Q274_WM_PID:-} ${Q274_XVFB_PID:-}; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  Q274_WM_PID=""
  Q274_XVFB_PID=""
  return 0
}
