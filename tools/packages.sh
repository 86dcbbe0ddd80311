# Installs missing Debian packages for the project's scripts. Source it from
# bash and call
#
#   q274_install_packages PACKAGE...
#
# Does nothing when every package is installed or Q274_SKIP_APT=1 (which only
# helps when the programs are there by other means: without them the build
# or the tests fail later). Otherwise
# runs apt-get as root, or through sudo; when neither is possible it says
# which packages to install and returns 1. Every package comes with its
# recommended ones (Wine's fonts among them), openbox alone without them, as
# the tool chain was measured.

q274_install_packages() {
  [ "${Q274_SKIP_APT:-0}" = 1 ] && return 0
  local missing=() p
  for p in "$@"; do
    if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != installed ]; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local plain=() lean=()
  for p in "${missing[@]}"; do
    if [ "$p" = openbox ]; then lean+=("$p"); else plain+=("$p"); fi
  done
  local sudo=()
  if [ "$(id -u)" != 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      # The same commands as below: a fresh system has no package lists yet.
      echo "missing packages: ${missing[*]}" >&2
      echo "not root and sudo is not installed: as root, run" >&2
      echo "  apt-get update" >&2
      [ ${#plain[@]} -gt 0 ] && echo "  apt-get install ${plain[*]}" >&2
      [ ${#lean[@]} -gt 0 ] && echo "  apt-get install --no-install-recommends ${lean[*]}" >&2
      echo "then run this command again (Q274_SKIP_APT=1 skips this check: only for packages installed by other means)" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  echo "== installing ${missing[*]}"
  local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
  "${apt[@]}" update -q || return 1
  if [ ${#plain[@]} -gt 0 ]; then
    "${apt[@]}" install -y -q "${plain[@]}" || return 1
  fi
  if [ ${#lean[@]} -gt 0 ]; then
    "${apt[@]}" install -y -q --no-install-recommends "${lean[@]}" || return 1
  fi
}
