#!/usr/bin/env bash
# Cost of verifying a backup by a test restore: builds a database (BENCH_ROWS rows of about 4 kB of varied text,
# default 25,000: about 100 MB), then times "quorsvc /run 1" of a task that backs it up, without and with
# VerifyRestore, BENCH_ROUNDS times each (default 5) in alternating order, and prints the medians and the ratio.
# Usage: bench/verify_restore.sh [build folder, default build-run-rel (Release)].
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-run-rel}
rows=${BENCH_ROWS:-25000}
rounds=${BENCH_ROUNDS:-5}

. bench/common.sh
bench_build_quorsvc "$build"

bench_workdir quorvel-bench
database=$work/bench.fdb
export ISC_USER=SYSDBA ISC_PASSWORD=masterkey
echo "Building a database of $rows rows..."
bench_uuid_database "$database" "$rows"
echo "Database: $(du -m "$database" | cut -f1) MB"

for kind in plain verified; do
    mkdir -p "$work/$kind/backup"
    cp "$build/bin/quorsvc" "$work/$kind/quorsvc"
    verify=0
    [ "$kind" = verified ] && verify=1
    bench_task /usr/bin "$database" "$work/$kind/backup" Time=0 Minute=0 "VerifyRestore=$verify" \
        >"$work/$kind/QUORMAN.CFG"
done

run() { # kind -> seconds
    local start
    start=$(now)
    "$work/$1/quorsvc" /run 1 >/dev/null 2>"$work/$1.err" || { cat "$work/$1.err" >&2; exit 1; }
    calc "$(now) - $start"
}
for round in $(seq 1 "$rounds"); do
    if [ $((round % 2)) -eq 1 ]; then
        run plain >>"$work/plain.times"
        run verified >>"$work/verified.times"
    else
        run verified >>"$work/verified.times"
        run plain >>"$work/plain.times"
    fi
done
plain=$(median <"$work/plain.times")
verified=$(median <"$work/verified.times")
echo "Backup size: $(du -m "$work/plain/backup/bench_1.001" | cut -f1) MB"
echo "quorsvc /run without verification: median $plain s over $rounds rounds"
echo "quorsvc /run with VerifyRestore:    median $verified s over $rounds rounds"
echo "Verification costs $(calc "($verified - $plain) / $plain * 100") % of the backup alone; ratio $(calc "$verified / $plain")"
