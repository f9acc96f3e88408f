#!/usr/bin/env bash
# The README's run command: installs what building and running the window need (the test bench is
# the test command's), builds the two programs, prepares a small demo table at the fixed path when
# there is none, and starts the window. Through sudo, root installs and makes the folder, and the
# rest runs as the user who called sudo, so that the table and the build are theirs.
set -euo pipefail
cd "$(dirname "$0")/.."

table=/mnt/f/mervak/mervak/test.db
folder=$(dirname "$table")

sudo=()
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null; then
    sudo=(sudo)
fi
can_be_root() { [ "$(id -u)" -eq 0 ] || [ ${#sudo[@]} -gt 0 ]; }

# Whether a file can be made in the folder; if not, says in one sentence what to do.
writable_or_say() {
    local folder=$1 probe error
    probe="$folder/.write-test.$$"
    if error=$( { : >"$probe"; } 2>&1); then
        rm -f "$probe"
        return 0
    fi
    if [[ $error == *"Read-only file system"* ]]; then
        echo "No demo table: $folder is on a read-only file system; mount the shared drive read-write at /mnt/f (a network share with your user as its owner, e.g. the uid= option of cifs) and run scripts/run.sh again." >&2
    else
        echo "No demo table: $folder is not writable for you; ask an administrator to give it to you (sudo chown $(id -un) $folder), since the program writes its journal beside the table, and run scripts/run.sh again." >&2
    fi
    return 1
}

# A demo readings table made with meter-table, with a first reading for a few users. An existing
# file at the path is never touched: the table is built aside and moved in only if the path is
# still free. Without a table the window still starts; each recording then says why it failed.
prepare_demo_table() {
    local table=$1 folder
    folder=$(dirname "$table")
    if [ -e "$table" ] || [ -L "$table" ]; then
        return
    fi
    # The program writes the table and its journal beside it, so a new folder is made the user's.
    if [ ! -d "$folder" ] && ! mkdir -p "$folder" 2>/dev/null; then
        if ! can_be_root; then
            echo "No demo table: creating $folder needs root, and you are not root and have no sudo; ask an administrator to run 'install -d -o $(id -un) $folder' (or to mount the shared drive at /mnt/f), then run scripts/run.sh again." >&2
            return
        fi
        if ! "${sudo[@]}" install -d -o "$(id -u)" -g "$(id -g)" "$folder" 2>/dev/null; then
            local parent=$folder
            while [ ! -d "$parent" ]; do parent=$(dirname "$parent"); done
            writable_or_say "$parent" &&
                echo "No demo table: $folder could not be created; create it, writable for you, and run scripts/run.sh again." >&2
            return 0
        fi
    fi
    writable_or_say "$folder" || return 0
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

# Whom to give the folder to, when root runs this without sudo: the owner of this source tree, or
# the only ordinary user there is.
operator_name() {
    local owner users
    owner=$(stat -c %U .)
    if [ "$owner" != root ]; then
        echo "$owner"
        return
    fi
    users=$(getent passwd | awk -F: '$3 >= 1000 && $3 < 60000 { print $1 }')
    if [ -n "$users" ] && [ "$(wc -l <<<"$users")" -eq 1 ]; then
        echo "$users"
    else
        echo OPERATOR # a placeholder for the clerk's account name
    fi
}

scripts/install-deps.sh run

if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    if ! runuser -u "$SUDO_USER" -- test -w . 2>/dev/null; then
        echo "This source tree is not writable for $SUDO_USER, who called sudo: clone it into their home, or give it to them (chown -R $SUDO_USER .), and run scripts/run.sh again." >&2
        exit 1
    fi
    # When this fails (a read-only share), the run as the user says what to do.
    if [ ! -e "$folder" ] && [ ! -e "$table" ]; then
        install -d -o "$SUDO_USER" -g "$(id -g "$SUDO_USER")" "$folder" 2>/dev/null || true
    fi
    exec runuser -u "$SUDO_USER" -- scripts/run.sh "$@"
fi

if [ -e build ] && [ ! -w build ]; then
    echo "build/ is not writable for you (made by an earlier run as root?): give it to yourself (sudo chown -R $(id -un) build) and run scripts/run.sh again." >&2
    exit 1
fi
cmake --preset dev >/dev/null
cmake --build --preset dev --target meter-entry meter-table
if [ "$(id -u)" -ne 0 ]; then
    prepare_demo_table "$table"
elif [ ! -e "$table" ]; then
    who=$(operator_name)
    group=$(id -gn "$who" 2>/dev/null || echo "$who")
    echo "No demo table: as root, without sudo, it would belong to root, and the clerk who records could not write it. Give the folder to the clerk (install -d -o $who -g $group $folder) and run scripts/run.sh as $who, or run 'sudo scripts/run.sh' from the clerk's account." >&2
fi
exec build/app/meter-entry
