#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-san/ and runs
# the whole test suite there. Any finding stops the test that made it, and the test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize"
cmake --build build-san -j2

# Qt's own libraries are not instrumented, but their allocations are still checked for leaks
# (none are reported, so no suppressions are needed). The recorder program that the crash and
# lock tests start is built and checked the same way.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd build-san
QT_QPA_PLATFORM=offscreen ctest --output-on-failure
grep -h QINFO Testing/Temporary/LastTest.log || true # the reliability tests' figures
