#!/usr/bin/env bash
# Cost of a backup run around gbak: builds a database of about 500 MB, then times
#   (a) gbak alone followed by cp of the backup into a mirror folder, and
#   (b) "quorsvc /run 1" of a task that backs up the same database with a mirror folder,
# and prints the ratio (b)/(a) and the peak memory of the run. Each is timed seven times (BENCH_ROUNDS),
# in changing order; the median of each counts. BENCH_WARMUP=n runs n untimed rounds first: the first backups
# of the freshly filled database were seen to be slower, the runs' more than (a). Both replace the files of their previous round: (a) deletes them and writes new
# ones (timed), the run writes new files and renames them over the old ones. The run also flushes the backup
# and the mirror copy to disk before it renames them into place; (a) does not, so (a') adds a sync to (a).
# Usage: bench/run_gbak.sh [build folder, default build-run-rel (Release)]. BENCH_ROWS changes the size.
# BENCH_COMPARE=<another quorsvc> also times that program's run of the same task in every round, (b0), so two
# builds are compared on the same database under the same conditions.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-run-rel}
rows=${BENCH_ROWS:-125000}
compare=${BENCH_COMPARE:-}
rounds=${BENCH_ROUNDS:-7}
warmup=${BENCH_WARMUP:-0}

. bench/common.sh
bench_build_quorsvc "$build"

bench_workdir quorvel-bench
mkdir -p "$work/plain" "$work/plain-mirror" "$work/backup" "$work/mirror"
cp "$build/bin/quorsvc" "$work/quorsvc"
if [ -n "$compare" ]; then
    mkdir -p "$work/compare"
    cp "$compare" "$work/compare/quorsvc"
fi
database=$work/bench.fdb
export ISC_USER=SYSDBA ISC_PASSWORD=masterkey

echo "Building a database of $rows rows of about 4 kB each..."
start=$(now)
bench_uuid_database "$database" "$rows"
echo "Database: $(du -m "$database" | cut -f1) MB in $(calc "$(now) - $start") s"

bench_task /usr/bin "$database" "$work/backup" "MirrorFldr=$work/mirror" Priority=1 >"$work/QUORMAN.CFG"
[ -z "$compare" ] || cp "$work/QUORMAN.CFG" "$work/compare/QUORMAN.CFG"

# Prints the time of gbak + cp (with the deletion of the previous files), then the time until both files are
# also on disk (as the run makes sure).
time_plain() {
    local t0 t1
    t0=$(now)
    rm -f "$work/plain/bench.fbk"
    /usr/bin/time -f %M -o "$work/gbak-rss.txt" gbak -b "$database" "$work/plain/bench.fbk"
    rm -f "$work/plain-mirror/bench.fbk"
    cp "$work/plain/bench.fbk" "$work/plain-mirror/bench.fbk"
    t1=$(now)
    sync "$work/plain/bench.fbk" "$work/plain-mirror/bench.fbk"
    echo "$(calc "$t1 - $t0") $(calc "$(now) - $t0")"
}
# (a'') the run's file moves done by hand: gbak into a new name, renamed over the previous backup, cp into a new
# name, renamed over the previous mirror copy, then sync. This is what keeping the previous backup until the new
# one exists costs without any of the run's own work.
time_by_hand() {
    local t0
    t0=$(now)
    gbak -b "$database" "$work/plain/bench.fbk.new"
    mv -f "$work/plain/bench.fbk.new" "$work/plain/bench.fbk"
    cp "$work/plain/bench.fbk" "$work/plain-mirror/bench.fbk.new"
    mv -f "$work/plain-mirror/bench.fbk.new" "$work/plain-mirror/bench.fbk"
    sync "$work/plain/bench.fbk" "$work/plain-mirror/bench.fbk"
    calc "$(now) - $t0"
}
time_run() {
    local t0
    t0=$(now)
    "$1/quorsvc" /run 1
    calc "$(now) - $t0"
}
# One more run, not timed, for memory: /usr/bin/time -v reports the largest process of the run (gbak
# included); the run's own high-water mark of resident memory (VmHWM) is sampled while it works.
measure_memory() {
    local pid child="" hwm=0 key value
    /usr/bin/time -v -o "$work/time.txt" "$work/quorsvc" /run 1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        [ -z "$child" ] && child=$(pgrep -P "$pid" -x quorsvc || true)
        if [ -n "$child" ] && [ -r "/proc/$child/status" ]; then
            while read -r key value _; do
                [ "$key" = "VmHWM:" ] && [ "$value" -gt "$hwm" ] && hwm=$value
            done <"/proc/$child/status" || true
        fi
        sleep 0.02
    done
    wait "$pid"
    echo "$hwm"
}

