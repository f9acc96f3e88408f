#!/usr/bin/env bash
# meter-table's export and import beside the tools a site would use instead, on the same rows:
# on the SQLite file the sqlite3 shell (`-csv` export, `.import --csv`), on a PostgreSQL server
# `psql \copy`. Each is run RUNS times (default 3); the medians of wall time and of the client's
# CPU time (user + system) are printed, with meter-table's peak memory and the ratio of its wall
# time to the peer's. The server part runs where libpq's PG* environment reaches a server, and
# otherwise under a throwaway one from pg_virtualenv (package postgresql-common) when there is
# one; METER_BENCH_SERVER=0 leaves it out. Needs a built meter-table, sqlite3 and psql; works
# in a temporary folder under /tmp and removes it.
# Usage: bench/meter-table.sh [ROWS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."

rows=${1:-1000000}
runs=${2:-3}
meter_table=$(realpath "${METER_TABLE:-build/tool/meter-table}")
server=${METER_BENCH_SERVER:-1}

if [ "$server" = 1 ] && ! psql -X -q -c 'SELECT 1' >/dev/null 2>&1; then
    if [ -z "${METER_BENCH_IN_VIRTUALENV:-}" ] && command -v pg_virtualenv >/dev/null; then
        exec pg_virtualenv -t env METER_BENCH_IN_VIRTUALENV=1 "$0" "$@"
    fi
    echo "no PostgreSQL server reachable: the server part is left out" >&2
    server=0
fi

work=$(mktemp -d /tmp/meter-table-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Runs a command RUNS times after PREPARE; prints "wall cpu peakMiB", each the median.
# Usage: measure PREPARE COMMAND...
measure() {
    local prepare=$1
    shift
    local i
    : >"$work/samples"
    for ((i = 0; i < runs; i++)); do
        eval "$prepare"
        /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
            { cat "$work/err" "$work/time" >&2; exit 1; }
        tail -n 1 "$work/time" >>"$work/samples"
    done
    awk '{ wall[NR] = $1; cpu[NR] = $2 + $3; mem[NR] = $4 / 1024 }
         function median(a, n,   i, j, t) {
             for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
             return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
         }
         END { printf "%.2f %.2f %.1f\n", median(wall, NR), median(cpu, NR), median(mem, NR) }' \
        "$work/samples"
}

# One line of the table: what, meter-table's figures, the peer's name and figures.
report() {
    local what=$1 ours=$2 peer=$3 theirs=$4
    read -r wall cpu mem <<<"$ours"
    read -r pwall pcpu _ <<<"$theirs"
    printf '%-14s %7.2f s %7.2f s %7.1f MiB   %-22s %7.2f s %7.2f s   %5.2f×\n' \
        "$what" "$wall" "$cpu" "$mem" "$peer" "$pwall" "$pcpu" \
        "$(awk -v a="$wall" -v b="$pwall" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
}

"$meter_table" init --table "$work/source.db" >/dev/null
sqlite3 "$work/source.db" <<SQL
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
INSERT INTO readings (ID, ReadNum, UseNum, Dat1, Dat2)
SELECT 'user' || (i % 50000), i / 50000, 17, date('2004-01-01', '+' || (i % 3650) || ' days'),
       date('2004-01-01', '+' || (i % 3650) || ' days') FROM n;
SQL
"$meter_table" export --table "$work/source.db" "$work/readings.csv"

echo "$rows rows (table $(du -m "$work/source.db" | cut -f1) MiB, CSV $(du -m "$work/readings.csv" | cut -f1) MiB)," \
    "median of $runs runs; load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '%-14s %9s %9s %11s   %-22s %9s %9s   %6s\n' "" "wall" "cpu" "peak" "peer" "wall" "cpu" \
    "ratio"

ours=$(measure : "$meter_table" export --table "$work/source.db" "$work/out.csv")
theirs=$(measure : sh -c "sqlite3 -csv -header '$work/source.db' \
    'SELECT ID, ReadNum, UseNum, Dat1, Dat2 FROM readings ORDER BY rowid' >'$work/peer.csv'")
report "file export" "$ours" "sqlite3 -csv" "$theirs"

fresh_file='rm -f "$work/target.db"; "$meter_table" init --table "$work/target.db" >/dev/null'
ours=$(measure "$fresh_file" "$meter_table" import --table "$work/target.db" "$work/readings.csv")
theirs=$(measure "$fresh_file" sqlite3 "$work/target.db" \
    ".import --csv --skip 1 '$work/readings.csv' readings")
report "file import" "$ours" "sqlite3 .import --csv" "$theirs"

if [ "$server" = 1 ]; then
    conninfo="dbname=${PGDATABASE:-$(psql -X -qAt -c 'SELECT current_database()')}"
    psql -X -q -c 'DROP TABLE IF EXISTS readings' 2>/dev/null
    "$meter_table" init --server "$conninfo" >/dev/null
    load="\\copy readings (ID, ReadNum, UseNum, Dat1, Dat2) FROM '$work/readings.csv' WITH (FORMAT csv, HEADER)"
    psql -X -q -c "$load"
    psql -X -q -c 'VACUUM ANALYZE readings'

    ours=$(measure : "$meter_table" export --server "$conninfo" "$work/out.csv")
    theirs=$(measure : psql -X -q -c "\\copy (SELECT ID, ReadNum, UseNum, Dat1, Dat2 FROM readings \
ORDER BY RowKey) TO '$work/peer.csv' WITH (FORMAT csv, HEADER)")
    report "server export" "$ours" "psql \\copy TO" "$theirs"

    empty='psql -X -q -c "TRUNCATE readings RESTART IDENTITY" >/dev/null'
    ours=$(measure "$empty" "$meter_table" import --server "$conninfo" "$work/readings.csv")
    theirs=$(measure "$empty" psql -X -q -c "$load")
    report "server import" "$ours" "psql \\copy FROM" "$theirs"
fi
