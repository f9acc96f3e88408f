#!/usr/bin/env bash
# Cross-builds meter-entry and meter-table for 64-bit Windows, with their test suites, and packs
# them: a zip that runs where it is unpacked and an NSIS installer, both in build-windows/
# (preset "windows"). Qt and the libraries come from scripts/build-windows-deps.sh: built once
# into a cache outside the clone, then reused.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh windows
prefix="$(scripts/build-windows-deps.sh | tail -n 1)"
export METER_WINDOWS_PREFIX="$prefix"

log="$(mktemp)"
cmake --preset windows >"$log" 2>&1 || {
    tail -40 "$log" >&2
    rm -f "$log"
    exit 1
}
rm -f "$log"
cmake --build --preset windows
(cd build-windows && cpack -C Release >cpack.log 2>&1) || {
    tail -40 build-windows/cpack.log >&2
    exit 1
}
ls -l build-windows/meter-entry-*-win64.zip build-windows/meter-entry-*-win64.exe
