#!/usr/bin/env bash
# The manager under a real X server with a real tray host (Xvfb + trayer): the hidden start shows only the tray
# icon, the tray menu opens the window, and the icon follows the scheduler's state. Screenshots go to $2 when given.
# Usage: tray-xvfb.sh QUORMAN_BINARY [SCREENSHOT_FOLDER]
set -euo pipefail
binary=$1
shots=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -20 "$log"; } >&2; done
    exit 1
}
waitfor() { # seconds, command...
    local bound=$1; shift
    for _ in $(seq 1 $((bound * 10))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}

# Xvfb picks a free display number itself and writes it to the descriptor given.
Xvfb -displayfd 3 -screen 0 1024x640x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
waitfor 30 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -1 "$work/display")
waitfor 30 xdpyinfo || fail "Xvfb did not answer"
# The tray host has been seen to miss a display that had just answered: it gets three tries.
tray_started=
for _ in 1 2 3; do
    trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 24 \
        --SetDockType false >>"$work/trayer.log" 2>&1 &
    tray=$!
    pids+=($tray)
    if waitfor 15 xwininfo -name panel; then
        tray_started=1
        break
    fi
    kill "$tray" 2>/dev/null || true
    sleep 1
done
[ -n "$tray_started" ] || fail "trayer did not start"

# Program folder: the manager, a stand-in gbak, one task; scheduler in the manager, started automatically.
program=$work/program
mkdir -p "$program/gbak" "$program/backup" "$work/runtime"
chmod 700 "$work/runtime"
cp "$binary" "$program/quorman"
cp "$here/stand-in-gbak" "$program/gbak/gbak"
cat >"$program/QUORMAN.CFG" <<CFG
[Options]
Startup=0
Mode=1
GBAKFldr=$program/gbak
[Task1]
Database=/srv/data/sales.fdb
File=1
LocalFldr=$program/backup
Smart=1
Time=22
Minute=0
Enabled=1
CFG
XDG_RUNTIME_DIR=$work/runtime "$program/quorman" >"$work/quorman.log" 2>&1 &
manager=$!
pids+=("$manager")

# The tray icon is a small embedded window of the program.
waitfor 60 xdotool search --class quorman || fail "no window of the manager"
icon=
for _ in $(seq 1 100); do
    for id in $(xdotool search --class quorman 2>/dev/null); do
        geometry=$(xdotool getwindowgeometry "$id" | awk '/Geometry/ {print $2}')
        [ "$geometry" = "22x22" ] || [ "$geometry" = "24x24" ] && icon=$id
    done
    [ -n "$icon" ] && break
    sleep 0.1
done
[ -n "$icon" ] || fail "no tray icon"
echo "tray icon window $icon"
# Hidden start: no visible main window.
if xdotool search --onlyvisible --name '^Quorvel' >/dev/null 2>&1; then fail "main window shown at a hidden start"; fi
import -window "$icon" "$work/icon-running.png"

# tray_menu: the icon's menu opened with a right click, and given time to show (its popup is an unnamed window of
# the program): on a loaded machine a key pressed at once has gone to the window behind it.
tray_menu() {
    xdotool mousemove --window "$icon" 10 10 click 3
    waitfor 5 xdotool search --onlyvisible --class quorman --name '^$' || true
    sleep 0.5
}

# Tray menu, "Open": the window comes up with the running caption.
tray_menu
[ -n "$shots" ] && import -window root "$shots/manager-tray-menu.png"
xdotool key n
waitfor 10 xdotool search --onlyvisible --name '^Quorvel \[Running\]$' || fail "Open did not show the window"
main=$(xdotool search --onlyvisible --name '^Quorvel \[Running\]$' | head -1)
# The window's first place is the screen's bottom right corner, over the tray: move it off the tray.
xdotool windowmove "$main" 40 40
sleep 0.5
[ -n "$shots" ] && import -window root "$shots/manager-main-window.png"

# Stop from the tray menu: caption and icon change.
tray_menu
xdotool key p
waitfor 10 xdotool search --onlyvisible --name '^Quorvel$' || fail "Stop did not stop the scheduler"
sleep 0.3
import -window "$icon" "$work/icon-stopped.png"
difference=$(compare -metric AE "$work/icon-running.png" "$work/icon-stopped.png" null: 2>&1 || true)
[ "${difference%% *}" != "0" ] || fail "the tray icon did not change with the scheduler's state"
echo "icon pixels changed: $difference"

# Exit hides the window to the tray; a single click on the icon (what StatusNotifierItem hosts send) opens it.
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key --clearmodifiers alt+b
sleep 0.5
xdotool key x
waitfor 10 sh -c "! xdotool search --onlyvisible --name '^Quorvel$'" || fail "Exit did not hide the window"
xdotool mousemove --window "$icon" 10 10 click 1
waitfor 10 xdotool search --onlyvisible --name '^Quorvel$' || fail "a single click on the tray icon did not open the window"

# Shutdown ends the program.
tray_menu
xdotool key d
waitfor 15 sh -c "! kill -0 $manager 2>/dev/null" || fail "Shutdown did not end the program"
grep -q "^Left=" "$program/QUORMAN.CFG" || fail "appearance not saved at shutdown"
echo "PASS"