: >"$work/a.txt"
: >"$work/b.txt"
: >"$work/s.txt"
: >"$work/h.txt"
: >"$work/c.txt"
# The timed steps take turns in each place of the round: on this machine a step's time was seen to depend on the
# step before it by up to 0.7 s, so no step may always follow the same one. Before each,
# the database is read once: this machine takes cold pages out of the page cache within seconds (kdamond), so
# without it gbak reads a varying part of the database from disk and its time swings by up to 0.7 s.
# Orders of the steps, used in turn: each step comes first, and right after each other step, equally often.
orders=("plain run" "run plain")
[ -z "$compare" ] || orders=("plain run compare" "run compare plain" "compare plain run" "plain compare run"
    "compare run plain" "run plain compare")
a="" s="" b="" c=""
time_step() {
    case $1 in
    plain) read -r a s < <(time_plain) ;;
    run) b=$(time_run "$work") ;;
    compare) c=$(time_run "$work/compare") ;;
    esac
}
for ((round = 0; round < warmup; round++)); do
    for step in ${orders[round % ${#orders[@]}]}; do
        time_step "$step"
    done
    time_by_hand >/dev/null
done
a="" s="" b="" c=""
for round in $(seq "$rounds"); do
    for step in ${orders[(round - 1) % ${#orders[@]}]}; do
        sync
        cat "$database" >/dev/null
        time_step "$step"
    done
    sync
    cat "$database" >/dev/null
    m=$(time_by_hand)
    echo "$m" >>"$work/h.txt"
    echo "$a" >>"$work/a.txt"
    echo "$s" >>"$work/s.txt"
    echo "$b" >>"$work/b.txt"
    compared=""
    if [ -n "$compare" ]; then
        echo "$c" >>"$work/c.txt"
        compared=", (b0) compared quorsvc /run ${c} s"
    fi
    echo "round $round: (a) gbak + cp ${a} s (${s} s with sync), (b) quorsvc /run ${b} s, (a'') by hand ${m} s${compared}"
done
best_a=$(median <"$work/a.txt")
best_b=$(median <"$work/b.txt")
best_s=$(median <"$work/s.txt")
best_m=$(median <"$work/h.txt")
hwm=$(measure_memory)

for errors in "$work/Error_1.log" "$work/compare/Error_1.log"; do
    if [ -f "$errors" ]; then
        echo "The run recorded errors ($errors):"
        cat "$errors"
        exit 1
    fi
done
cmp -s "$work/backup/bench_1.001" "$work/mirror/bench_1.001" || { echo "mirror differs from backup"; exit 1; }
echo "Backup: $(du -m "$work/backup/bench_1.001" | cut -f1) MB"
echo "(a) gbak + cp, median:    ${best_a} s"
echo "(b) quorsvc /run, median: ${best_b} s"
echo "(a') gbak + cp + sync, median: ${best_s} s"
echo "ratio (b)/(a):      $(awk "BEGIN { printf \"%.3f\", $best_b / $best_a }")"
echo "(a'') the run's file moves by hand, median: ${best_m} s"
echo "ratio (b)/(a'):     $(awk "BEGIN { printf \"%.3f\", $best_b / $best_s }")"
echo "ratio (b)/(a''):    $(awk "BEGIN { printf \"%.3f\", $best_b / $best_m }")"
if [ -n "$compare" ]; then
    best_c=$(median <"$work/c.txt")
    echo "(b0) compared quorsvc /run ($compare), median: ${best_c} s"
    echo "ratio (b0)/(a):     $(awk "BEGIN { printf \"%.3f\", $best_c / $best_a }")"
fi
echo "peak memory of quorsvc itself (VmHWM, sampled): ${hwm} kB"
echo "peak memory reported by /usr/bin/time -v for the run (largest process, gbak included): $(awk -F': ' '/Maximum resident/ {print $2}' "$work/time.txt") kB"
echo "peak memory of gbak alone in (a): $(cat "$work/gbak-rss.txt") kB"
