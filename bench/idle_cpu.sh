#!/bin/bash
# Idle CPU of zorp: started on a pseudo-terminal with nothing arriving and nobody typing,
# measured over a few seconds from /proc. Usage: bench/idle_cpu.sh BUILD_DIR [SECONDS]
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
SECONDS_TO_RUN=${2:-10}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp "$BUILD/FONT.DAT" "$WORK/"
printf '\000\003\001\013\000\000' > "$WORK/ZORP.DAT"
cd "$WORK"
mkfifo keys
ZORP_VIDEO=${ZORP_VIDEO:-none} ZORP_COM1=pty "$BUILD/zorp" < keys 2> err.txt &
PID=$!
exec 3> keys  # hold the keyboard open
sleep 1
TICKS=$(getconf CLK_TCK)
read -r -a A < "/proc/$PID/stat"
START=$((A[13] + A[14]))
sleep "$SECONDS_TO_RUN"
read -r -a B < "/proc/$PID/stat"
END=$((B[13] + B[14]))
printf '\033x' >&3
exec 3>&-
wait "$PID" || true
awk -v t=$((END - START)) -v hz="$TICKS" -v s="$SECONDS_TO_RUN" \
  'BEGIN { printf "zorp idle: %.2f%% of one core over %d s (display %s)\n", 100 * t / hz / s, s, ENVIRON["ZORP_VIDEO"] ? ENVIRON["ZORP_VIDEO"] : "none" }'
