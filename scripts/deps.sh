# Sourced by the other scripts: makes sure the Debian packages a script needs are there,
# in three groups. As root they are installed; otherwise the one command to run is
# printed. Run through sudo, a script installs as root and then goes on as the user who
# called sudo, so that the build never holds root's files.

# Building and running (scripts/demo): the compiler, the libraries, the samples' Python.
ZORP_BUILD_PACKAGES="cmake make g++ pkg-config libpng-dev libsdl2-dev libpaper-dev zlib1g-dev python3"
# The tests (scripts/test): GoogleTest, the display checks' X server and terminal, the
# PDF reader, the manual page renderer, the desktop entry's and AppStream validators, and
# bash-completion (its loader finds the completion).
ZORP_TEST_PACKAGES="libgtest-dev xvfb xdotool tmux time poppler-utils man-db groff-base desktop-file-utils appstream bash-completion"
# The checks (scripts/check): the sanitizer and fuzzing compiler; the benchmark library.
ZORP_CHECK_PACKAGES="clang clang-format-14 libclang-rt-14-dev libbenchmark-dev"
# scripts/package: debhelper and the package tools, lintian, and the validators of the
# menu entry and the AppStream data.
ZORP_PACKAGE_PACKAGES="build-essential debhelper dpkg-dev lintian desktop-file-utils appstream"
# Only scripts/pictures needs these: a terminal and a screen grabber under Xvfb.
ZORP_PICTURE_PACKAGES="xvfb xdotool xterm imagemagick fonts-dejavu-core"

zorp_missing_packages() {
  local missing=""
  for p in $ZORP_BUILD_PACKAGES "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  echo "$missing"
}

# zorp_install_packages [PACKAGE...]: the build group and the packages named.
zorp_install_packages() {
  local missing
  missing=$(zorp_missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null && apt-get install -y -qq --no-install-recommends $missing >/dev/null
  else
    echo "These Debian packages are needed. Run, then try again:"
    if command -v sudo >/dev/null; then
      echo "  sudo apt-get install -y$missing"
      echo "(or run this script through sudo: it installs them and builds as you)"
    else
      # No sudo here: root's password through su, and the build stays the user's.
      echo "  su -c 'apt-get install -y$missing'"
    fi
    exit 1
  fi
}

# zorp_as_invoking_user DIR... -- COMMAND...: under sudo, hands each DIR's files that root
# made (an earlier run as root) back to the calling user, then runs COMMAND as that user,
# with the settings and the display the caller had. Otherwise it returns and the script
# goes on as it is.
zorp_as_invoking_user() {
  local dirs=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do dirs+=("$1"); shift; done
  shift
  [ "$(id -u)" = 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] || return 0
  local d
  for d in "${dirs[@]}"; do
    [ -d "$d" ] && find "$d" -uid 0 -exec chown "$SUDO_USER": {} +
  done
  local keep=() v
  for v in $(compgen -e); do
    case $v in
      ZORP_* | DISPLAY | WAYLAND_DISPLAY | XAUTHORITY | XDG_RUNTIME_DIR | TERM | COLORTERM | LANG | LC_*)
        keep+=("$v=${!v}") ;;
    esac
  done
  exec sudo -u "$SUDO_USER" -H env "${keep[@]}" "$@"
}

# zorp_build DIR [CMAKE OPTION...]: configures (showing only its summary line) and builds.
zorp_build() {
  local dir=$1 out
  shift
  out=$(cmake -S "$ZORP_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" 2>&1) || { echo "$out" >&2; return 1; }
  grep '^-- zorp:' <<<"$out" || true
  cmake --build "$dir" -j"$(nproc)"
}
