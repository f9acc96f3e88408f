#!/usr/bin/env bash
# Cross-builds meter-entry and meter-table for 64-bit Windows, with their test suites, and packs
# them: a zip that runs where it is unpacked and an NSIS installer, both in build-windows/.
# Qt and the libraries come from scripts/build-windows-deps.sh (built once, then cached).
#   scripts/build-windows.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-windows}"

prefix="$(scripts/build-windows-deps.sh | tail -n 1)"
export METER_WINDOWS_PREFIX="$prefix"
if command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi
command -v makensis >/dev/null || scripts/install-deps.sh nsis

mkdir -p "$build"
cmake -S . -B "$build" -G Ninja --toolchain "$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DMETER_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix/qt" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >"$build/configure.log" 2>&1 || {
    tail -40 "$build/configure.log" >&2
    exit 1
}
cmake --build "$build"
(cd "$build" && cpack -C Release >cpack.log 2>&1) || {
    tail -40 "$build/cpack.log" >&2
    exit 1
}
ls -l "$build"/meter-entry-*-win64.zip "$build"/meter-entry-*-win64.exe
