#!/usr/bin/env bash
# Times start-up: from launch until the main window has painted, beside an empty Qt window of the
# same size, and beside a window of that size that draws only the texts the main window shows at
# start, in its font (what drawing those texts costs at all). The three run in turn, after a
# warm-up run of each, so that a change in the machine's load falls on all alike; each turn gives
# the ratios, and the medians are printed beside the target. Figures: wall and CPU time (user +
# system, to the millisecond), and the instructions one run of each takes (callgrind), which the
# load of a shared machine does not move. Uses the display in DISPLAY, or Qt's offscreen platform
# when there is none.
# Usage: scripts/bench-startup.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-20}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/bench-startup.sh [runs], runs a whole number from 1" >&2
    exit 2
fi
target=1.30 # start-up may cost at most this many times the empty window

scripts/install-deps.sh run valgrind
cmake --preset release >/dev/null
cmake --build --preset release --target bench_startup_window bench_startup_bare \
    bench_startup_captions
bare=build-release/bench/bench_startup_bare
captions=build-release/bench/bench_startup_captions
window=build-release/bench/bench_startup_window

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi
echo "Platform: ${QT_QPA_PLATFORM:-the display ${DISPLAY:-$WAYLAND_DISPLAY}};" \
    "$runs runs each, in turn, after one warm-up run;" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores."

# One run of a program: prints "wall user system" in seconds, to the millisecond (bash's time).
# A run that fails ends the benchmark: its time is not a start-up's.
time_run() {
    local TIMEFORMAT='%3R %3U %3S' times
    times=$({ time "$1" >/dev/null 2>&1; } 2>&1) || {
        echo "bench-startup: $1 failed" >&2
        return 1
    }
    echo "$times"
}

time_run "$bare" >/dev/null # warm-up: the libraries and fonts are in the page cache after it
time_run "$captions" >/dev/null
time_run "$window" >/dev/null
samples=$(mktemp)
trap 'rm -f "$samples"' EXIT
for ((i = 0; i < runs; i++)); do
    bare_times=$(time_run "$bare")
    captions_times=$(time_run "$captions")
    window_times=$(time_run "$window")
    echo "$bare_times $window_times $captions_times" >>"$samples"
done

awk -v target="$target" '
    function median(a, n,   i, j, t) {
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    function verdict(ratio) { return ratio <= target + 0 ? "met" : "not met" }
    {
        bw[NR] = $1 * 1000; bc[NR] = ($2 + $3) * 1000
        ww[NR] = $4 * 1000; wc[NR] = ($5 + $6) * 1000
        cw[NR] = $7 * 1000; cc[NR] = ($8 + $9) * 1000
        # A run under a millisecond of CPU would make its pair ratio infinite: it counts as 1 ms.
        rw[NR] = ww[NR] / (bw[NR] > 1 ? bw[NR] : 1); rc[NR] = wc[NR] / (bc[NR] > 1 ? bc[NR] : 1)
        fc[NR] = cc[NR] / (bc[NR] > 1 ? bc[NR] : 1); sc[NR] = wc[NR] / (cc[NR] > 1 ? cc[NR] : 1)
    }
    END {
        printf "%-14s wall median %6.1f ms   CPU median %6.1f ms\n", "empty window", median(bw, NR), median(bc, NR)
        printf "%-14s wall median %6.1f ms   CPU median %6.1f ms\n", "texts only", median(cw, NR), median(cc, NR)
        printf "%-14s wall median %6.1f ms   CPU median %6.1f ms\n", "start-up", median(ww, NR), median(wc, NR)
        cpu = median(rc, NR)
        printf "start-up / empty window, median of %d pairs: wall %.2f×, CPU %.2f× (target CPU ≤ %.2f×: %s)\n",
            NR, median(rw, NR), cpu, target, verdict(cpu)
        printf "texts only / empty window: CPU %.2f×; start-up / texts only: CPU %.2f×\n", median(fc, NR), median(sc, NR)
    }' "$samples"

# Instructions of one run. The child that Qt forks to start a session bus, where none runs (as
# under a bare Xvfb), would print a second count: it is kept silent.
instructions() {
    valgrind --tool=callgrind --child-silent-after-fork=yes --callgrind-out-file=/dev/null "$1" 2>&1 |
        awk '/Collected/ { print $NF }'
}
bare_ir=$(instructions "$bare")
captions_ir=$(instructions "$captions")
window_ir=$(instructions "$window")
awk -v b="$bare_ir" -v c="$captions_ir" -v w="$window_ir" -v target="$target" 'BEGIN {
    printf "instructions (callgrind): empty window %.1f M, start-up %.1f M, %.2f× (target ≤ %.2f×: %s)\n",
        b / 1e6, w / 1e6, w / b, target, w / b <= target + 0 ? "met" : "not met"
    printf "instructions (callgrind): texts only %.1f M, %.2f× the empty window; start-up / texts only %.2f×\n",
        c / 1e6, c / b, w / c }'
