#!/usr/bin/env bash
# A zipped backup run against gbak alone and what an administrator scripts by hand. On a generated database of
# varied text (bench/text_rows.py: by default 1,400,000 order lines, about 480 MB, a gbak backup of about 410 MB
# that deflate shrinks about 5:1), every round times, in changing order:
#   (g) gbak -b alone,
#   (z) the shell's gbak -b && zip -9,
#   (p) the shell's gbak -b && pigz -6 (all cores; a .gz, no zip container, no password),
#   (n) quorsvc /run 1 of a task that backs the database up into a zip archive with a password (AES-256), at
#       Priority Normal (nice 0),
#   (l) the same task at Priority Low (nice 19, idle I/O class),
# and, with BENCH_COMPARE=<another quorsvc>, (c) that program's run of the task at Normal (GBAK's time inside it too). Every step prints its
# wall-clock time and the CPU time (user + system) of everything it ran; the runs also GBAK's own time inside them
# (GBAKFldr holds a stand-in that runs /usr/bin/gbak under /usr/bin/time). Then the medians, the archive sizes, the
# ratios, the run's peak memory, and how busy the machine was with other work meanwhile (from /proc/stat): on a
# shared machine the wall-clock times follow the others' load, the CPU times much less.
#
# Usage: bench/zipped_run.sh [build folder, default build-release]
#   BENCH_ROWS=n       rows of the generated database (its size follows: about 340 bytes an order line)
#   BENCH_KIND=k       kind of rows: orders (default) or notes (long texts: slow to compress, quick to back up)
#   BENCH_DATABASE=f   use this database (made by text_rows.py) instead of generating one; it is kept
#   BENCH_ROUNDS=n     rounds (5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
rows=${BENCH_ROWS:-1400000}
kind=${BENCH_KIND:-orders}
rounds=${BENCH_ROUNDS:-5}
compare=${BENCH_COMPARE:-}

. bench/common.sh
bench_build_quorsvc "$build"

bench_workdir quorvel-bench
mkdir -p "$work/shell" "$work/backup" "$work/low-backup" "$work/run" "$work/low" "$work/gbak"
cp "$build/bin/quorsvc" "$work/run/quorsvc"
cp "$build/bin/quorsvc" "$work/low/quorsvc"
# GBAK as the runs start it, timed: its wall-clock and CPU time go to the file named by GBAK_TIMES.
cat >"$work/gbak/gbak" <<'SH'
#!/bin/sh
exec /usr/bin/time -f "%e %U %S" -o "$GBAK_TIMES" /usr/bin/gbak "$@"
SH
chmod +x "$work/gbak/gbak"
export ISC_USER=SYSDBA ISC_PASSWORD=masterkey

database=${BENCH_DATABASE:-}
if [ -z "$database" ]; then
    database=$work/bench.fdb
    echo "Generating a database of $rows rows ($kind) of varied text..."
    start=$(now)
    bench_text_database "$database" "$rows" "$kind"
    echo "Generated in $(calc "$(now) - $start") s"
fi
echo "Database: $(megabytes "$database")"

task() {
    bench_task "$work/gbak" "$database" "$1" "Priority=$2" Zipped=1 "ZIPpass=Bench pass 1"
}
task "$work/backup" 1 >"$work/run/QUORMAN.CFG"
task "$work/low-backup" 0 >"$work/low/QUORMAN.CFG"
if [ -n "$compare" ]; then
    mkdir -p "$work/compare" "$work/compare-backup"
    cp "$compare" "$work/compare/quorsvc"
    task "$work/compare-backup" 1 >"$work/compare/QUORMAN.CFG"
fi

# Each step removes what it made before, outside its time, except the runs, which replace the slot's archive as
# they always do. A step prints its wall-clock time and the CPU time (user + system) of everything it ran: on a
# machine other work keeps busy, the CPU time tells what the step costs whatever the load.
timed() {
    local t0=$(now)
    /usr/bin/time -f "%U %S" -o "$work/cpu" "$@"
    echo "$(calc "$(now) - $t0") $(awk '{ print $1 + $2 }' "$work/cpu")"
}
step_g() {
    rm -f "$work/shell/bench.fbk"
    timed gbak -b "$database" "$work/shell/bench.fbk"
    stat -c %s "$work/shell/bench.fbk" >"$work/backup-size"
}
step_z() {
    rm -f "$work/shell/bench.fbk" "$work/shell/bench.zip"
    timed sh -c 'gbak -b "$1" "$2/bench.fbk" && zip -q -9 "$2/bench.zip" "$2/bench.fbk"' sh "$database" "$work/shell"
}
step_p() {
    rm -f "$work/shell/bench.fbk" "$work/shell/bench.fbk.gz"
    timed sh -c 'gbak -b "$1" "$2/bench.fbk" && pigz -6 "$2/bench.fbk"' sh "$database" "$work/shell"
}
# A run, and GBAK's own wall-clock and CPU time inside it (into $work/<step>.gbak and .gbakcpu).
step_run() {
    rm -f "$work/gbak-times"
    GBAK_TIMES=$work/gbak-times timed "$1/quorsvc" /run 1
    awk '{ print $1 >> "'"$work/$2.gbak"'"; print $2 + $3 >> "'"$work/$2.gbakcpu"'" }' "$work/gbak-times"
}
step() {
    case $1 in
    g | z | p) "step_$1" ;;
    n) step_run "$work/run" n ;;
    l) step_run "$work/low" l ;;
    c) step_run "$work/compare" c ;;
    esac
}

# Busy time of all processors so far, in seconds (user, nice, system, irq, softirq, steal of /proc/stat).

