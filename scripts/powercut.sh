#!/usr/bin/env bash
# Records through power cuts simulated beneath SQLite for a longer run than the test command's.
#   scripts/powercut.sh [SECONDS] [SEED]    default 300 seconds, a random seed (printed)
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset dev >/dev/null
cmake --build --preset dev -j2 --target tst_powercut
export QT_QPA_PLATFORM=offscreen LC_ALL=C LANG=C
export METER_POWERCUT_SECONDS="${1:-300}"
[ $# -ge 2 ] && export METER_POWERCUT_SEED="$2"
build/tests/reliability/tst_powercut
