#!/usr/bin/env bash
# Several desks: installs what is missing, builds optimised, and on a PostgreSQL server times one
# recording at 1 thousand, 1 million and 10 million rows (tables generated once on the server),
# then lets 8 desks (processes) record at once for 60 s against each engine: the SQLite file
# both on the disk (build-release/bench-data) and on tmpfs (/dev/shm), since a recording waits
# for its syncs; each run first prints where it stores and what one sync costs there.
# The server is the one libpq's PG* environment names; without one, a throwaway server is
# started with pg_virtualenv for the run (its generated tables go with it).
# Extra arguments go to the desks benchmark (--desks N, --seconds S).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${PGHOST:-}${PGPORT:-}${PGSERVICE:-}${METER_BENCH_SERVER:-}" ]; then
    scripts/install-deps.sh test
    exec pg_virtualenv -t -v 15 env METER_BENCH_SERVER=1 "$0" "$@"
fi

scripts/install-deps.sh test
cmake --preset release >/dev/null
cmake --build --preset release --target recording_bench desks_bench
cd build-release
./bench/recording_bench --engine postgresql --data bench-data
./bench/desks_bench --engine sqlite --data bench-data "$@"
shm=$(mktemp -d /dev/shm/meter-desks.XXXXXX)
trap 'rm -rf "$shm"' EXIT
./bench/desks_bench --engine sqlite --data "$shm" "$@"
./bench/desks_bench --engine postgresql --data bench-data "$@"
