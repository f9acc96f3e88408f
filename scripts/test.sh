#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
# The suites run against both engines: the SQLite file and a throwaway PostgreSQL 15 server that
# pg_virtualenv starts for this run (also as root: -t keeps it in a temporary folder, so runs
# side by side never meet) and removes after. The tests reach it through
# the PG* environment variables it sets; METER_REQUIRE_SERVER makes a missing server a failure.
#
# Each step's output is also kept in a log of its own. A failing step is named again at the very
# end, after the server's log that pg_virtualenv prints, with its last lines: a reader of only
# the end of the output still sees what failed.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${METER_REQUIRE_SERVER:-}" ]; then
    METER_TEST_LOGS="$(mktemp -d /tmp/meter-test-logs.XXXXXX)"
    export METER_TEST_LOGS
    status=0
    {
        scripts/install-deps.sh test
        scripts/check-format.sh   # the code is laid out as .clang-format says
        scripts/check-lean-run.sh # the run command installs none of the test bench
    } || status=$?
    if [ "$status" -eq 0 ]; then
        pg_virtualenv -t -v 15 env METER_REQUIRE_SERVER=1 "$0" "$@" || status=$?
        if [ "$status" -ne 0 ]; then
            failed="$(cat "$METER_TEST_LOGS/failed" 2>/dev/null || echo 'the server for the tests')"
            echo
            echo "=== scripts/test.sh: FAILED in $failed (exit $status). Its last lines:"
            [ -f "$METER_TEST_LOGS/failed.log" ] && tail -n 60 "$METER_TEST_LOGS/failed.log"
            echo "=== scripts/test.sh: FAILED in $failed (exit $status)"
        fi
    fi
    rm -rf "$METER_TEST_LOGS"
    exit "$status"
fi

# Runs one step, its output shown and kept; a failure is recorded for the summary above.
step() { # name command...
    local name=$1 code=0
    shift
    "$@" 2>&1 | tee "$METER_TEST_LOGS/step.log" || code=${PIPESTATUS[0]}
    if [ "$code" -ne 0 ]; then
        echo "$name" >"$METER_TEST_LOGS/failed"
        # For the suites, the failing tests' own lines first, then the end of the step.
        { grep -a -E -A4 'FAIL!|\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|Subprocess aborted' \
            "$METER_TEST_LOGS/step.log" | tail -n 40 || true; echo '...'
            tail -n 20 "$METER_TEST_LOGS/step.log"; } >"$METER_TEST_LOGS/failed.log"
        exit "$code"
    fi
}

step "the build" cmake --preset dev
step "the build" cmake --build --preset dev
step "the suites (ctest --preset dev)" ctest --preset dev
grep -h QINFO build/Testing/Temporary/LastTest.log || true # the reliability tests' figures

# The Windows build, cross-built here (Qt and the libraries once, into a cache outside the clone),
# its suites run under Wine, the real program driven with real keys, and the installer checked.
step "the Windows build and its tests (scripts/test-windows.sh)" scripts/test-windows.sh

# The Debian package: built, checked by lintian and the desktop and AppStream validators,
# installed, and both programs run from /usr/bin.
step "the package (scripts/test-package.sh)" scripts/test-package.sh

# The same suite built with AddressSanitizer and UBSan, then a short bounded run of each fuzzer.
step "the sanitizer build (scripts/test-sanitizers.sh)" scripts/test-sanitizers.sh
step "the fuzz runs (scripts/fuzz.sh)" scripts/fuzz.sh
