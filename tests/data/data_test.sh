#!/bin/bash
# What cmake --install puts in for the desktop and the shell, checked as they are used:
# the menu entry and the AppStream data by their validators, the bash completion by bash
# itself (registered for the four programs, found by bash-completion's loader under the
# prefix, and completing options, line forms, devices and files), and the uninstall
# script, which leaves no folder of its own behind.
# Usage: data_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
BUILD=$(cd "$1" && pwd) SOURCE=$(cd "$2" && pwd)
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

PREFIX=$SCRATCH/prefix
# All of it, as the one component there is: install_manifest.txt, the list of a real
# install that the uninstall target reads, stays as it is.
cmake --install "$BUILD" --prefix "$PREFIX" --component Unspecified >/dev/null
COMPLETIONS=$PREFIX/share/bash-completion/completions
for f in share/applications/org.zorp.zorp.desktop share/metainfo/org.zorp.zorp.metainfo.xml \
    share/icons/hicolor/scalable/apps/org.zorp.zorp.svg; do
  [ -f "$PREFIX/$f" ] || fail "$f is not installed"
done
for p in zorp zorplog zorppaper zorpsend; do
  [ -f "$COMPLETIONS/$p" ] || fail "the completion for $p is not installed"
done

# The validators, where they are installed (scripts/test installs them).
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$PREFIX/share/applications/org.zorp.zorp.desktop" 2>&1) || true
  [ -z "$out" ] && ok "desktop-file-validate: clean" || fail "desktop-file-validate: $out"
else
  echo "skipped: desktop-file-validate (desktop-file-utils) is not installed"
fi
if command -v appstreamcli >/dev/null; then
  if out=$(appstreamcli validate --no-net --pedantic "$PREFIX/share/metainfo/org.zorp.zorp.metainfo.xml" 2>&1) &&
      ! grep -q '^[EWI]:' <<<"$out"; then
    ok "appstreamcli validate: clean"
  else
    fail "appstreamcli validate: $out"
  fi
else
  echo "skipped: appstreamcli (appstream) is not installed"
fi
grep -qx 'Exec=zorp --desktop' "$PREFIX/share/applications/org.zorp.zorp.desktop" ||
  fail "the menu entry does not start zorp --desktop"

# The completion, in a bash of its own: the programs from the build on PATH, fake
# devices for /dev, and files in a folder of their own.
WORK=$SCRATCH/work
mkdir -p "$WORK/dev/serial/by-id" "$WORK/logs" "$WORK/here"
touch "$WORK/dev/ttyUSB0" "$WORK/dev/ttyACM0" "$WORK/dev/ttyS0" "$WORK/here/ZORP.LOG" "$WORK/here/ZORP.BAK"
ln -s ../../ttyUSB0 "$WORK/dev/serial/by-id/usb-Maker_IR_Receiver-if00-port0"
mkdir "$WORK/here/sub"
cat >"$SCRATCH/completion.bash" <<'EOS'
set -u
source "$COMPLETIONS/zorp"
# complete LINE: COMPREPLY for LINE as bash gives it to the function, one a line.
complete_line() {
  COMP_LINE=$1 COMP_POINT=${#1}
  COMP_WORDS=($1)
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  local fn
  fn=$(complete -p "${COMP_WORDS[0]}" | sed 's/.* -F \([^ ]*\) .*/\1/')
  COMPREPLY=()
  "$fn" "${COMP_WORDS[0]}" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}"
}
EOS
# expect LINE WANTED...: each WANTED is among the completions of LINE.
expect() {
  local line=$1 got w
  shift
  got=$(cd "$WORK/here" && COMPLETIONS=$COMPLETIONS ZORP_COMPLETION_DEV=$WORK/dev PATH="$BUILD:$PATH" \
    bash -c 'source "$0"; complete_line "$1"' "$SCRATCH/completion.bash" "$line" 2>&1)
  for w in "$@"; do
    grep -qxF -- "$w" <<<"$got" || { fail "completing '$line' gives no '$w': $(tr '\n' ' ' <<<"$got")"; return; }
  done
  ok "completing '$line': $*"
}
# none LINE UNWANTED: UNWANTED is not among them.
none() {
  local got
  got=$(cd "$WORK/here" && COMPLETIONS=$COMPLETIONS ZORP_COMPLETION_DEV=$WORK/dev PATH="$BUILD:$PATH" \
    bash -c 'source "$0"; complete_line "$1"' "$SCRATCH/completion.bash" "$1" 2>&1)
  if grep -qxF -- "$2" <<<"$got"; then fail "completing '$1' offers '$2'"; else ok "completing '$1' leaves out $2"; fi
}

registered=$(COMPLETIONS=$COMPLETIONS bash -c 'source "$COMPLETIONS/zorp"; complete -p zorp zorplog zorppaper zorpsend')
for p in zorp zorplog zorppaper zorpsend; do
  grep -q -- "-F _$p $p\$" <<<"$registered" || fail "complete -p: $p is not completed: $registered"
