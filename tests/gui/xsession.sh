# Sourced by the scripts that show the manager under Xvfb: a private work folder removed at exit with every
# program the script started (append their process ids to pids), waitfor, and start_x to start an X server of
# its own (a free display number, picked by Xvfb itself) with an optional tray host, and window_named and choose
# to find a window and to pick a menu item as a user does.
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# waitfor SECONDS COMMAND...: true once the command succeeds within the bound.
waitfor() {
    local bound=$1
    shift
    for _ in $(seq 1 $((bound * 10))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}

# window_named SECONDS PATTERN: the id of the first visible window whose title matches, once one shows within the
# bound.
window_named() {
    waitfor "$1" xdotool search --onlyvisible --name "$2" || { echo "no window named $2" >&2; return 1; }
    xdotool search --onlyvisible --name "$2" | head -1
}

# choose WINDOW MENU ITEM: the window's menu opened with Alt and its key, then the item's key pressed.
choose() {
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool key --window "$1" "alt+$2"
    sleep 0.4
    xdotool key "$3"
}

# The desktop's colour behind the windows.
desktop='#5a6e7f'

# start_x WIDTHxHEIGHT [tray]: Xvfb of that size on a plain background, and the trayer tray host when asked.
start_x() {
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    pids+=($!)
    waitfor 30 test -s "$work/display"
    export DISPLAY=:$(head -1 "$work/display")
    waitfor 30 xdpyinfo
    if [ "${2:-}" = tray ]; then
        # The tray host has been seen to miss a display that had just answered: it gets three tries.
        local tray
        for _ in 1 2 3; do
            trayer --edge bottom --align right --widthtype percent --width 100 --heighttype pixel --height 24 \
                --transparent true --alpha 0 --tint 0x2b3640 --SetDockType false >/dev/null 2>&1 &
            tray=$!
            pids+=("$tray")
            waitfor 15 xwininfo -name panel && break
            kill "$tray" 2>/dev/null || true
            tray=
            sleep 1
        done
        [ -n "$tray" ] || { echo "trayer did not start" >&2; return 1; }
    fi
    # A desktop colour instead of the server's black root, set by ImageMagick's display once the tray host, which
    # clears the root window as it starts, is up.
    display -window root -size 8x8 xc:"$desktop" >/dev/null 2>&1 || true
}
