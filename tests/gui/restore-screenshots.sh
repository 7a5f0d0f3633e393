#!/usr/bin/env bash
# Screenshots of the Restore dialog under Xvfb: its list of a task's backups, and a restore under way (a paced
# stand-in for gbak), as PNG files in the folder given.
# Usage: restore-screenshots.sh QUORMAN_BINARY OUTPUT_FOLDER
set -euo pipefail
binary=$1
out=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/xsession.sh"
start_x 1024x768

program=$work/program
mkdir -p "$program" "$work/runtime" "$work/gbak" "$work/srv/firebird" "$work/srv/backup/sales" "$work/mnt/nas/sales"
chmod 700 "$work/runtime"
cp "$binary" "$program/quorman"
cp "$here/restore-paced-gbak" "$work/gbak/gbak"

# Backups of task 1: the last days of a smart set, zipped, and their mirror copies; times from the clock now.
backups=$work/srv/backup/sales
mirror=$work/mnt/nas/sales
day=0
for slot in DL4 DL3 DL2 DL1 WK2 MT11; do
    file=sales_1.$slot.zip
    python3 - "$backups/$file" "sales_1.$slot" $((day + 1)) <<'PY'
import os, random, sys, zipfile
random.seed(int(sys.argv[3]))
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    with archive.open(sys.argv[2], "w") as entry:
        for _ in range(48 + int(sys.argv[3])):
            entry.write(random.randbytes(65536) + bytes(196608))
PY
    touch -d "$(date -d "-$day days" +%F) 22:00:05" "$backups/$file"
    if [ $day -lt 2 ]; then
        cp -p "$backups/$file" "$mirror/$file"
        touch -d "$(date -d "-$day days" +%F) 22:01:40" "$mirror/$file"
    fi
    day=$((day + (day < 3 ? 1 : 7)))
done

cat >"$program/QUORMAN.CFG" <<CFG
[Options]
Startup=0
Mode=0
GBAKFldr=$work/gbak
Height=300
Width=760
Left=30
Top=30
[Task1]
Database=$work/srv/firebird/sales.fdb
File=1
LocalFldr=$backups
MirrorFldr=$mirror
Zipped=1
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
Enabled=1
CFG
XDG_RUNTIME_DIR=$work/runtime "$program/quorman" >/dev/null 2>&1 &
pids+=($!)
main=$(window_named 30 '^Quorvel$')
sleep 1

# Backup menu, Restore..., for the selected task 1.
choose "$main" b r
dialog=$(window_named 10 '^Restore task #1$')
xdotool windowmove "$dialog" 40 40
sleep 0.8
import -window "$dialog" "$out/restore-dialog.png"

# Restore (the default target is a new file): the paced stand-in takes about half a minute.
xdotool key --window "$dialog" alt+s
sleep 4
import -window "$dialog" "$out/restore-progress.png"
echo "screenshots in $out"
