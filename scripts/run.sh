#!/usr/bin/env bash
# The README's run command: installs what is missing, builds, prepares a small demo table at the
# fixed path when there is none, and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."

table=/mnt/f/mervak/mervak/test.db

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

# A demo readings table from the shipped schema, with a first reading for a few users. An existing
# file at the path is never touched: the table is built aside and moved in only if the path is
# still free.
prepare_demo_table() {
    local table=$1 folder
    folder=$(dirname "$table")
    if [ -e "$table" ] || [ -L "$table" ]; then
        return
    fi
    # The program writes the table and its journal beside it, so a new folder is made the user's.
    if [ ! -d "$folder" ]; then
        mkdir -p "$folder" 2>/dev/null ||
            "${sudo[@]}" install -d -o "$(id -u)" -g "$(id -g)" "$folder"
    fi
    if [ ! -w "$folder" ]; then
        echo "No demo table: $folder is not writable for you." >&2
        return
    fi
    local draft
    draft=$(mktemp "$folder/.test.db.XXXXXX")
    if ! { sqlite3 "$draft" < store/schema.sql && sqlite3 "$draft" "
        INSERT INTO readings (ID, ReadNum, UseNum, Dat1, Dat2) VALUES
            ('1001', 1200, 0, '2004-03-01', '2004-03-01'),
            ('1002', 3500, 0, '2004-03-01', '2004-03-01'),
            ('1003',  860, 0, '2004-03-02', '2004-03-02');"; }; then
        rm -f "$draft"
        return 1
    fi
    chmod 0644 "$draft"
    mv -n "$draft" "$table" || true
    if [ -e "$draft" ]; then
        rm -f "$draft"
        echo "A table appeared at $table meanwhile; it is left as it is."
    else
        echo "Prepared a demo table at $table (users 1001, 1002 and 1003)."
    fi
}

scripts/install-deps.sh fonts-noto-cjk
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target meter-entry
prepare_demo_table "$table"
exec build/app/meter-entry
