#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
# The suites run against both engines: the SQLite file and a throwaway PostgreSQL 15 server that
# pg_virtualenv starts for this run (also as root: -t keeps it in a temporary folder, so runs
# side by side never meet) and removes after. The tests reach it through
# the PG* environment variables it sets; METER_REQUIRE_SERVER makes a missing server a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${METER_REQUIRE_SERVER:-}" ]; then
    scripts/install-deps.sh test
    scripts/check-format.sh  # the code is laid out as .clang-format says
    scripts/check-lean-run.sh # the run command installs none of the test bench
    exec pg_virtualenv -t -v 15 env METER_REQUIRE_SERVER=1 "$0" "$@"
fi

cmake --preset dev
cmake --build --preset dev
ctest --preset dev
grep -h QINFO build/Testing/Temporary/LastTest.log || true # the reliability tests' figures

# The Windows build, cross-built here (Qt and the libraries once, into a cache outside the clone),
# its suites run under Wine, the real program driven with real keys, and the installer checked.
scripts/test-windows.sh

# The Debian package: built, checked by lintian and the desktop and AppStream validators,
# installed, and both programs run from /usr/bin.
scripts/test-package.sh

# The same suite built with AddressSanitizer and UBSan, then a short bounded run of each fuzzer.
scripts/test-sanitizers.sh
scripts/fuzz.sh
