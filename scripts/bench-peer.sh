#!/usr/bin/env bash
# Times a recording in the real window beside DB Browser for SQLite's Ctrl+S (Write Changes) on
# a copy of the same generated table, both on one virtual display (Xvfb) and driven by real key
# presses (xdotool), in turn, so that the machine's load falls on both alike. Per recording:
#   meter-entry  the reading typed into the reading box (not counted), then Enter until idle
#   DB Browser   New Record in Browse Data (not counted), then Ctrl+S until idle
# counting the processor time of all the program's threads (the kernel's per-thread run time, in
# nanoseconds), from the key press until the program has used none for 60 ms. Prints the medians
# and their ratio beside the target: meter-entry's recording at most DB Browser's Ctrl+S.
# Tables come from build-release/bench-data (scripts/bench.sh makes them; made here if missing).
# Usage: scripts/bench-peer.sh [--sizes 1000,1000000,10000000] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/xwindows.sh
. scripts/xwindows.sh

sizes=1000,1000000,10000000
runs=21
while [ $# -gt 0 ]; do
    case $1 in
    --sizes) sizes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: scripts/bench-peer.sh [--sizes 1000,1000000,10000000] [--runs N]" >&2; exit 2 ;;
    esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "bench-peer: --runs takes a whole number from 1" >&2; exit 2; }

scripts/install-deps.sh run python3 sqlite3 sqlitebrowser xvfb xdotool
cmake --preset release >/dev/null
cmake --build --preset release --target bench_peer_window recording_bench >/dev/null
window=$PWD/build-release/bench/bench_peer_window
data=$PWD/build-release/bench-data

