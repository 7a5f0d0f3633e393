#!/usr/bin/env bash
# Screenshots of the manager under Xvfb with a tray host: the main window with three tasks, the tray menu, the
# about box and a log viewer, as PNG files in the folder given.
# Usage: screenshots.sh QUORMAN_BINARY OUTPUT_FOLDER
set -euo pipefail
binary=$1
out=$(cd "$2" && pwd)
. "$(dirname "$0")/xsession.sh"
# Wide enough for the main window with all its columns, and the tray at the bottom right.
start_x 1440x900 tray

program=$work/program
mkdir -p "$program" "$work/runtime" "$work/var-log/quorvel"
chmod 700 "$work/runtime"
cp "$binary" "$program/quorman"

# The manager runs in a mount namespace of its own in which $work/var-log stands in for /var/log: the tasks show
# the log paths of an installed system and the log viewer still reads the log written here. Where no namespace
# can be had, the log folder is the work folder's own.
launch=()
for candidate in "unshare --mount" "unshare --user --map-root-user --mount"; do
    if $candidate mount --bind "$work/var-log" /var/log 2>/dev/null; then
        read -ra launch <<<"$candidate"
        break
    fi
done
logs=/var/log/quorvel
if [ ${#launch[@]} -eq 0 ]; then
    echo "no mount namespace: the log paths shown are those of the work folder" >&2
    logs=$work/var-log/quorvel
fi

# Times of the last runs, from the clock now, so that no run counts as missed and the next runs lie ahead.
now=$(date +%s)
# last_due HH:MM WEEKDAYS: the last time HH:MM at or before now on one of the weekdays (1 Monday ... 7 Sunday).
last_due() {
    local day at
    for day in 0 1 2 3 4 5 6 7; do
        at=$(date -d "$(date -d "-$day days" +%F) $1" +%s)
        if [ "$at" -le "$now" ] && [[ " $2 " == *" $(date -d "@$at" +%u) "* ]]; then
            echo "$at"
            return
        fi
    done
}
iso() { date -d "@$1" +%Y-%m-%dT%H:%M:%S%:z; }
stamp() { date -d "@$1" '+%d.%m.%Y %H:%M:%S'; }
sales=$(last_due 22:00 "1 2 3 4 5 6 7")
stock=$(last_due 12:30 "1 2 3 4 5")
tape=$(($(last_due 03:15 "1 2 3 4 5 6 7") - 6 * 86400))
sales_file=/srv/backup/sales_1.DL$(date -d "@$sales" +%u)

cat >"$work/var-log/quorvel/sales.log" <<LOG
gbak:readied database /srv/firebird/sales.fdb for backup
gbak:creating file /srv/backup/sales_1.tmp
gbak:starting transaction
gbak:database format 12 (ODS 12.0)
gbak:writing domains
gbak:writing shadow files
gbak:writing tables
gbak:writing table CUSTOMER
gbak:   48213 records written
gbak:writing table INVOICE
gbak:   1204877 records written
gbak:writing table INVOICE_LINE
gbak:   5730442 records written
gbak:writing indexes
gbak:writing triggers
gbak:writing generators
gbak:closing file, committing, and finishing. 1288490188 bytes written

Backup started:   $(stamp "$sales")
Backup finished:  $(stamp $((sales + 134)))
Backup file:      $sales_file
Errors:           none
LOG
cat >"$program/QUORVEL.STATUS" <<STATUS
[Task1]
Started=$(iso "$sales")
Ended=$(iso $((sales + 134)))
Result=OK
FirstError=
Target=$sales_file
Size=1288490188
Duration=134.208
[Task2]
Started=$(iso "$stock")
Ended=$(iso $((stock + 1)))
Result=Errors
FirstError=gbak: ERROR:Your user name and password are not defined. Ask your database administrator to set up a Firebird login.
Target=/srv/backup/stock/stock_2.003
Duration=0.812
[Task10]
Started=$(iso "$tape")
Ended=$(iso $((tape + 2472)))
Result=OK
FirstError=
Target=/dev/st0
Duration=2472.530
STATUS
cat >"$program/QUORMAN.CFG" <<CFG
[Options]
Startup=0
Mode=0
Height=300
Width=1390
Left=30
Top=30
[Task1]
Database=/srv/firebird/sales.fdb
File=1
LocalFldr=/srv/backup
Smart=1
Monday=1
Tuesday=1
Wednesday=1
Thursday=1
Friday=1
Saturday=1
Sunday=1
Time=22
Minute=0
LogFile=1
LogFileName=$logs/sales.log
EMail=1
Address=dba@example.org
Enabled=1
[Task2]
Database=/srv/firebird/stock.fdb
File=1
LocalFldr=/srv/backup/stock
Plain=1
Preserved=7
Monday=1
Tuesday=1
Wednesday=1
Thursday=1
Friday=1
Time=12
Minute=30
LogFile=1
LogFileName=$logs/stock.log
Enabled=1
[Task10]
Database=/srv/firebird/archive.fdb
Device=1
DeviceName=/dev/st0
Smart=1
Time=3
Minute=15
Enabled=0
CFG
export XDG_RUNTIME_DIR=$work/runtime
if [ ${#launch[@]} -gt 0 ]; then
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    "${launch[@]}" sh -c 'mount --bind "$1" /var/log && exec "$2"' sh "$work/var-log" "$program/quorman" \
        >/dev/null 2>&1 &
else
    "$program/quorman" >/dev/null 2>&1 &
fi
pids+=($!)
main=$(window_named 30 '^Quorvel$')
sleep 1
import -window "$main" "$out/manager-main-window.png"

# The log viewer of task 1 (the list's selection): Backup menu, Log file.
choose "$main" b l
viewer=$(window_named 10 'sales.log$')
xdotool windowmove "$viewer" 120 40
sleep 0.6
import -window "$viewer" "$out/manager-log-viewer.png"
xdotool key alt+c || true
sleep 0.4

# The about box: Help menu, About.
choose "$main" h a
about=$(window_named 10 '^About Quorvel$')
sleep 0.6
import -window "$about" "$out/manager-about.png"
xdotool key Return || true
sleep 0.4

# The tray menu, over the tray at the bottom right: the picture holds the menu and the right end of the tray
# panel with some desktop around them.
icon=
for id in $(xdotool search --class quorman 2>/dev/null); do
    geometry=$(xdotool getwindowgeometry "$id" 2>/dev/null | awk '/Geometry/ {print $2}' || true)
    [ "$geometry" = "22x22" ] && icon=$id
done
# A click on the icon's top edge: the menu opens above it and leaves the icon in sight.
xdotool mousemove --window "$icon" 11 0 click 3
sleep 0.8
# The open menu is the only visible window of the manager besides the main window and the icon.
menu=
for id in $(xdotool search --onlyvisible --class quorman 2>/dev/null); do
    [ "$id" = "$main" ] || [ "$id" = "$icon" ] || menu=$id
done
[ -n "$menu" ] || { echo "the tray menu did not open" >&2; exit 1; }
read -r left top < <(xwininfo -id "$menu" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    END {print x, y}')
read -r screen_width screen_height < <(xdpyinfo | awk '/dimensions:/ {split($2, size, "x"); print size[1], size[2]}')
left=$((left - 160))
top=$((top - 48))
import -window root -crop "$((screen_width - left))x$((screen_height - top))+$left+$top" +repage \
    "$out/manager-tray-menu.png"
xdotool key Escape
echo "screenshots in $out"
