#!/usr/bin/env bash
# The Windows part of the test command. Cross-builds both programs, their suites and the two
# packages (scripts/build-windows.sh), then, under Wine inside Xvfb, with a fresh Wine prefix and
# drive F: mapped to a temporary folder (so the real F:\mervak\mervak\test.db is used):
#   1. runs the Windows suites (QtTest writes each result to a file: Wine loses the console);
#   2. drives the real meter-entry.exe, unpacked from the zip, with real keys (xdotool): records
#      a reading, meets the refusal box, and finds the new row in the table;
#   3. installs the NSIS installer silently, runs both installed programs, records a reading
#      with the installed meter-table.exe, uninstalls, and checks the table is byte for byte
#      what it was.
# Screenshots and the suites' results stay in $METER_WINDOWS_RESULTS (default
# build-windows/results).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="${METER_WINDOWS_BUILD:-build-windows}"
results="${METER_WINDOWS_RESULTS:-$root/$build/results}"
started=$SECONDS
say() { echo "[test-windows $((SECONDS - started))s] $*"; }

scripts/install-deps.sh wine wine64 xvfb xdotool x11-utils imagemagick fonts-noto-cjk sqlite3 unzip
scripts/build-windows.sh "$build"
prefix="$(scripts/build-windows-deps.sh | tail -n 1)"
say "built"

work="$(mktemp -d /tmp/meter-wine.XXXXXX)"
rm -rf "$results" && mkdir -p "$results"
xvfb_pid=
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own.
exec 8>"$work/display"
Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"

# A fresh Wine prefix: English (United States) regional settings, from LANG, with the short
# date set to M/d/yy (the default there is M/d/yyyy) so the suites' dates read as on Linux's C
# locale, and shown in the program only if it takes them from Windows.
export WINEPREFIX="$work/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset WINEPATH
wine wineboot --init >"$work/wineboot.log" 2>&1
wineserver -w
reg() { wine reg "$@" >/dev/null 2>&1; }
reg add 'HKCU\Control Panel\International' /v sShortDate /d 'M/d/yy' /f
# Wine passes no QT_* variable from the Unix side: Qt's settings go in the prefix's environment.
reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f
# The Chinese texts in a CJK font, as a Chinese Windows draws them.
for font in SimSun 'Microsoft YaHei' 'MS Shell Dlg' 'MS Shell Dlg 2' Tahoma 'Segoe UI'; do
    reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /d 'Noto Sans CJK SC' /f
done
# Drive F: is a temporary folder.
mkdir -p "$work/f/mervak/mervak"
ln -sfn "$work/f" "$WINEPREFIX/dosdevices/f:"
table="$work/f/mervak/mervak/test.db"
wineserver -w
say "Wine prefix ready"

winpath() { echo "Z:${1//\//\\}"; }
gcc_dlls="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
suite_path="$(winpath "$prefix/qt/bin");$(winpath "$prefix/deps/bin");$(winpath "$gcc_dlls");$(winpath /usr/x86_64-w64-mingw32/lib)"

# 1. The suites, each from its own build folder (a Z: path), DLLs found through WINEPATH.
# Every suite is here but the server's: the Windows build has no server engine.
suites=(
    store/tests/tst_conversions store/tests/tst_store store/tests/tst_rowcache
    store/tests/tst_readingsmodel store/tests/tst_sitesetting
    entry/tests/tst_recording
    app/tests/tst_readingsgrid app/tests/tst_window app/tests/tst_windowgrid
    app/tests/tst_windowfiles app/tests/tst_windowaccess
    tool/tests/tst_metertable tool/tests/tst_metertablecli tool/tests/tst_hostilefiles
    tests/reliability/tst_crash tests/reliability/tst_writers tests/reliability/tst_badfiles
    tests/reliability/tst_powercut
)
# Qt in the cache, its Chinese translations from the host (qt6-translations-l10n), for the suites
# and the programs they start; "/" as the settings format reads "\" as an escape.
for dir in app tool "${suites[@]%/*}"; do
    printf '[Paths]\nPrefix=Z:%s\nTranslations=Z:%s\n' "$prefix/qt" /usr/share/qt6/translations \
        >"$build/$dir/qt.conf"
done
failed=()
for suite in "${suites[@]}"; do
    name="$(basename "$suite")"
    out="$results/$name.txt"
    set +e
    (cd "$build/$(dirname "$suite")" &&
        WINEPATH="$suite_path" timeout 900 wine "./$name.exe" -o "$(winpath "$out"),txt" \
            >"$results/$name.log" 2>&1)
    code=$?
    set -e
    totals="$(grep -a '^Totals:' "$out" 2>/dev/null || echo 'no result')"
    say "$name: $totals (exit $code)"
    [ "$code" -eq 0 ] || failed+=("$name")
done

# 2. The real program from the zip, with real keys, on the Windows platform plugin.
reg delete 'HKCU\Environment' /v QT_QPA_PLATFORM /f
unzip -q "$build"/meter-entry-*-win64.zip -d "$work/zip"
zipdir="$(echo "$work"/zip/meter-entry-*-win64)"
sqlite3 "$table" <store/schema.sql
sqlite3 "$table" "INSERT INTO readings (ID, ReadNum, UseNum, Dat1, Dat2)
                  VALUES ('1001', 1150, 0, '2004-03-01', '2004-03-01')"