done
# compgen of a line form, as bash's own builtin runs the function (no line, the word).
forms=$(COMPLETIONS=$COMPLETIONS bash -c 'source "$COMPLETIONS/zorp"
  compgen -F _zorp -- udp: 2>/dev/null; compgen -F _zorp -- tcp-l 2>/dev/null')
[ "$(tr '\n' ' ' <<<"$forms")" = "5025 127.0.0.1:5025 0.0.0.0:5025 [::1]:5025 tcp-listen: " ] &&
  ok "compgen -F _zorp of udp: and tcp-l" || fail "compgen -F _zorp of udp: and tcp-l: $forms"
# A line: its forms, the devices (the stable names too), and what each form goes on with.
# bash replaces only what follows the word's last ':', so that is what comes back.
expect "zorp " pty udp: tcp: tcp-listen: "$WORK/dev/ttyUSB0" "$WORK/dev/ttyACM0" \
  "$WORK/dev/serial/by-id/usb-Maker_IR_Receiver-if00-port0"
none "zorp " "$WORK/dev/ttyS0"
expect "zorp $WORK/dev/ttyS" "$WORK/dev/ttyS0"
expect "zorp udp:" 5025 127.0.0.1:5025 0.0.0.0:5025
expect "zorp udp:0" 0.0.0.0:5025
expect "zorp tcp-listen:" 5025
expect "zorp tcp:localh" localhost:
expect "zorp tcp:localhost:" 3333
expect "zorp -b 96" 9600
expect "zorp --baud=115" 115200
expect "zorp --f" --folder
expect "zorp --" --baud --folder --desktop --displays --help --version
expect "zorp --folder s" sub
expect "zorp ./" ./ZORP.LOG ./sub
# zorplog: the log, then the printer and the forms.
expect "zorplog Z" ZORP.LOG ZORP.BAK
expect "zorplog ZORP.LOG " /P /24 /24T /24G
expect "zorplog ZORP.LOG /Ps" /Psub/
expect "zorplog ZORP.LOG /Pout.prn /24" /24 /24T /24G
# zorppaper: options, their values (--name=VALUE too), the log.
expect "zorppaper --" --png --pdf --text --print --form --roll --scale
expect "zorppaper --form 2" 24 24T 24G
expect "zorppaper --paper " a4 letter
expect "zorppaper --png=Z" ZORP.LOG
expect "zorppaper --roll Z" ZORP.LOG
# A file name that would be a pattern is offered as it is, once.
touch "$WORK/here/x[y]" "$WORK/here/xy"
expect "zorppaper --png x" "x[y]" xy
expect "zorplog x" "x[y]" xy
expect "zorplog ZORP.LOG /Px" "/Px[y]"
# zorpsend: a device, or after --pty the file.
expect "zorpsend " "$WORK/dev/ttyUSB0"
expect "zorpsend --format 8" 8N1 8N2
expect "zorpsend --pty com1 ZORP.L" ZORP.LOG
expect "zorpsend --" --baud --pty --format --xonxoff

# bash-completion's loader finds the file under the prefix (XDG_DATA_DIRS), as it finds
# /usr's, when the program is first completed.
LOADER=/usr/share/bash-completion/bash_completion
if [ -f "$LOADER" ]; then
  found=$(XDG_DATA_DIRS=$PREFIX/share BASH_COMPLETION_USER_DIR=$SCRATCH/none bash -c \
    '. "$0" 2>/dev/null; __load_completion zorppaper && complete -p zorppaper' "$LOADER" 2>&1) || true
  grep -q -- "-F _zorppaper zorppaper" <<<"$found" && ok "bash-completion loads it from the prefix" ||
    fail "bash-completion does not load the completion from $PREFIX/share: $found"
else
  echo "skipped: bash-completion is not installed"
fi

# The uninstall script on a manifest of this install: every file and every folder of
# its own goes; the shared folders stay, and so does a folder that holds another file.
mkdir -p "$PREFIX/share/doc/other" && touch "$PREFIX/share/doc/other/README"
(cd "$PREFIX" && find "$PWD" \( -type f -o -type l \) ! -path "*/doc/other/*") >"$SCRATCH/manifest.txt"
cmake -DMANIFEST="$SCRATCH/manifest.txt" -P "$SOURCE/cmake/uninstall.cmake" >/dev/null
left=$(cd "$PREFIX" && find . -mindepth 1 | sort | tr '\n' ' ')
want="./bin ./share ./share/applications ./share/doc ./share/doc/other ./share/doc/other/README ./share/icons ./share/man ./share/man/man1 "
[ "$left" = "$want" ] && ok "uninstall leaves only the shared folders" || fail "uninstall left: $left"
[ -e "$SCRATCH/manifest.txt" ] && fail "uninstall kept its manifest"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
