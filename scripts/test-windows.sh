#!/usr/bin/env bash
# The Windows part of the test command. Cross-builds both programs, their suites and the two
# packages (scripts/build-windows.sh), then, under 64-bit Wine inside a display of its own
# (Xvfb), with a fresh Wine prefix in a temporary folder and Wine's drive F: mapped to a
# temporary folder (so the real F:\mervak\mervak\test.db is used):
#   1. runs the Windows suites (QtTest writes each result to a file: Wine loses the console);
#   2. drives the real meter-entry.exe, unpacked from the zip, with real keys (xdotool): records
#      a reading, meets the refusal box, and sees the new row in the grid;
#   3. installs the NSIS installer silently, runs both installed programs, records a reading
#      with the installed meter-table.exe, uninstalls, and checks that the table is byte for
#      byte what it was.
# Wine and Xvfb are stopped at the end, whatever happened. The suites' results and the
# screenshots stay in build-windows/results.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="$root/build-windows"
started=$SECONDS
say() { echo "[test-windows $((SECONDS - started))s] $*"; }
# A command that stops the script is named, so that the end of the output says where it stopped
# (the trap runs under `set +e` too, where nothing stops).
trap '[[ $- == *e* ]] && say "stopped: line $LINENO: $BASH_COMMAND (exit $?)"' ERR
# shellcheck source=scripts/xwindows.sh
. scripts/xwindows.sh

scripts/build-windows.sh
prefix="$(scripts/build-windows-deps.sh | tail -n 1)"
say "built"
results="$build/results"
rm -rf "$results" && mkdir -p "$results"

