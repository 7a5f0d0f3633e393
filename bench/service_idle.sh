#!/usr/bin/env bash
# Idle cost of the running service: quorsvc started as systemd would (its own notify socket), with 1,000
# enabled tasks loaded and none due during the measurement. Prints the resident memory and the CPU time the
# process used over the window (3 minutes by default), and the CPU time extrapolated to one hour.
# Goals: under 10 MB resident, under 0.1 s CPU per hour.
#
# Usage: bench/service_idle.sh [path/to/quorsvc] [seconds]   (build quorsvc in Release first)
set -euo pipefail
quorsvc=${1:-build-release/bin/quorsvc}
seconds=${2:-180}
[ -x "$quorsvc" ] || { echo "quorsvc not found: $quorsvc" >&2; exit 2; }

work=$(mktemp -d /tmp/quorvel-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$quorsvc" "$work/quorsvc"

# 1,000 enabled tasks due twelve hours from now: none comes due while the service is measured.
hour=$(( ($(date +%-H) + 12) % 24 ))
{
    printf '[Options]\nTrace=0\nGBAKFldr=/usr/bin\n'
    for n in $(seq 1 1000); do
        printf '\n[Task%d]\nDatabase=/srv/firebird/db%d.fdb\nFile=1\nLocalFldr=%s/backups\nPlain=1\nPreserved=3\n' \
            "$n" "$n" "$work"
        printf 'Monday=1\nTuesday=1\nWednesday=1\nThursday=1\nFriday=1\nSaturday=1\nSunday=1\n'
        printf 'Time=%d\nMinute=%d\nLogFile=1\nLogFileName=%s/run%d.log\nEnabled=1\n' "$hour" $((n % 60)) "$work" "$n"
    done
} > "$work/QUORMAN.CFG"

/usr/bin/python3 - "$work" "$seconds" <<'PY'
import os, signal, socket, subprocess, sys, time

work, seconds = sys.argv[1], int(sys.argv[2])
tick = os.sysconf("SC_CLK_TCK")
page_kb = os.sysconf("SC_PAGE_SIZE") // 1024

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick  # utime + stime

def run_ns(pid):
    # Time on the CPU of every thread in nanoseconds (schedstat), finer than the clock ticks of stat.
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
            total += int(f.read().split()[0])
    return total

def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return -1

sock_path = os.path.join(work, "notify.sock")
sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
sock.bind(sock_path)
sock.settimeout(30)
env = dict(os.environ, NOTIFY_SOCKET=sock_path)
service = subprocess.Popen([os.path.join(work, "quorsvc")], env=env, stdout=subprocess.DEVNULL)
try:
    while b"READY=1" not in sock.recv(4096):
        pass
    time.sleep(2)  # configuration loaded and first pass made
    start_cpu, start_ns, start = cpu_seconds(service.pid), run_ns(service.pid), time.monotonic()
    time.sleep(seconds)
    cpu, elapsed = cpu_seconds(service.pid) - start_cpu, time.monotonic() - start
    ns = run_ns(service.pid) - start_ns
    rss, hwm = status(service.pid, "VmRSS"), status(service.pid, "VmHWM")
    print(f"tasks loaded:            1000 (none due)")
    print(f"start-up CPU:            {start_cpu:.3f} s (loading and the first pass)")
    print(f"resident memory:         {rss / 1024:.2f} MB (VmRSS), peak {hwm / 1024:.2f} MB (VmHWM)")
    per_hour = ns / 1e9 * 3600 / elapsed
    print(f"idle CPU over {elapsed:.0f} s:     {cpu:.2f} s in /proc/pid/stat ticks of 1/{tick} s; "
          f"{ns / 1e6:.3f} ms in schedstat")
    print(f"idle CPU per hour:       {per_hour:.4f} s (schedstat, extrapolated); "
          f"{cpu * 3600 / elapsed:.2f} s (stat ticks)")
    print(f"goals: resident < 10 MB: {'met' if rss < 10 * 1024 else 'MISSED'}; "
          f"CPU < 0.1 s/hour: {'met' if per_hour < 0.1 else 'MISSED'}")
finally:
    service.send_signal(signal.SIGTERM)
    service.wait(timeout=60)
PY
