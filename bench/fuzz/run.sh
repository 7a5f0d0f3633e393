#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz/, apart from the normal build) and runs them one after
# the other, one job each, then prints per target the executions, the time and the findings (crashes, leaks,
# time-outs, out-of-memory, sanitizer reports, broken properties).
#
#   bench/fuzz/run.sh SECONDS [TARGET...]        run each target for SECONDS
#   bench/fuzz/run.sh --runs N [TARGET...]       run each target for N executions
#   bench/fuzz/run.sh --runs N --within SECONDS [TARGET...]
#                                                 for N executions, but no longer than SECONDS
# FUZZ_MAX_LEN=n limits the inputs to n bytes (libFuzzer's default follows the seeds, at least 4096).
#
# New inputs that reach new code are kept in build-fuzz/fuzz-corpus/TARGET (reused by the next run); the log and
# the inputs of the findings of each run go to build-fuzz/fuzz-runs/DATE/TARGET. A finding's input replays with
#   build-fuzz/bin/fuzz_TARGET FILE
# Exit code 1 when anything was found.
set -euo pipefail

usage() {
    echo "usage: $0 SECONDS [TARGET...] | $0 --runs N [--within SECONDS] [TARGET...]" >&2
    exit 2
}

[ $# -ge 1 ] || usage
if [ "$1" = "--runs" ]; then
    [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || usage
    limit=(-runs="$2")
    shift 2
    if [ "${1:-}" = "--within" ]; then
        [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || usage
        limit+=(-max_total_time="$2")
        shift 2
    fi
else
    [[ "$1" =~ ^[0-9]+$ ]] || usage
    limit=(-max_total_time="$1")
    shift
fi

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${QUORVEL_FUZZ_BUILD:-$root/build-fuzz}
all_targets=(profile base64 address_list command_line gbak_command)
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${all_targets[@]}"); fi

for t in "${targets[@]}"; do
    [ -d "$here/corpus/$t" ] || { echo "unknown target: $t (known: ${all_targets[*]})" >&2; exit 2; }
done

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1
then
    echo "clang++ with libFuzzer is needed: scripts/setup installs it (packages clang, libclang-rt-14-dev)." >&2
    exit 1
fi
CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZ=ON \
    -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF >/dev/null

cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

runs="$build/fuzz-runs/$(date +%Y%m%d-%H%M%S)"
rows=()
found=0
for t in "${targets[@]}"; do
    out="$runs/$t"
    corpus="$build/fuzz-corpus/$t"
    mkdir -p "$out/findings" "$corpus"
    start=$(date +%s.%N)
    # -timeout: an input that takes longer than 10 s counts as a hang; -rss_limit_mb: more than 2 GiB as a leak
    # or a runaway allocation. Leak detection is on (LeakSanitizer after inputs whose mallocs and frees differ).
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/bin/fuzz_$t" "${limit[@]}" ${FUZZ_MAX_LEN:+-max_len="$FUZZ_MAX_LEN"} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$out/findings/" "$corpus" "$here/corpus/$t" >"$out/log" 2>&1 && status=0 || status=$?
    end=$(date +%s.%N)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", b - a }')
    execs=$(awk '/^stat::number_of_executed_units:/ { print $2 }' "$out/log" | tail -1)
    # Without final statistics (a finding stops the run), the last status line tells how far it got.
    [ -n "$execs" ] || execs=$(grep -oE '^#[0-9]+' "$out/log" | tail -1 | tr -d '#')
    [ -n "$execs" ] || execs=0
    artifacts=$(find "$out/findings" -type f | wc -l)
    reports=$(grep -cE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|Property broken:' \
        "$out/log" || true)
    findings=$((artifacts > reports ? artifacts : reports))
    [ "$status" -eq 0 ] || [ "$findings" -gt 0 ] || findings=1
    what="-"
    if [ "$findings" -gt 0 ]; then
        found=1
        what=$(grep -m1 -oE 'ERROR: [A-Za-z]+: [a-z-]+|runtime error: .{0,60}|Property broken: .*|ERROR: libFuzzer: .*' \
            "$out/log" || echo "exit status $status")
    fi
    rate=$(awk -v e="$execs" -v s="$seconds" 'BEGIN { printf "%.0f", (s > 0 ? e / s : e) }')
    rows+=("$(printf '%-14s %12s %8s %10s %8s  %s' "$t" "$execs" "$seconds" "$rate" "$findings" "$what")")
done

echo
printf '%-14s %12s %8s %10s %8s  %s\n' target executions seconds exec/s findings first
for row in "${rows[@]}"; do
    echo "$row"
done
echo "logs and finding inputs: $runs"
exit "$found"
