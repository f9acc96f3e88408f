#!/usr/bin/env bash
# Times start-up: from launch until the main window has painted, beside an empty Qt window of the
# same size, over several runs each. Uses the display in DISPLAY, or Qt's offscreen platform when
# there is none. Usage: scripts/bench-startup.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-20}

scripts/install-deps.sh run
cmake --preset dev >/dev/null
cmake --build --preset dev --target bench_startup_window bench_startup_bare

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi
echo "Platform: ${QT_QPA_PLATFORM:-the desktop}; $runs runs each, after one warm-up run."

# Prints min, median and mean wall time in milliseconds of a program's runs.
time_runs() {
    local program=$1 times=() start end
    "$program" # warm-up: the libraries and fonts are in the page cache after it
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        "$program"
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk -v name="$(basename "$program")" '
        { t[NR] = $1; sum += $1 }
        END {
            median = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
            printf "%-22s min %6.1f ms   median %6.1f ms   mean %6.1f ms\n",
                name, t[1] / 1000, median / 1000, sum / NR / 1000
        }'
}

time_runs build/bench/bench_startup_bare
time_runs build/bench/bench_startup_window
