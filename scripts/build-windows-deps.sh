#!/usr/bin/env bash
# Builds what the Windows programs are built against, for x86_64-w64-mingw32, from Debian's own
# sources: SQLite (one DLL for Qt's driver and the programs), libcsv, pxlib and Qt's qtbase
# (Core, Gui, Widgets, Sql with the SQLite driver, Test; the windows platform plugin).
#
# The result goes to a cache folder outside the clone, named by a hash of the source versions,
# the compiler, this script and the toolchain file, and is reused from then on:
#   ${METER_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/meter-entry}/windows-<hash>
# Everything is built in a work folder beside it and installed into a staging folder that is
# moved into place only at the end, so an interrupted build never looks complete; running the
# script again continues the interrupted build where it stopped.
# Prints the cache folder's path as its last line.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
triple=x86_64-w64-mingw32

# The host's Qt tools (moc, uic, rcc) build the cross Qt, so its source must be the host's
# version. pxlib comes from trixie: bookworm's pxlib source is no longer downloadable.
packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
    cmake ninja-build dpkg-dev xz-utils tcl autoconf automake libtool intltool
    qt6-base-dev qt6-base-dev-tools libsqlite3-dev libcsv-dev
)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
        --no-install-recommends "${missing[@]}"
fi

version_of() { dpkg-query -W -f='${Version}' "$1"; }
qt_version="$(version_of qt6-base-dev)"
sqlite_version="$(version_of libsqlite3-dev)"
libcsv_version="$(version_of libcsv-dev)"
pxlib_version=0.6.9-1
pxlib_orig=pxlib_0.6.9.orig.tar.gz
pxlib_orig_sha256=ab1ac57ed55a7cf5c0f8dbe5c053088120e3adcbb1950bd36dc5d8995258fcaa
compiler_version="$($triple-g++-posix -dumpfullversion) $(version_of mingw-w64-x86-64-dev)"

key="$({
    echo "$qt_version $sqlite_version $libcsv_version $pxlib_version $compiler_version"
    cat "$0" "$toolchain"
} | sha256sum | cut -c1-16)"
cache_base="${METER_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/meter-entry}"
prefix="$cache_base/windows-$key"
if [ -f "$prefix/complete" ]; then
    echo "$prefix"
    exit 0
fi

mkdir -p "$cache_base"
exec 9>"$cache_base/windows-$key.lock"
flock 9 # one build at a time; a second caller waits and then finds the cache
if [ -f "$prefix/complete" ]; then
    echo "$prefix"
    exit 0
fi

work="$cache_base/work-$key"
stage="$work/stage" # installs go to $stage$prefix, moved to $prefix at the end
staged="$stage$prefix"
mkdir -p "$work/src"
started=$SECONDS
log() { echo "[build-windows-deps $((SECONDS - started))s] $*" >&2; }
jobs="${METER_JOBS:-$(nproc)}"

# ccache, if present, keyed on paths relative to the cache folder so a new key reuses hits.
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$cache_base"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Sources, through a deb-src list and apt state of our own (the system's lists stay as they
# are). apt-get checks each file against the signed index.
if [ ! -f "$work/src/fetched" ]; then
    log "fetching sources"
    apt="$work/apt"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts"
    cat >"$apt/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main
EOF
    aptopts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
        -o "APT::Sandbox::User=root")
    apt-get "${aptopts[@]}" update -qq
    (
        cd "$work/src"
        rm -rf ./*
        apt-get "${aptopts[@]}" source -qq "qt6-base=$qt_version" "sqlite3=$sqlite_version" \
            "libcsv=$libcsv_version"
        # trixie's pxlib: only its upstream tarball is still served; checked by hash here too.
        apt-get "${aptopts[@]}" source -qq --download-only "pxlib=$pxlib_version" 2>/dev/null || true
        echo "$pxlib_orig_sha256  $pxlib_orig" | sha256sum -c --quiet
        tar xzf "$pxlib_orig"
    ) >"$work/fetch.log" 2>&1 || {
        cat "$work/fetch.log" >&2
        exit 1
    }
    touch "$work/src/fetched"
fi
qt_src="$(echo "$work"/src/qt6-base-*/)"
sqlite_src="$(echo "$work"/src/sqlite3-*/)"
libcsv_src="$(echo "$work"/src/libcsv-*/)"
pxlib_src="$(echo "$work"/src/pxlib-*/)"

# SQLite: the amalgamation made on the host, compiled as one DLL with Debian's own options
# (those in its rules file, and what its configure line turns on: FTS4, FTS5, JSON, math).
if [ ! -f "$work/sqlite.done" ]; then
    log "SQLite"
    rm -rf "$work/sqlite" && mkdir -p "$work/sqlite"
    (
        cd "$work/sqlite"
        "$sqlite_src/configure" --enable-fts4 --enable-fts5 --enable-json --enable-math >/dev/null
        make -s sqlite3.c sqlite3.h >/dev/null
        mapfile -t debian_options < <(sed -n '/^export CFLAGS +=/,/^$/p' "$sqlite_src/debian/rules" |
            grep -o -- '-DSQLITE_[A-Za-z0-9_]*\(=[0-9]*\)\?')
        echo "${debian_options[*]}" >options.txt
        $triple-gcc-posix -O2 -fno-strict-aliasing "${debian_options[@]}" \
            -DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_MATH_FUNCTIONS \
            -shared sqlite3.c -o libsqlite3-0.dll -Wl,--out-implib,libsqlite3.dll.a
        $triple-strip --strip-unneeded libsqlite3-0.dll
        mkdir -p "$staged/deps/bin" "$staged/deps/lib/pkgconfig" "$staged/deps/include"
        cp libsqlite3-0.dll "$staged/deps/bin/"
        cp libsqlite3.dll.a "$staged/deps/lib/"
        cp sqlite3.h "$staged/deps/include/"
        version="$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' sqlite3.h)"
        cat >"$staged/deps/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$prefix/deps
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: SQLite
Description: SQL database engine
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
    ) >"$work/sqlite.log" 2>&1 || {
        tail -30 "$work/sqlite.log" >&2
        exit 1
    }
    touch "$work/sqlite.done"
