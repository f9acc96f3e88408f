#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer into build-fuzz/ and runs them.
#   scripts/fuzz.sh           each target for 20 seconds, through CTest (part of scripts/test.sh)
#   scripts/fuzz.sh SECONDS   each target for SECONDS, keeping what it finds in its corpus
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test clang libclang-rt-14-dev
cmake --preset fuzz
cmake --build --preset fuzz -j2

if [ $# -eq 0 ]; then
    # The fuzzers' running output goes to a log; the figures and the verdict are shown.
    status=0
    ctest --preset fuzz >build-fuzz/fuzz-tests.log 2>&1 || status=$?
    grep -E 'Test +#|stat::number_of_executed_units|tests passed' build-fuzz/fuzz-tests.log
    [ "$status" -eq 0 ] || { tail -n 80 build-fuzz/fuzz-tests.log; echo "see build-fuzz/fuzz-tests.log"; }
    exit "$status"
fi
# The same settings as the test preset "fuzz".
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen LC_ALL=C
cd build-fuzz
seeds=../tests/reliability/seeds
for target in fuzz_toint32 fuzz_recording; do
    dictionary=()
    [ -f "$seeds/$target.dict" ] && dictionary=(-dict="$seeds/$target.dict")
    "tests/reliability/$target" "tests/reliability/corpus/$target" "$seeds/$target" \
        "${dictionary[@]}" -max_total_time="$1" -print_final_stats=1
done
