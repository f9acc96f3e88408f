#!/usr/bin/env bash
# Time and peak memory of meter-table's export, import and check on a generated table of ROWS
# rows (default 10 million), with /usr/bin/time -v. Needs a built meter-table and the sqlite3
# CLI; works in a temporary folder under /tmp and removes it.
# Usage: bench/meter-table.sh [ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."

rows=${1:-10000000}
meter_table=${METER_TABLE:-build/tool/meter-table}
work=$(mktemp -d /tmp/meter-table-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

measure() { # label, command...
    local label=$1
    shift
    /usr/bin/time -v "$@" 2>"$work/time" >/dev/null || { cat "$work/time" >&2; exit 1; }
    printf '%-8s %8s s  peak %7s MiB\n' "$label" \
        "$(awk -F': ' '/Elapsed/ {print $2}' "$work/time")" \
        "$(awk -F': ' '/Maximum resident/ {printf "%.1f", $2 / 1024}' "$work/time")"
}

"$meter_table" init --table "$work/source.db" >/dev/null
sqlite3 "$work/source.db" <<SQL
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
INSERT INTO readings (ID, ReadNum, UseNum, Dat1, Dat2)
SELECT 'user' || (i % 50000), i / 50000, 17, date('2004-01-01', '+' || (i % 3650) || ' days'),
       date('2004-01-01', '+' || (i % 3650) || ' days') FROM n;
SQL
echo "$rows rows, table $(du -m "$work/source.db" | cut -f1) MiB"

measure export "$meter_table" export --table "$work/source.db" "$work/readings.csv"
echo "csv $(du -m "$work/readings.csv" | cut -f1) MiB"
"$meter_table" init --table "$work/target.db" >/dev/null
measure import "$meter_table" import --table "$work/target.db" "$work/readings.csv"
measure check "$meter_table" check --table "$work/target.db"
