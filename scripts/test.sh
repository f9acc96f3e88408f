#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure)
grep -h QINFO build/Testing/Temporary/LastTest.log || true # the reliability tests' figures

# The Debian package: built, checked by lintian and the desktop and AppStream validators,
# installed, and both programs run from /usr/bin.
scripts/test-package.sh

# The same suite built with AddressSanitizer and UBSan, then a short bounded run of each fuzzer.
scripts/test-sanitizers.sh
scripts/fuzz.sh