steps=(g z p n l)
[ -z "$compare" ] || steps+=(c)
declare -A times
for s in "${steps[@]}"; do : >"$work/$s.txt"; : >"$work/$s.cpu"; : >"$work/$s.gbak"; : >"$work/$s.gbakcpu"; done
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
busy_start=$(busy)
bench_start=$(now)
ours=0
# The steps take turns in each place of the round (a step's time was seen to depend on the one before it); before
# each, the database is read once so that gbak never reads a varying part of it from disk.
for round in $(seq "$rounds"); do
    shift_by=$(((round - 1) % ${#steps[@]}))
    order=("${steps[@]:shift_by}" "${steps[@]:0:shift_by}")
    line="round $round:"
    for s in "${order[@]}"; do
        sync
        cat "$database" >/dev/null
        read -r wall cpu < <(step "$s")
        times[$s]="$wall s ($cpu CPU-s)"
        echo "$wall" >>"$work/$s.txt"
        echo "$cpu" >>"$work/$s.cpu"
        ours=$(calc "$ours + $cpu")
    done
    for s in "${steps[@]}"; do line+=" ($s) ${times[$s]}"; done
    echo "$line"
done

bench_wall=$(calc "$(now) - $bench_start")
others=$(calc "$(busy) - $busy_start - $ours")
for errors in "$work/run/Error_1.log" "$work/low/Error_1.log" "$work/compare/Error_1.log"; do
    if [ -f "$errors" ]; then
        echo "The run recorded errors ($errors):"
        cat "$errors"
        exit 1
    fi
done
archive=$work/backup/$(basename "${database%.*}")_1.001.zip
for a in "$archive" "$work/low-backup/$(basename "$archive")"; do
    7z t -bd "-pBench pass 1" "$a" >/dev/null || { echo "7-Zip finds the run's archive $a broken"; exit 1; }
done
[ -z "$compare" ] || echo "compared run's archive: $(megabytes "$work/compare-backup/$(basename "$archive")")"

# One more run, not timed, for memory: the run's high-water mark of resident memory (VmHWM), sampled.
GBAK_TIMES=$work/gbak-times "$work/run/quorsvc" /run 1 &
pid=$!
hwm=0
while kill -0 "$pid" 2>/dev/null; do
    value=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$value" ] && [ "$value" -gt "$hwm" ] && hwm=$value
    sleep 0.02
done
wait "$pid"

g=$(median <"$work/g.txt")
z=$(median <"$work/z.txt")
p=$(median <"$work/p.txt")
n=$(median <"$work/n.txt")
l=$(median <"$work/l.txt")
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
cpu() { median <"$work/$1.cpu"; }
gbak_in() { echo "$(median <"$work/$1.gbak") s ($(median <"$work/$1.gbakcpu") CPU-s)"; }
echo
echo "Backup (gbak -b):                     $(mb "$(cat "$work/backup-size")")"
echo "Sizes: zip -9 $(megabytes "$work/shell/bench.zip"), pigz -6 $(megabytes "$work/shell/bench.fbk.gz"), quorsvc /run $(megabytes "$archive")"
echo "(g) gbak -b alone, median:             $g s ($(cpu g) CPU-s)"
echo "(z) gbak -b && zip -9, median:         $z s ($(cpu z) CPU-s)"
echo "(p) gbak -b && pigz -6, median:        $p s ($(cpu p) CPU-s)"
echo "(n) quorsvc /run, Normal, median:      $n s ($(cpu n) CPU-s); GBAK inside it $(gbak_in n)"
echo "(l) quorsvc /run, Low, median:         $l s ($(cpu l) CPU-s); GBAK inside it $(gbak_in l)"
echo "ratios: (n)/(g) $(ratio "$n" "$g")   (l)/(g) $(ratio "$l" "$g")   (n)/(z) $(ratio "$n" "$z")   (n)/(p) $(ratio "$n" "$p")   (p)/(g) $(ratio "$p" "$g")"
echo "GBAK inside the run against GBAK alone: Normal $(ratio "$(median <"$work/n.gbak")" "$g") (wall)," \
    "$(ratio "$(median <"$work/n.gbakcpu")" "$(cpu g)") (CPU); Low $(ratio "$(median <"$work/l.gbak")" "$g") (wall)"
echo "CPU time, run against gbak alone: Normal $(ratio "$(cpu n)" "$(cpu g)"), Low $(ratio "$(cpu l)" "$(cpu g)")"
if [ -n "$compare" ]; then
    c=$(median <"$work/c.txt")
    echo "(c) compared quorsvc /run ($compare), Normal, median: $c s ($(cpu c) CPU-s); GBAK inside it $(gbak_in c);" \
        "(c)/(g) $(ratio "$c" "$g")"
fi
echo "peak memory of quorsvc /run (VmHWM, sampled): ${hwm} kB"
echo "goal (n)/(g) and (l)/(g) < 1.25: $(awk "BEGIN { print ($n / $g < 1.25 && $l / $g < 1.25) ? \"met\" : \"MISSED\" }")"
cores=$(nproc)
echo "on $cores idle cores (n) could take no less than max((g), its CPU time / $cores):" \
    "$(awk "BEGIN { f = $(cpu n) / $cores; if (f < $g) f = $g; printf \"%.2f s = %.2f x (g)\", f, f / $g }")"
echo "machine: $cores processors; other work took $(awk "BEGIN { printf \"%.2f\", $others / $bench_wall }") of them on" \
    "average during the rounds ($(awk "BEGIN { printf \"%.0f\", $others }") CPU-s in $(awk "BEGIN { printf \"%.0f\", $bench_wall }") s);" \
    "load average at the start $load_start, at the end $(cut -d' ' -f1-3 /proc/loadavg)"
