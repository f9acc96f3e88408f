#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-san/ and runs
# the whole test suite there. Any finding stops the test that made it, and the test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
cmake --preset sanitizers
cmake --build --preset sanitizers -j2

# Qt's own libraries are not instrumented, but their allocations are still checked for leaks
# (one, from glibc, is suppressed in tests/lsan.supp). The recorder program that the crash and
# lock tests start is built and checked the same way. The sanitizers' options are the test
# preset's.
ctest --preset sanitizers
grep -h QINFO build-san/Testing/Temporary/LastTest.log || true # the reliability tests' figures