gui_ok=1
(cd "$zipdir" && wine ./meter-entry.exe >"$results/meter-entry-gui.log" 2>&1) &
window="$(timeout 60 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1 || true)"
if [ -z "$window" ]; then
    say "meter-entry.exe: no window"
    gui_ok=0
else
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    sleep 2
    keys() { xdotool key --delay 80 "$@"; sleep 0.5; }
    typed() { xdotool type --delay 80 "$1"; sleep 0.5; }
    fill() { keys ctrl+a BackSpace; } # empties the box that has focus
    shot() { import -window root "$results/$1.png"; }
    shot window-opened
    # The user's box (Edit1, at 16,24 in the 658 by 453 client area) takes a click; then the
    # keys: the user, Tab to the reading (Edit2), Tab into the grid, Ctrl+Tab out of it to the
    # button, Enter. Whatever frame Wine draws lies around the client area.
    eval "$(xdotool getwindowgeometry --shell "$window")"
    frame=$(((WIDTH - 658) / 2))
    top=$((HEIGHT - 453 - frame))
    record_keys() { # user reading
        xdotool mousemove --window "$window" $((frame + 76)) $((top + 36)) click 1
        sleep 0.5
        fill
        typed "$1"
        keys Tab
        fill
        typed "$2"
        keys Tab ctrl+Tab Return
    }
    record_keys 1001 1250
    sleep 2
    shot after-recording
    stored="$(sqlite3 "$table" "SELECT ReadNum || '|' || UseNum FROM readings WHERE ID = '1001' ORDER BY rowid")"
    if [ "$stored" != $'1150|0\n1250|100' ]; then
        say "meter-entry.exe: the recording did not store 1250 with consumption 100: $stored"
        gui_ok=0
    fi
    record_keys 1001 1200 # lower than 1250: refused
    box="$(timeout 20 xdotool search --sync --onlyvisible --name '^Meter-entry$' | head -n 1 || true)"
    shot refusal-box
    if [ -z "$box" ]; then
        say "meter-entry.exe: no refusal box for a lower reading"
        gui_ok=0
    else
        xdotool windowactivate --sync "$box" 2>/dev/null || true
        keys Return
    fi
    sleep 1
    shot after-refusal
    rows="$(sqlite3 "$table" "SELECT COUNT(*) FROM readings")"
    [ "$rows" = 2 ] || {
        say "meter-entry.exe: the refused reading changed the table ($rows rows)"
        gui_ok=0
    }
    xdotool windowclose "$window" 2>/dev/null || xdotool key --window "$window" alt+F4
fi
wineserver -w
[ "$gui_ok" = 1 ] && say "meter-entry.exe under Wine: recorded, refused, table as expected" ||
    failed+=(meter-entry.exe)

# 3. The installer: silent install, both programs, one reading, silent uninstall.
installer="$(echo "$root/$build"/meter-entry-*-win64.exe)"
wine "$installer" /S >"$results/install.log" 2>&1
wineserver -w
installed="$WINEPREFIX/drive_c/Program Files/meter-entry"
install_ok=1
for program in meter-entry meter-table; do
    version="$(cd "$installed" && wine "./$program.exe" --version 2>/dev/null || true)"
    say "installed $program.exe --version: $version"
    [[ "$version" == "$program "* ]] || install_ok=0
done
shortcut="$(find "$WINEPREFIX/drive_c" -name '电表读数录入.lnk' | head -n 1)"
[ -n "$shortcut" ] && say "Start-menu entry: ${shortcut#"$WINEPREFIX/"}" || {
    say "no Start-menu entry 电表读数录入"
    install_ok=0
}
# The site setting, in the machine-wide registry: a server named there is refused, as this build
# has no server engine.
reg add 'HKLM\Software\meter-entry\meter-entry\server' /v connection /d 'host=db.site dbname=meter' /f
set +e
refusal="$(cd "$installed" && wine ./meter-table.exe check 2>&1)"
code=$?
set -e
reg delete 'HKLM\Software\meter-entry\meter-entry' /f
if [ "$code" -ne 1 ] || [[ "$refusal" != *"no server engine"* ]]; then
    say "a server in the site setting was not refused (exit $code): $refusal"
    install_ok=0
fi
(cd "$installed" && wine ./meter-table.exe add-user 2002 500 2004-04-01) >"$results/add-user.log" 2>&1 ||
    install_ok=0
[ "$(sqlite3 "$table" "SELECT ReadNum FROM readings WHERE ID = '2002'")" = 500 ] || {
    say "the installed meter-table.exe did not record"
    install_ok=0
}
before="$(sha256sum <"$table")"
wine "$installed/Uninstall.exe" /S >"$results/uninstall.log" 2>&1
wineserver -w
for _ in $(seq 60); do [ -e "$installed/meter-entry.exe" ] || break; sleep 1; done # the uninstaller runs a copy of itself
[ ! -e "$installed/meter-entry.exe" ] || {
    say "the uninstaller left the programs"
    install_ok=0
}
[ "$(sha256sum <"$table")" = "$before" ] || {
    say "uninstalling changed the table"
    install_ok=0
}
[ "$install_ok" = 1 ] && say "installer: installed, ran, recorded, uninstalled; the table untouched" ||
    failed+=(installer)

say "zip $(stat -c %s "$build"/meter-entry-*-win64.zip) bytes, installer $(stat -c %s "$installer") bytes"
if [ ${#failed[@]} -gt 0 ]; then
    say "failed: ${failed[*]} (results in $results)"
    exit 1
fi
say "all passed"
