#!/usr/bin/env bash
# Restore from a zipped backup against what an administrator does by hand. On a generated database of varied text
# (bench/text_rows.py: by default 1,400,000 order lines, about 480 MB), a task backs it up once into a zip archive
# with a password (AES-256); then every round times, in changing order:
#   (h) by hand: 7z x -p... the archive into a folder, then gbak -c of the unzipped backup into a new database,
#   (r) quorsvc /restore 1 into a new database (the entry streamed from the archive into gbak's standard input),
# and prints every round, the medians, the ratio, the size of the unzipped copy the hand pipeline writes to disk
# and the largest file other than the database that the restore's folder held while quorsvc ran.
#
# Usage: bench/restore_zipped.sh [build folder, default build-release]
#   BENCH_ROWS=n       rows of the generated database (about 340 bytes an order line)
#   BENCH_DATABASE=f   use this database (made by text_rows.py) instead of generating one; it is kept
#   BENCH_ROUNDS=n     rounds (5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
rows=${BENCH_ROWS:-1400000}
rounds=${BENCH_ROUNDS:-5}

. bench/common.sh
bench_build_quorsvc "$build"

bench_workdir quorvel-bench
mkdir -p "$work/run" "$work/backup" "$work/hand" "$work/target"
cp "$build/bin/quorsvc" "$work/run/quorsvc"
export ISC_USER=SYSDBA ISC_PASSWORD=masterkey
password="Bench pass 1"

database=${BENCH_DATABASE:-}
if [ -z "$database" ]; then
    database=$work/bench.fdb
    echo "Generating a database of $rows rows of varied text..."
    start=$(now)
    bench_text_database "$database" "$rows" orders
    echo "Generated in $(calc "$(now) - $start") s"
fi
echo "Database: $(megabytes "$database")"

bench_task /usr/bin "$database" "$work/backup" Priority=1 Zipped=1 "ZIPpass=$password" >"$work/run/QUORMAN.CFG"
"$work/run/quorsvc" /run 1 >/dev/null
archive=$work/backup/$(basename "$database" .fdb)_1.001.zip
entry=$(basename "$archive" .zip)
echo "Zipped backup: $(megabytes "$archive") ($archive)"

hand() {
    7z x -bd -y -p"$password" -o"$work/hand" "$archive" >/dev/null
    stat -c %s "$work/hand/$entry" >"$work/unzipped"
    gbak -c "$work/hand/$entry" "$work/target/hand.fdb"
}
ours() {
    "$work/run/quorsvc" /restore 1 "$archive" "$work/target/ours.fdb" >/dev/null
}
# The largest file in the target folder other than the database being built, polled while quorsvc runs.
watch_folder() {
    local largest=0 size
    while [ ! -e "$work/stop-watch" ]; do
        for file in "$work/target"/* "$work/target"/.*; do
            [ -f "$file" ] || continue
            case "$file" in *.restoring-* | *.fdb) continue ;; esac
            size=$(stat -c %s "$file" 2>/dev/null || echo 0)
            [ "$size" -gt "$largest" ] && largest=$size
        done
        sleep 0.2
    done
    echo "$largest" >"$work/largest"
}

: >"$work/h.times"
: >"$work/r.times"
for round in $(seq 1 "$rounds"); do
    order="h r"
    [ $((round % 2)) -eq 0 ] && order="r h"
    line="round $round:"
    for step in $order; do
        rm -rf "$work/hand"/* "$work/target"/* "$work/stop-watch"
        sync
        if [ "$step" = r ]; then
            watch_folder &
            watcher=$!
        fi
        start=$(now)
        if [ "$step" = h ]; then hand; else ours; fi
        seconds=$(calc "$(now) - $start")
        if [ "$step" = r ]; then
            touch "$work/stop-watch"
            wait "$watcher"
            echo 'select count(*) from T;' | isql-fb -q "$work/target/ours.fdb" |
                awk 'NF == 1 && $1 ~ /^[0-9]+$/' >"$work/rows"
        fi
        echo "$seconds" >>"$work/$step.times"
        line="$line $step $seconds s"
    done
    echo "$line"
done
unzipped=$(cat "$work/unzipped")
h=$(median <"$work/h.times")
r=$(median <"$work/r.times")
echo "median: by hand (7z x, then gbak -c) $h s; quorsvc /restore $r s; ratio quorsvc / by hand $(calc "$r / $h")"
echo "by hand, the unzipped backup on disk: $(mb "$unzipped"); quorsvc, the largest file beside the database:" \
    "$(mb "$(cat "$work/largest")")"
echo "rows of the database quorsvc restored: $(cat "$work/rows")"
