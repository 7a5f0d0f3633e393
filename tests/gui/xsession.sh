# Sourced by the scripts that show the manager under Xvfb: a private work folder removed at exit with every
# program the script started (append their process ids to pids), waitfor, and start_x to start an X server of
# its own (a free display number, picked by Xvfb itself) with an optional tray host.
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

# start_x WIDTHxHEIGHT [tray]: Xvfb of that size on a plain background, and the trayer tray host when asked.
start_x() {
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    pids+=($!)
    waitfor 30 test -s "$work/display"
    export DISPLAY=:$(head -1 "$work/display")
    waitfor 30 xdpyinfo
    xsetroot -solid '#3b4b5b' 2>/dev/null || true
    if [ "${2:-}" = tray ]; then
        trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 24 \
            --SetDockType false >/dev/null 2>&1 &
        pids+=($!)
        waitfor 30 xwininfo -name panel
    fi
}
