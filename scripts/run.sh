#!/usr/bin/env bash
# The README's run command: installs what is missing, builds, prepares a small demo table at the
# fixed path when there is none, and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."

table=/mnt/f/mervak/mervak/test.db

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

# A demo readings table made with meter-table, with a first reading for a few users. An existing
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
    local draft="$folder/.test.db.draft.$$"
    rm -f "$draft"
    if ! scripts/demo-table.sh "$draft" >/dev/null; then
        rm -f "$draft"
        return 1
    fi
    chmod 0644 "$draft"
    mv -n "$draft" "$table" || true
    if [ -e "$draft" ]; then
        rm -f "$draft"
        echo "A table appeared at $table meanwhile; it is left as it is."
    else
        echo "Prepared a demo table at $table (users 1001 to 1005)."
    fi
}

scripts/install-deps.sh fonts-noto-cjk
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target meter-entry meter-table
prepare_demo_table "$table"
exec build/app/meter-entry