work="$(mktemp -d /tmp/meter-wine.XXXXXX)"
xvfb_pid=
cleanup() {
    WINEPREFIX="$work/wine" wineserver -k 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

start_display "$work" 1280x1024x24 || { say "Xvfb did not start"; exit 1; }

# A fresh 64-bit Wine prefix with English (United States) regional settings (from LANG), the
# short date set to M/d/yy (the default there is M/d/yyyy), so that the suites' dates read as
# under Linux's C locale, and shown so in the program only if it takes them from Windows.
export WINEPREFIX="$work/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset WINEPATH
# Waits for everything running in the prefix to end, at most a minute; then ends what is left
# (a console host that a suite's child left behind keeps Wine's server up for good).
settle() {
    timeout 60 wineserver -w && return
    say "ending what is still running in Wine"
    wineserver -k || true
    timeout 60 wineserver -w || true
}
timeout 600 wine wineboot --init >"$work/wineboot.log" 2>&1
settle
# Wine's reg now and then fails to reach a wineserver that is just ending: asked up to three times.
reg() {
    local try
    for try in 1 2 3; do
        wine reg "$@" >/dev/null 2>&1 && return 0
        sleep 2
    done
    return 1
}
reg add 'HKCU\Control Panel\International' /v sShortDate /d 'M/d/yy' /f
# Wine passes no QT_* variable from the Unix side: Qt's settings go in the prefix's environment.
reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f
# The Chinese texts in a CJK font, as a Chinese Windows draws them.
for font in 'Microsoft Sans Serif' SimSun 'Microsoft YaHei' 'MS Shell Dlg' 'MS Shell Dlg 2' Tahoma \
    'Segoe UI'; do
    reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /d 'Noto Sans CJK SC' /f
done
# Drive F: is a temporary folder.
mkdir -p "$work/f/mervak/mervak"
ln -sfn "$work/f" "$WINEPREFIX/dosdevices/f:"
table="$work/f/mervak/mervak/test.db"
settle
say "Wine prefix ready"

winpath() { echo "Z:${1//\//\\}"; }
gcc_dlls="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
suite_path="$(winpath "$prefix/qt/bin");$(winpath "$prefix/deps/bin");$(winpath "$gcc_dlls")"
suite_path+=";$(winpath /usr/x86_64-w64-mingw32/lib)"

# 1. The suites, from the build folder (a Z: path), the DLLs found through WINEPATH, Qt's
# plugins in the cache and its Chinese translations from the host (qt6-translations-l10n).
# Every suite of the Windows build runs here; the server's suites are not built there.
printf '[Paths]\nPrefix=%s\nTranslations=%s\n' "$(winpath "$prefix/qt" | sed 's#\\#/#g')" \
    "$(winpath /usr/share/qt6/translations | sed 's#\\#/#g')" >"$build/qt.conf"
mapfile -t suites < <(cd "$build" && ls tst_*.exe | sed 's/\.exe$//')
# METER_WINDOWS_SUITES="tst_store tst_window" runs only those.
[ -n "${METER_WINDOWS_SUITES:-}" ] && read -r -a suites <<<"$METER_WINDOWS_SUITES"
failed=()
for name in "${suites[@]}"; do
    out="$results/$name.txt"
    set +e
    (cd "$build" && WINEPATH="$suite_path" LC_ALL=C LANG=C timeout 1200 wine "./$name.exe" \
        -o "$(winpath "$out"),txt" >"$results/$name.log" 2>&1)
    code=$?
    set -e
    totals="$(grep -a '^Totals:' "$out" 2>/dev/null || echo 'no result')"
    say "$name: $totals (exit $code)"
    [ "$code" -eq 0 ] || failed+=("$name")
done
rm -f "$build/qt.conf"
settle

# 2. The real program from the zip, on Qt's windows platform plugin, driven from outside with
# real keys. Wine draws and activates its windows itself (no window manager runs here).
reg delete 'HKCU\Environment' /v QT_QPA_PLATFORM /f
reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
settle
unzip -q "$build"/meter-entry-*-win64.zip -d "$work/zip"
zipdir="$(echo "$work"/zip/meter-entry-*-win64)"
sqlite3 "$table" <store/schema.sql
sqlite3 "$table" "INSERT INTO readings (ID, ReadNum, UseNum, Dat1, Dat2)
                  VALUES ('1001', 1150, 0, '2004-03-01', '2004-03-01')"
rows() { sqlite3 "$table" "SELECT ID || '|' || ReadNum || '|' || UseNum FROM readings ORDER BY rowid"; }
shot() { import -window root "$results/$1.png"; }
# How dark the grid's first rows are, in the client area's coordinates (the grid fills it from
# y 119, its header about 20 pixels high): 1 is white, an empty grid.
grid_mean() {
    import -window root -crop "600x40+$((client_x + 20))+$((client_y + 119 + 22))" \
        -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null
}
# Waits, at most `limit` seconds, until the command succeeds.
wait_for() { # limit command...
    local limit=$1
    shift
    for _ in $(seq $((limit * 4))); do "$@" && return 0; sleep 0.25; done
    return 1
}
gui_ok=1
(cd "$zipdir" && exec wine ./meter-entry.exe >"$results/meter-entry-window.log" 2>&1) &
window="$(find_window 120 --name '^Form1$' || true)"
if [ -z "$window" ]; then
    say "meter-entry.exe: no window"
    gui_ok=0
else
    # Wine's frame lies around the 658 by 453 client area: a border, and the caption above.
    eval "$(xdotool getwindowgeometry --shell "$window")"
    frame=$(((WIDTH - 658) / 2))
    client_x=$((X + frame))
    client_y=$((Y + HEIGHT - 453 - frame))
    # Painted: the empty grid is white.
    grid_painted() { awk -v now="$(grid_mean)" 'BEGIN { exit !(now > 0.95) }'; }
    wait_for 120 grid_painted || say "meter-entry.exe: the grid is not painted white: $(grid_mean)"
    empty_grid="$(grid_mean)"
    shot window-opened
    # The user's box (Edit1, at 16,24) takes a click; the reading's box (Edit2) is next in the
    # tab order, and Enter there records.
    record_keys() { # user reading
        xdotool mousemove "$((client_x + 60))" "$((client_y + 36))" click 1
        xdotool key --delay 100 ctrl+a BackSpace $(echo "$1" | sed 's/./& /g') Tab
        xdotool key --delay 100 ctrl+a BackSpace $(echo "$2" | sed 's/./& /g') Return
    }
    record_keys 1001 1250
    recorded() { [ "$(rows)" = $'1001|1150|0\n1001|1250|100' ]; }
    if wait_for 60 recorded; then
        say "meter-entry.exe: stored 1250 for user 1001, consumption 100"
    else
        say "meter-entry.exe: the recording did not store 1250 with consumption 100: $(rows | tr '\n' ' ')"
        gui_ok=0
    fi
    # The grid, empty until the first recording, now shows the table's rows.
    grid_filled() { awk -v now="$(grid_mean)" -v empty="$empty_grid" 'BEGIN { exit !(now < empty - 0.01) }'; }
    if wait_for 60 grid_filled; then
        say "meter-entry.exe: the grid shows the rows (grey level $empty_grid before, $(grid_mean) after)"
    else
        say "meter-entry.exe: the grid shows no rows after the recording"
        gui_ok=0
    fi
    shot after-recording
    record_keys 1001 1200 # lower than 1250: refused
    box="$(find_window 60 --name '^meter-entry$' || true)"
    shot refusal-box
    if [ -z "$box" ]; then
        say "meter-entry.exe: no refusal box for a lower reading"
        gui_ok=0
    else
        say "meter-entry.exe: the lower reading was refused with a box"
        xdotool key Return
        wait_for 60 no_window --name '^meter-entry$' || true
    fi
    shot after-refusal
    recorded || {
        say "meter-entry.exe: the refused reading changed the table: $(rows | tr '\n' ' ')"
        gui_ok=0
    }
    xdotool key alt+F4 # the window is active again once the box is gone
fi
settle
[ "$gui_ok" = 1 ] || failed+=(meter-entry.exe)

# 3. The installer: silent install, both programs run from where it put them, one reading
# recorded, silent uninstall, and the table untouched by it.
installer="$(echo "$build"/meter-entry-*-win64.exe)"
timeout 300 wine "$installer" /S >"$results/install.log" 2>&1
settle
installed="$WINEPREFIX/drive_c/Program Files/meter-entry"
install_ok=1
for program in meter-entry meter-table; do
    version="$(cd "$installed" && timeout 120 wine "./$program.exe" --version 2>/dev/null || true)"
    say "installed $program.exe --version: $version"
    [ "$version" = "$program 0.1" ] || install_ok=0
done
# The programs' Chinese, from translations\ beside them, where Windows' language is Chinese
# (Wine takes it from the Unix locale's name).
help="$(cd "$installed" && LC_ALL=zh_CN.UTF-8 timeout 120 wine ./meter-table.exe --help 2>/dev/null | head -n 1 || true)"
if [[ "$help" == 用法* ]]; then
    say "installed meter-table.exe --help in Chinese: $help"
else
    say "installed meter-table.exe --help is not in Chinese: $help"
    install_ok=0
fi
shortcut="$(find "$WINEPREFIX/drive_c" -name '电表读数录入.lnk' | head -n 1)"
if [ -n "$shortcut" ]; then
    say "Start-menu entry: ${shortcut#"$WINEPREFIX/"}"
else
    say "no Start-menu entry 电表读数录入"
    install_ok=0
fi
# The site setting, in the machine-wide registry: a server named there is refused, as this
# build has no server engine.
reg add 'HKLM\Software\meter-entry\meter-entry\server' /v connection /d 'host=db.site dbname=meter' /f
set +e
refusal="$(cd "$installed" && timeout 120 wine ./meter-table.exe check 2>&1)"
code=$?
set -e
reg delete 'HKLM\Software\meter-entry\meter-entry' /f
if [ "$code" -eq 1 ] && [[ "$refusal" == *"no server engine"* ]]; then
    say "a server named in the site setting is refused: $refusal"
else
    say "a server in the site setting was not refused (exit $code): $refusal"
    install_ok=0
fi
(cd "$installed" && timeout 120 wine ./meter-table.exe add-user 2002 500 2004-04-01) \
    >"$results/add-user.log" 2>&1 || install_ok=0
if [ "$(sqlite3 "$table" "SELECT ReadNum FROM readings WHERE ID = '2002'")" = 500 ]; then
    say "the installed meter-table.exe recorded user 2002's first reading in F:\\mervak\\mervak\\test.db"
else
    say "the installed meter-table.exe did not record: $(cat "$results/add-user.log")"
    install_ok=0
fi
before="$(sha256sum <"$table")"
# The site's setting is the site's: the uninstaller leaves it as it is.
reg add 'HKLM\Software\meter-entry\meter-entry\server' /v connection /d 'host=db.site dbname=meter' /f
timeout 300 wine "$installed/Uninstall.exe" /S >"$results/uninstall.log" 2>&1
settle # the uninstaller runs a copy of itself, which this waits for too
if wine reg query 'HKLM\Software\meter-entry\meter-entry\server' /v connection 2>/dev/null |
    grep -q 'host=db.site dbname=meter'; then
    say "the uninstaller left the site setting as it was"
else
    say "the uninstaller removed or changed the site setting"
    install_ok=0
fi
reg delete 'HKLM\Software\meter-entry\meter-entry' /f
if [ -e "$installed/meter-entry.exe" ] || [ -n "$(find "$WINEPREFIX/drive_c" -name '电表读数录入.lnk')" ]; then
    say "the uninstaller left the programs or the Start-menu entry"
    install_ok=0
fi
if [ "$(sha256sum <"$table")" = "$before" ]; then
    say "uninstalled; F:\\mervak\\mervak\\test.db is byte for byte as before"
else
    say "uninstalling changed the table"
    install_ok=0
fi
[ "$install_ok" = 1 ] || failed+=(installer)

say "zip $(stat -c %s "$build"/meter-entry-*-win64.zip) bytes, installer $(stat -c %s "$installer") bytes"
if [ ${#failed[@]} -gt 0 ]; then
    say "failed: ${failed[*]} (results in $results)"
    exit 1
fi
say "all passed"
