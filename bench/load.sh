#!/bin/bash
# The load tests of tests/faults at full length: a minute of a sender at 115200 baud
# through a pseudo-terminal (nothing lost, the log exact), and FILLS times the ring
# filled under XON/XOFF while the emulator is held (one halt and one resume each).
# CI runs the same tests for a few seconds.
#   bench/load.sh BUILD_DIR [SECONDS] [FILLS]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build-bench}" && pwd)
ZORP_LOAD_SECONDS=${2:-60} ZORP_LOAD_FILLS=${3:-25} "$BUILD/tests/faults/zorp_load_tests" \
  --gtest_filter='ZorpUnderLoad.HighestBitRate*:ZorpUnderLoad.XonXoff*'
