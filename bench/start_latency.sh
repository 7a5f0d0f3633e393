#!/usr/bin/env bash
# How late GBAK starts after its minute begins: the real service (quorsvc started as systemd would, with its own
# notify socket) runs one task due in each of the next N minutes (6 by default), with a stand-in for gbak that only
# records the wall-clock time it was started at and writes a small backup. Prints the start latency of each minute
# (time after the minute's first instant) and their median. Goal: median under 10 ms.
# A second quorsvc (another build) may be given: it runs beside the first, on the same minutes, in its own folder.
#
# Usage: bench/start_latency.sh [path/to/quorsvc] [minutes] [path/to/another/quorsvc]   (Release builds)
set -euo pipefail
quorsvc=${1:-build-release/bin/quorsvc}
minutes=${2:-6}
other=${3:-}
[ -x "$quorsvc" ] || { echo "quorsvc not found: $quorsvc" >&2; exit 2; }

work=$(mktemp -d /tmp/quorvel-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The stand-in gbak: a small C program, so that its own start-up adds next to nothing to what is measured.
cat >"$work/record.c" <<'C'
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
int main(int argc, char** argv) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char line[64];
    int n = snprintf(line, sizeof line, "%lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec);
    int log = open(STARTS, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log < 0 || write(log, line, (size_t)n) != n)
        return 1;
    int out = open(argv[argc - 1], O_WRONLY | O_CREAT | O_TRUNC, 0600);
    return out >= 0 && write(out, "backup\n", 7) == 7 && close(out) == 0 ? 0 : 1;
}
C

# Each service folder: the program, a stand-in gbak recording into starts.txt, and one task per minute from the
# minute after next on (the service's first pass must not race with the first of them).
first=$(( ($(date +%s) / 60 + 2) * 60 ))
prepare() {
    local folder=$1 program=$2
    mkdir -p "$folder/bin" "$folder/backups"
    cp "$program" "$folder/quorsvc"
    cc -O2 -DSTARTS="\"$folder/starts.txt\"" -o "$folder/bin/gbak" "$work/record.c"
    {
        printf '[Options]\nTrace=0\nGBAKFldr=%s/bin\n' "$folder"
        for i in $(seq 0 $((minutes - 1))); do
            local at=$((first + 60 * i))
            printf '\n[Task%d]\nDatabase=/srv/firebird/db%d.fdb\nFile=1\nLocalFldr=%s/backups\nPlain=1\nPreserved=1\n' \
                "$((i + 1))" "$((i + 1))" "$folder"
            printf 'Monday=1\nTuesday=1\nWednesday=1\nThursday=1\nFriday=1\nSaturday=1\nSunday=1\n'
            printf 'Time=%d\nMinute=%d\nEnabled=1\n' "$((10#$(date -d "@$at" +%H)))" "$((10#$(date -d "@$at" +%M)))"
        done
    } >"$folder/QUORMAN.CFG"
}
prepare "$work/a" "$quorsvc"
[ -z "$other" ] || prepare "$work/b" "$other"

/usr/bin/python3 - "$work" "$first" "$minutes" "$quorsvc" "$other" <<'PY'
import os, signal, socket, statistics, subprocess, sys, time

work, first, minutes, names = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
folders = [os.path.join(work, f) for f, name in zip("ab", names) if name]
services = []
for folder in folders:
    sock_path = os.path.join(folder, "notify.sock")
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(sock_path)
    sock.settimeout(30)
    env = dict(os.environ, NOTIFY_SOCKET=sock_path)
    service = subprocess.Popen([os.path.join(folder, "quorsvc")], env=env, stdout=subprocess.DEVNULL)
    while b"READY=1" not in sock.recv(4096):
        pass
    services.append((service, sock))
try:
    end = first + 60 * minutes + 5
    print(f"{len(services)} service(s) running; {minutes} minutes from {time.strftime('%H:%M', time.localtime(first))}"
          f", done at {time.strftime('%H:%M:%S', time.localtime(end))}", flush=True)
    time.sleep(max(0, end - time.time()))
finally:
    for service, _ in services:
        service.send_signal(signal.SIGTERM)
        service.wait(timeout=60)
for folder, name in zip(folders, [n for n in names if n]):
    path = os.path.join(folder, "starts.txt")
    starts = [float(line) for line in open(path)] if os.path.exists(path) else []
    latencies = []
    print(f"\n{name}:")
    for t in sorted(starts):
        minute = int(t // 60) * 60
        latency = (t - minute) * 1000
        latencies.append(latency)
        print(f"  {time.strftime('%H:%M', time.localtime(minute))}  gbak started {latency:8.2f} ms after the minute began")
    if len(latencies) != minutes:
        print(f"  {len(latencies)} starts recorded, {minutes} expected")
    if latencies:
        median = statistics.median(latencies)
        print(f"  median {median:.2f} ms over {len(latencies)} minutes; goal < 10 ms: {'met' if median < 10 else 'MISSED'}")
PY
