#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need, when any is missing.
# Extra package names may be given as arguments. Runs apt-get as root or through sudo.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev
    libsqlite3-dev sqlite3
    libqt6sql6-psql libpq-dev postgresql-15 postgresql-common
    libcsv-dev pxlib-dev
    qt6-translations-l10n
    dpkg-dev file lintian desktop-file-utils appstream
    locales
    clang-format
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "Missing Debian packages: ${missing[*]}; you are not root and have no sudo, so ask an administrator to run 'apt-get install ${missing[*]}', then run this again." >&2
        exit 1
    fi
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