scratch=$(mktemp -d)
pids=()
xvfb_pid=
cleanup() {
    for pid in "${pids[@]}" $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# A display of our own, wide enough for both windows side by side.
start_display "$scratch" 2600x1100x24 || { echo "bench-peer: Xvfb did not start" >&2; exit 1; }
# Both programs start as on a fresh desk: no settings, no window state kept from a run before.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

echo "Display $DISPLAY (Xvfb); $runs recordings each, in turn; load average" \
    "$(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores;" \
    "DB Browser for SQLite $(dpkg-query -W -f='${Version}' sqlitebrowser)."

# Processor time of all the threads of a process, in nanoseconds. A thread may end while it is
# read.
cpu_ns() {
    { cat /proc/"$1"/task/*/schedstat 2>/dev/null || true; } | awk '{ s += $1 } END { printf "%d\n", s }'
}

# Waits until the process has used no processor time for 60 ms (at most 10 s), after giving the
# key press 20 ms to arrive.
settle() {
    local pid=$1 last now quiet=0 polls=0
    sleep 0.02
    last=$(cpu_ns "$pid")
    while [ $quiet -lt 3 ] && [ $polls -lt 500 ]; do
        sleep 0.02
        now=$(cpu_ns "$pid")
        if [ "$now" = "$last" ]; then quiet=$((quiet + 1)); else quiet=0; fi
        last=$now
        polls=$((polls + 1))
    done
}

# Processor time from the given keys to idle, in nanoseconds.
timed_keys() {
    local pid=$1 window=$2 before
    shift 2
    settle "$pid"
    before=$(cpu_ns "$pid")
    xdotool windowfocus --sync "$window" key "$@"
    settle "$pid"
    echo $(($(cpu_ns "$pid") - before))
}

# DB Browser's New Record, on its Browse Data toolbar, where a window of 1270 by 1000 shows it.
new_record() {
    xdotool windowraise "$peer_window" windowfocus --sync "$peer_window" mousemove 402 117 click 1
    settle "$peer"
}

window_of() { find_window 120 --pid "$1" --name "$2"; }
rows_of() { sqlite3 "$1" 'SELECT count(*) FROM readings'; }

results=$scratch/results
for size in ${sizes//,/ }; do
    table=$data/readings-$size.db
    if [ ! -f "$table" ]; then
        (cd build-release && ./bench/recording_bench --data bench-data --sizes "$size" --runs 1 >/dev/null)
    fi
    cp "$table" "$scratch/ours.db"
    cp "$table" "$scratch/peer.db"
    # A user whose next reading can't be refused: above every stored one.
    reading=$(sqlite3 "$scratch/ours.db" "SELECT max(ReadNum) FROM readings WHERE ID = 'U7'")
    reading=$((reading + 1))
    [ "$reading" -lt 2000000000 ] || { echo "bench-peer: U7's readings are near the top of the range" >&2; exit 1; }

    "$window" "$scratch/ours.db" U7 >"$scratch/ours.log" 2>&1 &
    ours=$!
    pids+=("$ours")
    sqlitebrowser -t readings "$scratch/peer.db" >"$scratch/peer.log" 2>&1 &
    peer=$!
    pids+=("$peer")
    ours_window=$(window_of "$ours" .)
    peer_window=$(window_of "$peer" '^DB Browser for SQLite')
    xdotool windowmove --sync "$ours_window" 1300 0
    # Wide enough that Browse Data's New Record button is on its toolbar, not behind ».
    xdotool windowsize --sync "$peer_window" 1270 1000
    xdotool windowmove --sync "$peer_window" 0 0
    settle "$peer"
    # While DB Browser still counts the table's rows, New Record asks whether to stop that: yes.
    # Warm-ups, not counted: New Record and Ctrl+S until a row is stored, and one recording.
    peer_rows=$(rows_of "$scratch/peer.db")
    for ((attempt = 0; attempt < 10; attempt++)); do
        new_record
        timed_keys "$peer" "$peer_window" ctrl+s >/dev/null
        [ "$(rows_of "$scratch/peer.db")" -eq "$peer_rows" ] || break
        # Without a window manager, Qt takes a window for active again (and its shortcuts
        # work) only once the focus comes back to it from another window.
        xdotool key --clearmodifiers alt+y windowfocus --sync "$ours_window" \
            windowfocus --sync "$peer_window"
        settle "$peer"
    done
    peer_rows=$(rows_of "$scratch/peer.db")
    xdotool windowfocus --sync "$ours_window" key ctrl+a type "$reading"
    timed_keys "$ours" "$ours_window" Return >/dev/null
    ours_rows=$(rows_of "$scratch/ours.db")

    : >"$results"
    for ((run = 0; run < runs; run++)); do
        reading=$((reading + 1))
        xdotool windowfocus --sync "$ours_window" key ctrl+a type "$reading"
        ours_ns=$(timed_keys "$ours" "$ours_window" Return)
        new_record
        peer_ns=$(timed_keys "$peer" "$peer_window" ctrl+s)
        echo "$ours_ns $peer_ns" >>"$results"
    done
    # Each side stored exactly one row per run, or its figures are not a recording's.
    if [ "$(rows_of "$scratch/ours.db")" -ne $((ours_rows + runs)) ]; then
        echo "bench-peer: meter-entry did not store one row per run at $size rows" >&2
        exit 1
    fi
    if [ "$(rows_of "$scratch/peer.db")" -ne $((peer_rows + runs)) ]; then
        echo "bench-peer: DB Browser did not store one row per Ctrl+S at $size rows (its New Record button was not where it was looked for?)" >&2
        exit 1
    fi
    kill "$ours" "$peer" 2>/dev/null || true
    wait "$ours" "$peer" 2>/dev/null || true
    awk -v size="$size" '
        function median(a, n,   i, j, t) {
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        { ours[NR] = $1 / 1e6; peer[NR] = $2 / 1e6 }
        END {
            o = median(ours, NR); p = median(peer, NR)
            printf "%10d rows: meter-entry Enter %6.2f ms, DB Browser Ctrl+S %6.2f ms (CPU, medians of %d): %.2fx (at most 1: %s)\n",
                size, o, p, NR, o / p, o <= p ? "met" : "not met"
        }' "$results"
    rm -f "$scratch/ours.db"* "$scratch/peer.db"*
done
