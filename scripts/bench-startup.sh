#!/usr/bin/env bash
# Times start-up: from launch until the main window has painted, beside an empty Qt window of the
# same size, over several runs each: wall and CPU time (user + system), and the program's figure
# as a ratio of the empty window's. Where valgrind is installed, also the instructions each runs
# (callgrind), which the load of a shared machine does not move. Uses the display in DISPLAY,
# or Qt's offscreen platform when there is none. Usage: scripts/bench-startup.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-20}

scripts/install-deps.sh run
cmake --preset dev >/dev/null
cmake --build --preset dev --target bench_startup_window bench_startup_bare

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi
echo "Platform: ${QT_QPA_PLATFORM:-the desktop}; $runs runs each, after one warm-up run;" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores."

# Prints "wall cpu" medians in milliseconds of a program's runs, and a line for the person.
time_runs() {
    local program=$1 samples
    samples=$(mktemp)
    "$program" 2>/dev/null # warm-up: the libraries and fonts are in the page cache after it
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f '%e %U %S' -a -o "$samples" "$program" 2>/dev/null
    done
    awk -v name="$(basename "$program")" '
        { wall[NR] = $1 * 1000; cpu[NR] = ($2 + $3) * 1000 }
        function median(a, n,   i, j, t) {
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        END {
            w = median(wall, NR); c = median(cpu, NR)
            printf "%-22s wall median %6.1f ms   CPU median %6.1f ms\n", name, w, c > "/dev/stderr"
            printf "%.1f %.1f\n", w, c
        }' "$samples"
    rm -f "$samples"
}

bare=$(time_runs build/bench/bench_startup_bare)
window=$(time_runs build/bench/bench_startup_window)
awk -v b="$bare" -v w="$window" 'BEGIN {
    split(b, bb, " "); split(w, ww, " ")
    printf "start-up / empty window: wall %.2f×, CPU %.2f×\n", ww[1] / bb[1], ww[2] / bb[2] }'

if command -v valgrind >/dev/null; then
    instructions() {
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 |
            awk '/Collected/ { print $NF }'
    }
    bare_ir=$(instructions build/bench/bench_startup_bare)
    window_ir=$(instructions build/bench/bench_startup_window)
    awk -v b="$bare_ir" -v w="$window_ir" 'BEGIN {
        printf "instructions (callgrind): empty window %.1f M, start-up %.1f M, %.2f×\n",
            b / 1e6, w / 1e6, w / b }'
fi
