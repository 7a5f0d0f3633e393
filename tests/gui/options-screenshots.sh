#!/usr/bin/env bash
# Screenshots of the options dialog under Xvfb, one per tab, as PNG files in the folder given.
# Usage: options-screenshots.sh QUORMAN_BINARY OUTPUT_FOLDER
set -euo pipefail
binary=$1
out=$(cd "$2" && pwd)
. "$(dirname "$0")/xsession.sh"
start_x 1024x640

program=$work/program
mkdir -p "$program" "$work/runtime" "$work/config"
chmod 700 "$work/runtime"
cp "$binary" "$program/quorman"
cat >"$program/QUORMAN.CFG" <<CFG
[Options]
GBAKFldr=/opt/firebird/bin
Startup=0
Mode=0
Trace=1
EmailMode=1
SenderEmail=backup@example.org
SenderName=Nightly backup
ProxyHost=proxy.example.org
ProxyPort=3128
ProxyType=4
SmartSet12MonthBackup=1
MailCAFile=/etc/ssl/certs/company-ca.pem
MetricsFile=/var/lib/prometheus/node-exporter/quorvel.prom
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
Enabled=1
CFG
XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config "$program/quorman" >/dev/null 2>&1 &
pids+=($!)
main=$(window_named 30 '^Quorvel$')
sleep 1
choose "$main" v o
dialog=$(window_named 10 '^Quorvel Options$')
xdotool windowmove "$dialog" 200 60
sleep 0.8
for tab in general trace email proxy extras; do
    import -window "$dialog" "$out/options-$tab.png"
    xdotool key --window "$dialog" ctrl+Tab
    sleep 0.6
done
xdotool key --window "$dialog" Escape 2>/dev/null || true
echo "screenshots in $out"
