#!/usr/bin/env bash
# Prepares a demo readings table at PATH with meter-table: the shipped schema and a first
# reading for users 1001 to 1005. An existing file at PATH is left as it is.
# Usage: scripts/demo-table.sh PATH   (meter-table from build/, or from $METER_TABLE)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 1 ]; then
    echo "usage: $0 PATH" >&2
    exit 2
fi
table=$1
meter_table=${METER_TABLE:-build/tool/meter-table}
if [ ! -x "$meter_table" ]; then
    echo "$meter_table not found: build first (cmake --preset dev && cmake --build --preset dev)" >&2
    exit 1
fi
if [ -e "$table" ]; then
    echo "keeping the existing table $table"
    exit 0
fi

mkdir -p "$(dirname "$table")"
"$meter_table" init --table "$table"
reading=1200
for user in 1001 1002 1003 1004 1005; do
    "$meter_table" add-user --table "$table" "$user" "$reading" 2004-04-01
    reading=$((reading + 350))
done
"$meter_table" check --table "$table" >/dev/null
