#!/usr/bin/env bash
# A zipped backup run against what an administrator scripts by hand. On a generated database of varied text
# (bench/text_rows.py: by default 1,400,000 order lines, about 480 MB, a gbak backup of about 410 MB that deflate
# shrinks about 5:1), every round times, in changing order:
#   (g) gbak -b alone,
#   (z) the shell's gbak -b && zip -9,
#   (p) the shell's gbak -b && pigz -6 (all cores; a .gz, no zip container, no password),
#   (r) quorsvc /run 1 of a task that backs the database up into a zip archive with a password (AES-256),
# and, with BENCH_COMPARE=<another quorsvc>, (c) that program's run of the same task. Prints every round, the
# medians, the archive sizes, the ratios of the run to each, and the run's peak memory.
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

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quorsvc >/tmp/quorvel-bench-build.log 2>&1 || {
    cat /tmp/quorvel-bench-build.log
    exit 1
}

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mb() { awk "BEGIN { printf \"%.1f MB\", $(stat -c %s "$1") / 1e6 }"; }

work=$(mktemp -d /tmp/quorvel-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/shell" "$work/backup" "$work/run"
cp "$build/bin/quorsvc" "$work/run/quorsvc"
export ISC_USER=SYSDBA ISC_PASSWORD=masterkey

database=${BENCH_DATABASE:-}
if [ -z "$database" ]; then
    database=$work/bench.fdb
    echo "Generating a database of $rows rows ($kind) of varied text..."
    start=$(now)
    echo "create database '$database' page_size 16384;" | isql-fb -q
    gfix -write async "$database" # only while filling it
    /usr/bin/python3 bench/text_rows.py "$rows" "$kind" | isql-fb -q "$database"
    gfix -write sync "$database"
    echo "Generated in $(calc "$(now) - $start") s"
fi
echo "Database: $(mb "$database")"

task() {
    cat <<CFG
[Options]
GBAKFldr=/usr/bin
[Task1]
Database=$database
UseISC_USER=1
UseISC_PASSWORD=1
File=1
LocalFldr=$1
Plain=1
Preserved=1
Priority=1
Zipped=1
ZIPpass=Bench pass 1
Enabled=1
CFG
}
task "$work/backup" >"$work/run/QUORMAN.CFG"
if [ -n "$compare" ]; then
    mkdir -p "$work/compare" "$work/compare-backup"
    cp "$compare" "$work/compare/quorsvc"
    task "$work/compare-backup" >"$work/compare/QUORMAN.CFG"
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
step() {
    case $1 in
    g | z | p) "step_$1" ;;
    r) timed "$work/run/quorsvc" /run 1 ;;
    c) timed "$work/compare/quorsvc" /run 1 ;;
    esac
}

steps=(g z p r)
[ -z "$compare" ] || steps+=(c)
declare -A times
for s in "${steps[@]}"; do : >"$work/$s.txt"; : >"$work/$s.cpu"; done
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
    done
    for s in "${steps[@]}"; do line+=" ($s) ${times[$s]}"; done
    echo "$line"
done

for errors in "$work/run/Error_1.log" "$work/compare/Error_1.log"; do
    if [ -f "$errors" ]; then
        echo "The run recorded errors ($errors):"
        cat "$errors"
        exit 1
    fi
done
archive=$work/backup/$(basename "${database%.*}")_1.001.zip
7z t -bd "-pBench pass 1" "$archive" >/dev/null || { echo "7-Zip finds the run's archive broken"; exit 1; }
[ -z "$compare" ] || echo "compared run's archive: $(mb "$work/compare-backup/$(basename "$archive")")"

# One more run, not timed, for memory: the run's high-water mark of resident memory (VmHWM), sampled.
"$work/run/quorsvc" /run 1 &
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
r=$(median <"$work/r.txt")
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
echo
echo "Backup (gbak -b):                     $(awk "BEGIN { printf \"%.1f MB\", $(cat "$work/backup-size") / 1e6 }")"
echo "Sizes: zip -9 $(mb "$work/shell/bench.zip"), pigz -6 $(mb "$work/shell/bench.fbk.gz"), quorsvc /run $(mb "$archive")"
cpu() { median <"$work/$1.cpu"; }
echo "(g) gbak -b alone, median:            $g s ($(cpu g) CPU-s)"
echo "(z) gbak -b && zip -9, median:        $z s ($(cpu z) CPU-s)"
echo "(p) gbak -b && pigz -6, median:       $p s ($(cpu p) CPU-s)"
echo "(r) quorsvc /run zipped (AES), median: $r s ($(cpu r) CPU-s)"
echo "ratios: (r)/(g) $(ratio "$r" "$g")   (r)/(z) $(ratio "$r" "$z")   (r)/(p) $(ratio "$r" "$p")   (p)/(g) $(ratio "$p" "$g")"
if [ -n "$compare" ]; then
    c=$(median <"$work/c.txt")
    echo "(c) compared quorsvc /run ($compare), median: $c s ($(cpu c) CPU-s); (c)/(g) $(ratio "$c" "$g")"
fi
echo "peak memory of quorsvc /run (VmHWM, sampled): ${hwm} kB"
echo "goal (r)/(g) < 2.5: $(awk "BEGIN { print ($r / $g < 2.5) ? \"met\" : \"MISSED\" }")"
cores=$(nproc)
echo "on $cores idle cores (r) could take no less than max((g), its CPU time / $cores):" \
    "$(awk "BEGIN { f = $(cpu r) / $cores; if (f < $g) f = $g; printf \"%.2f s = %.2f x (g)\", f, f / $g }")"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
