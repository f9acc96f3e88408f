#!/usr/bin/env bash
# Installs the Debian packages that a task needs, when any is missing.
#   scripts/install-deps.sh SET [PACKAGE...]   the set, and the extra packages named
#   scripts/install-deps.sh --list SET         prints the set, one package a line
# SET is one of:
#   run      building the two programs and running the window (scripts/run.sh)
#   package  that, and building the Debian package (README, Installing)
#   test     that, and what the test command and the benchmarks use
#   windows  what the Windows cross build, its packages and its tests under Wine need beside
#            the test set (scripts/build-windows.sh, scripts/test-windows.sh)
# Without a SET name, the arguments are extra packages beside the test set.
# Runs apt-get as root or through sudo, without recommended packages. No service starts while it
# installs, and a server that it newly installs (PostgreSQL, for whom the tests start throwaway
# servers of their own) is left disabled at boot.
set -euo pipefail

run_set=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libqt6sql6-sqlite libsqlite3-dev
    libpq-dev libcsv-dev pxlib-dev
    qt6-l10n-tools          # lrelease, for the programs' translations
    qt6-translations-l10n   # Qt's own texts in the operator's language
    fonts-noto-cjk          # the window's Chinese texts
)
package_set=(dpkg-dev file)
test_set=(
    libqt6sql6-psql postgresql-15 postgresql-common
    sqlite3 lintian desktop-file-utils appstream clang-format
    locales                 # the test that makes a GB18030 locale with localedef
)

windows_set=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
    nsis zip unzip
    wine wine64 xvfb xdotool x11-utils imagemagick
)

set_packages() {
    case $1 in
    run) printf '%s\n' "${run_set[@]}" ;;
    package) printf '%s\n' "${run_set[@]}" "${package_set[@]}" ;;
    test) printf '%s\n' "${run_set[@]}" "${package_set[@]}" "${test_set[@]}" ;;
    windows) printf '%s\n' "${run_set[@]}" "${package_set[@]}" "${test_set[@]}" "${windows_set[@]}" ;;
    *) return 1 ;;
    esac
}

if [ "${1:-}" = --list ]; then
    set_packages "${2:-}" || { echo "usage: $0 --list run|package|test|windows" >&2; exit 2; }
    exit 0
fi
packages=()
if set_packages "${1:-}" >/dev/null; then
    mapfile -t packages < <(set_packages "$1")
    shift
else
    mapfile -t packages < <(set_packages test)
fi
packages+=("$@")

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "Missing Debian packages: ${missing[*]}; you are not root and have no sudo, so ask an administrator to run 'apt-get install --no-install-recommends ${missing[*]}', then run this again." >&2
        exit 1
    fi
    sudo=(sudo)
fi

# No service starts during the installation: Debian's maintainer scripts ask policy-rc.d first.
# One the administrator keeps is left as it is.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# meter-entry scripts/install-deps.sh, while it installs: no service starts.\nexit 101\n' |
        "${sudo[@]}" tee "$policy" >/dev/null
    "${sudo[@]}" chmod 755 "$policy"
    trap '"${sudo[@]}" rm -f "$policy"' EXIT
fi
server_was_installed=no
installed postgresql-common && server_was_installed=yes

apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900)
echo "Installing: ${missing[*]}"
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"

# The tests start throwaway servers of their own (pg_virtualenv); the machine's own server,
# installed by this run, is left off at boot and not running.
if [ "$server_was_installed" = no ] && installed postgresql-common; then
    "${sudo[@]}" deb-systemd-helper disable postgresql.service
    "${sudo[@]}" update-rc.d postgresql disable >/dev/null 2>&1
    [ -d /run/systemd/system ] && "${sudo[@]}" systemctl disable --now --quiet postgresql.service
    while read -r version cluster _ status _; do
        [ "$status" = online ] && "${sudo[@]}" pg_ctlcluster "$version" "$cluster" stop
    done < <(pg_lsclusters -h)
    echo "PostgreSQL's own server is installed for the tests' throwaway servers; it is left stopped and disabled at boot."
fi
