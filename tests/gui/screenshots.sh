#!/usr/bin/env bash
# Screenshots of the manager under Xvfb with a tray host: the main window with three tasks, the tray menu, the
# about box and a log viewer, as PNG files in the folder given.
# Usage: screenshots.sh QUORMAN_BINARY OUTPUT_FOLDER
set -euo pipefail
binary=$1
out=$(cd "$2" && pwd)
. "$(dirname "$0")/xsession.sh"
start_x 1024x640 tray

program=$work/program
mkdir -p "$program" "$work/runtime" "$program/logs"
chmod 700 "$work/runtime"
cp "$binary" "$program/quorman"
cat >"$program/logs/sales.log" <<'LOG'
gbak:readied database /srv/firebird/sales.fdb for backup
gbak:creating file /srv/backup/sales_1.DL5.tmp
gbak:starting transaction
gbak:database format 12 (ODS 12.0)
gbak:writing domains
gbak:writing tables
gbak:writing table CUSTOMER
gbak:   200 records written
gbak:writing indexes
gbak:closing file, committing, and finishing. 24576 bytes written

Backup started:   13.12.2026 22:00:00
Backup finished:  13.12.2026 22:00:02
Backup file:      /srv/backup/sales_1.DL5.zip
Errors:           none
LOG
cat >"$program/QUORMAN.CFG" <<CFG
[Options]
Startup=0
Mode=0
Height=330
Width=760
Left=30
Top=30
[Task1]
Database=/srv/firebird/sales.fdb
File=1
LocalFldr=/srv/backup
Smart=1
Time=22
Minute=0
LogFile=1
LogFileName=$program/logs/sales.log
EMail=1
Address=dba@example.org
Enabled=1
[Task2]
Database=/srv/firebird/stock.fdb
File=1
LocalFldr=/srv/backup/stock
Plain=1
Preserved=7
Time=12
Minute=30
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
XDG_RUNTIME_DIR=$work/runtime "$program/quorman" >/dev/null 2>&1 &
pids+=($!)
waitfor 30 xdotool search --onlyvisible --name '^Quorvel$'
main=$(xdotool search --onlyvisible --name '^Quorvel$' | head -1)
sleep 1
import -window "$main" "$out/manager-main-window.png"

# The log viewer of task 1 (the list's selection): Backup menu, Log file.
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key --window "$main" alt+b
sleep 0.4
xdotool key l
waitfor 10 xdotool search --onlyvisible --name 'sales.log$'
viewer=$(xdotool search --onlyvisible --name 'sales.log$' | head -1)
xdotool windowmove "$viewer" 120 40
sleep 0.6
import -window "$viewer" "$out/manager-log-viewer.png"
xdotool key alt+c || true
sleep 0.4

# The about box: Help menu, About.
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key --window "$main" alt+h
sleep 0.4
xdotool key a
waitfor 10 xdotool search --onlyvisible --name '^About Quorvel$'
about=$(xdotool search --onlyvisible --name '^About Quorvel$' | head -1)
sleep 0.6
import -window "$about" "$out/manager-about.png"
xdotool key Return || true
sleep 0.4

# The tray menu, over the tray at the bottom right.
icon=
for id in $(xdotool search --class quorman 2>/dev/null); do
    geometry=$(xdotool getwindowgeometry "$id" 2>/dev/null | awk '/Geometry/ {print $2}' || true)
    [ "$geometry" = "22x22" ] && icon=$id
done
xdotool mousemove --window "$icon" 10 10 click 3
sleep 0.8
import -window root -crop 400x200+624+440 "$out/manager-tray-menu.png"
xdotool key Escape
echo "screenshots in $out"