fi

# libcsv: its config.sub predates mingw-w64, so autoreconf first; -no-undefined makes a DLL.
if [ ! -f "$work/libcsv.done" ]; then
    log "libcsv"
    rm -rf "$work/libcsv" && cp -a "$libcsv_src" "$work/libcsv"
    (
        cd "$work/libcsv"
        autoreconf -fi
        ./configure --host=$triple --prefix="$prefix/deps" --disable-static
        make -j"$jobs" LDFLAGS=-no-undefined
        make install DESTDIR="$stage"
    ) >"$work/libcsv.log" 2>&1 || {
        tail -30 "$work/libcsv.log" >&2
        exit 1
    }
    touch "$work/libcsv.done"
fi

# pxlib: Windows header names as mingw spells them, and no host include folder on the compile
# line. mingw has no iconv, so pxlib cannot recode: the programs recode Paradox text themselves.
if [ ! -f "$work/pxlib.done" ]; then
    log "pxlib"
    rm -rf "$work/pxlib" && cp -a "$pxlib_src" "$work/pxlib"
    (
        cd "$work/pxlib"
        sed -i 's/<Windows.h>/<windows.h>/; s/<Winbase.h>/<winbase.h>/' src/paradox.c
        sed -i 's/<BaseTsd.h>/<basetsd.h>/' include/paradox.h include/paradox.h.in
        sed -i 's#RECODE_INCLUDEDIR=-I/usr/include#RECODE_INCLUDEDIR=#; s#RECODE_LIBDIR=-L/usr$#RECODE_LIBDIR=#' configure
        ./configure --host=$triple --prefix="$prefix/deps" --disable-static --without-gsf
        make -j"$jobs" LDFLAGS=-no-undefined
        make install DESTDIR="$stage"
        # Its pkg-config file names no include folder (on Debian, /usr/include hides that).
        sed -i 's#^Cflags:.*#Cflags: -I${includedir}#' "$staged/deps/lib/pkgconfig/pxlib.pc"
    ) >"$work/pxlib.log" 2>&1 || {
        tail -30 "$work/pxlib.log" >&2
        exit 1
    }
    touch "$work/pxlib.done"
fi

# Qt's qtbase: only what the programs use. ICU is off: the programs convert GB18030/GBK through
# Windows' own converter. direct2d is off, and two #ifs of the windows platform plugin miss that.
if [ ! -f "$work/qt.done" ]; then
    log "Qt: configure"
    if [ ! -f "$work/qt-patched" ]; then
        sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
            "$qt_src/src/plugins/platforms/windows/qwindowsintegration.cpp"
        touch "$work/qt-patched"
    fi
    qt_options=(
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
        -DFEATURE_pkg_config=OFF
        -DFEATURE_dbus=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF
        -DFEATURE_network=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF
        -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON
        -DFEATURE_sql_odbc=OFF -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF
        -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF
        -DFEATURE_testlib=ON -DFEATURE_widgets=ON -DFEATURE_gui=ON -DFEATURE_accessibility=ON
        -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_direct2d1_1=OFF
        -DFEATURE_icu=OFF -DFEATURE_zstd=OFF
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
        -DFEATURE_system_jpeg=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_freetype=ON -DFEATURE_fontconfig=OFF
        -DSQLite3_INCLUDE_DIR="$staged/deps/include"
        -DSQLite3_LIBRARY="$staged/deps/lib/libsqlite3.dll.a"
    )
    export METER_WINDOWS_PREFIX="$staged"
    if [ ! -f "$work/qt-build/build.ninja" ]; then
        cmake -S "$qt_src" -B "$work/qt-build" -G Ninja --toolchain "$toolchain" \
            -DMETER_WINDOWS_PREFIX="$staged" -DCMAKE_INSTALL_PREFIX="$prefix/qt" \
            "${launcher[@]}" "${qt_options[@]}" >"$work/qt-configure.log" 2>&1 || {
            tail -40 "$work/qt-configure.log" >&2
            rm -f "$work/qt-build/build.ninja"
            exit 1
        }
    fi
    log "Qt: build"
    cmake --build "$work/qt-build" -j "$jobs" >"$work/qt-build.log" 2>&1 || {
        grep -B2 -A20 'FAILED' "$work/qt-build.log" | head -60 >&2
        exit 1
    }
    DESTDIR="$stage" cmake --install "$work/qt-build" >"$work/qt-install.log" 2>&1 || {
        tail -30 "$work/qt-install.log" >&2
        exit 1
    }
    touch "$work/qt.done"
fi

log "finishing"
# Stripped DLLs: the packages ship them, and a cache takes less room.
find "$staged" -name '*.dll' -exec $triple-strip --strip-unneeded {} +
# Nothing installed may point back into the staging folder.
{ grep -rlI --null -- "$stage" "$staged" || true; } | xargs -0 -r sed -i "s#$stage##g"
{
    echo "qt6-base $qt_version"
    echo "sqlite3 $sqlite_version ($(cat "$work/sqlite/options.txt"))"
    echo "libcsv $libcsv_version"
    echo "pxlib $pxlib_version"
    echo "compiler $compiler_version"
} >"$staged/versions.txt"
touch "$staged/complete"
mv "$staged" "$prefix"
rm -rf "$work"
log "done: $prefix"
echo "$prefix"
