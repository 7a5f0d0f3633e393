#!/usr/bin/env bash
# Screenshots of the task properties dialog under Xvfb: each of its seven pages and the FTP and S3 sub-pages of the
# target page, for a task opened from the main window, as PNG files in the folder given.
# Usage: properties-screenshots.sh QUORMAN_BINARY OUTPUT_FOLDER
set -euo pipefail
binary=$1
out=$(cd "$2" && pwd)
. "$(dirname "$0")/xsession.sh"
start_x 1024x768

program=$work/program
mkdir -p "$program" "$work/runtime"
chmod 700 "$work/runtime"
cp "$binary" "$program/quorman"
cat >"$program/QUORMAN.CFG" <<CFG
[Options]
Startup=0
Mode=0
Height=330
Width=760
Left=30
Top=30
[Task1]
Database=dbserver:/srv/firebird/sales.fdb
UserName64=
Password64=
File=1
Device=0
LocalFldr=/srv/backup/sales
MirrorFldr=/mnt/nas/backup/sales
Zipped=1
FTPMirror1=1
Plain=1
Preserved=14
Smart=0
Monday=1
Tuesday=1
Wednesday=1
Thursday=1
Friday=1
Saturday=1
Sunday=0
FTPhost=ftp.example.org
FTPport=22
FTPfolder=backups/sales
FTPpassive=1
UseServiceManager=1
Garbage=1
Transportable=1
Priority=1
LogFile=1
EMailError=1
Summary=0
LogFileName=/var/log/quorvel/sales.log
EMail=1
ZipLogFile=1
Address=dba@example.org
SMTP=mail.example.org
SMTPport=587
EmailSubject=Sales backup
MailSecurity=2
Time=22
Minute=30
BeforeExecute=/usr/local/bin/stop-imports
AfterExecute=/usr/local/bin/start-imports
SkipData=LOG_.*
VerifyRestore=1
Enabled=1
FTPSecurity=3
SFTPHostKey=SHA256:mMOkmHekuNZ6FIK1mEYjFviM/wPb4YfGLof2AnXUWa8
SFTPKeyFile=/root/.ssh/backup_ed25519
S3Upload=1
S3Endpoint=https://s3.eu-central-1.amazonaws.com
S3Region=eu-central-1
S3Bucket=example-sales-backups
S3Prefix=nightly/sales
S3PathStyle=0
PingURL64=3xk2ApjOwIZhnUztqr6ojrLcax60bY9wne3DbVxqenx0KRrBjoQVWrDxlEZ7PlWroFunZujrBQc=
WebhookURL64=3xk2ApjOwIZhkZgzoIua7nLSE2PVTJoyh+lz4rdbLZiBYAj2dB98
CFG
XDG_RUNTIME_DIR=$work/runtime "$program/quorman" >/dev/null 2>&1 &
pids+=($!)
main=$(window_named 30 '^Quorvel$')
sleep 1

# Backup menu, Properties, for the selected task 1.
choose "$main" b o
dialog=$(window_named 10 '^Properties$')
xdotool windowmove "$dialog" 40 40
sleep 0.8
ftp_x=160
ftp_y=123
s3_x=245
# The FTP and S3 switches of the target group lie at 160,123 and 245,123 of the dialog.
# Pages by a click on their tabs (no window manager here gives the dialog the keyboard).
tabs=(source:44 target:108 options:174 logging:245 email:310 plan:388 actions:471)
for entry in "${tabs[@]}"; do
    page=${entry%%:*}
    xdotool mousemove --window "$dialog" "${entry##*:}" 24 click 1
    sleep 0.5
    import -window "$dialog" "$out/properties-$page.png"
    if [ "$page" = target ]; then
        xdotool mousemove --window "$dialog" "$ftp_x" "$ftp_y" click 1
        sleep 0.5
        import -window "$dialog" "$out/properties-target-ftp.png"
        xdotool mousemove --window "$dialog" "$s3_x" "$ftp_y" click 1
        sleep 0.5
        import -window "$dialog" "$out/properties-target-s3.png"
    fi
done
xdotool mousemove --window "$dialog" 486 492 click 1
echo "screenshots in $out"
