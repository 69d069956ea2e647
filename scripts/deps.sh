# Sourced by the other scripts: makes sure the Debian packages the build needs are
# there. As root they are installed; otherwise the one command to run is printed.
ZORP_PACKAGES="cmake make g++ pkg-config libgtest-dev libpng-dev libsdl2-dev python3 xvfb xdotool tmux clang libclang-rt-14-dev libbenchmark-dev time"
# Only scripts/pictures needs these: a terminal and a screen grabber under Xvfb.
ZORP_PICTURE_PACKAGES="xvfb xdotool xterm imagemagick fonts-dejavu-core"

zorp_missing_packages() {
  local missing=""
  for p in $ZORP_PACKAGES "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  echo "$missing"
}

zorp_install_packages() {
  local missing
  missing=$(zorp_missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null && apt-get install -y -qq $missing >/dev/null
  else
    echo "These Debian packages are needed. Run, then try again:"
    echo "  sudo apt-get install -y$missing"
    exit 1
  fi
}

zorp_build() {
  local dir=$1
  shift
  cmake -S "$ZORP_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}
