#!/usr/bin/env bash
# Builds the Debian package (preset "package", in build-package/), checks it as Debian does
# (lintian, the desktop entry, the AppStream metadata), installs it with apt-get and runs both
# programs from /usr/bin.
# Run by scripts/test.sh; needs root or sudo for the installation.
set -euo pipefail
cd "$(dirname "$0")/.."

rm -f build-package/meter-entry_*.deb
cmake --workflow --preset package
debs=(build-package/meter-entry_*.deb)
deb=${debs[0]}
echo "Package: $deb"

work=$(mktemp -d /tmp/meter-entry-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

# lintian at its strictest, pedantic and informational tags included: any tag fails but those that
# packaging/lintian-overrides keeps with its reason (shown as "O:"), and a hardening tag fails even
# if overridden (the package preset builds with dpkg-buildflags). lintian warns about running as
# root; the checks are the same.
lintian --pedantic -I --show-overrides --fail-on none "$deb" \
    >"$work/lintian" 2> >(grep -v 'running with root privileges' >&2)
cat "$work/lintian"
if grep -q 'hardening-' "$work/lintian"; then
    echo "lintian: the programs miss Debian's hardening flags (see packaging/debianflags.cmake)" >&2
    exit 1
fi
if grep -q '^[EWIPX]: ' "$work/lintian"; then
    echo "lintian: tags that packaging/lintian-overrides does not explain" >&2
    exit 1
fi
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work"/root/usr/share/applications/*.desktop
appstreamcli validate --no-net "$work"/root/usr/share/metainfo/*.metainfo.xml

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "Installing the package needs root: run the tests as root, or install sudo." >&2
        exit 1
    fi
    sudo=(sudo)
fi
was_installed=no
dpkg-query -W -f='${Status}' meter-entry 2>/dev/null | grep -q 'install ok installed' && was_installed=yes
install_package() {
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=300 \
        --reinstall "./$deb" >/dev/null
}
if ! install_package; then
    "${sudo[@]}" apt-get update -qq
    install_package
fi

# The package's version less its Debian revision: the one the programs were built with.
version=$(dpkg-deb -f "$deb" Version)
version=${version%-*}
export QT_QPA_PLATFORM=offscreen
for program in meter-table meter-entry; do
    said=$("/usr/bin/$program" --version)
    if [ "$said" != "$program $version" ]; then
        echo "/usr/bin/$program --version said '$said', not '$program $version'" >&2
        exit 1
    fi
    echo "$said"
done
# The installed programs find their catalogues in /usr/share/meter-entry/translations.
for program in meter-table meter-entry; do
    if ! LC_ALL= LANGUAGE= LANG=zh_CN.UTF-8 "/usr/bin/$program" --help | grep -q '^用法：'; then
        echo "/usr/bin/$program --help is not in Chinese under LANG=zh_CN.UTF-8" >&2
        exit 1
    fi
done
# The installed tool reaches SQLite through the packaged Qt driver.
/usr/bin/meter-table init --table "$work/test.db" >/dev/null
/usr/bin/meter-table add-user --table "$work/test.db" 1001 1200 >/dev/null
/usr/bin/meter-table check --table "$work/test.db" >/dev/null

if [ "$was_installed" = no ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y -qq -o DPkg::Lock::Timeout=300 meter-entry >/dev/null
fi
echo "The package builds, passes lintian --pedantic, AppStream and desktop-file checks, and installs."
