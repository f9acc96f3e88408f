# shellcheck shell=bash
# Sourced by the scripts that drive windows with xdotool.
#
# xdotool's search ends with an X error (BadWindow) when a window it is looking at goes away
# meanwhile, printing nothing; Wine and Qt make and drop such windows while a program starts. So a
# search is tried again until it finds a window, and a window counts as gone only when a search
# ends cleanly without finding it.

# Starts a display of our own (Xvfb) of the given screen size, its number chosen by Xvfb, which
# writes it once the display takes connections; exports DISPLAY and sets xvfb_pid. The number
# and Xvfb's messages are kept in FOLDER (display, xvfb.log). Fails if it did not start in 60 s.
start_display() { # folder screen (such as 1280x1024x24)
    exec 8>"$1/display"
    Xvfb -displayfd 8 -screen 0 "$2" -nolisten tcp >"$1/xvfb.log" 2>&1 &
    # shellcheck disable=SC2034 # the caller's, to stop it with
    xvfb_pid=$!
    exec 8>&-
    for _ in $(seq 600); do [ -s "$1/display" ] && break; sleep 0.1; done
    [ -s "$1/display" ] || return 1
    DISPLAY=":$(head -n 1 "$1/display")"
    export DISPLAY
}

# Prints the first visible window that `xdotool search --onlyvisible ARGS...` finds, trying for at
# most LIMIT seconds; fails if none was found by then.
find_window() { # limit search-arguments...
    local limit=$1 found
    shift
    for _ in $(seq $((limit * 4))); do
        found="$(xdotool search --onlyvisible "$@" 2>/dev/null | head -n 1 || true)"
        [ -n "$found" ] && { echo "$found"; return 0; }
        sleep 0.25
    done
    return 1
}

# Succeeds if a search ends without an error and without finding a visible window.
no_window() { # search-arguments...
    ! xdotool search --onlyvisible "$@" 2>&1 | grep -q .
}
