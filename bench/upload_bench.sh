#!/bin/bash
# Upload throughput over loopback: the engine's FTP session against `curl -T` with the same protocol, for plain FTP,
# FTP over explicit TLS (pyftpdlib's TLS handler, a CA made here) and SFTP (OpenSSH's sshd with keys made here, key
# login), each on the same file of UPLOAD_BENCH_MB megabytes (default 400), best of UPLOAD_BENCH_RUNS runs (3).
# The goal: ours within 1.1x of curl for each protocol. The servers' own speed bounds both sides alike.
#
#   bench/upload_bench.sh [build folder]      (default: build-upload-rel beside the sources, built Release)
#
# SFTP logs in as the user running the bench (sshd needs root for another account).
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-upload-rel}
megabytes=${UPLOAD_BENCH_MB:-400}
runs=${UPLOAD_BENCH_RUNS:-3}
work=$(mktemp -d /tmp/quorvel-upload-bench.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

if [ ! -x "$build/bin/upload_bench" ]; then
    cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j2 --target upload_bench >/dev/null
fi
ours=$build/bin/upload_bench
mkdir -p "$work/home/up" "$work/keys"
head -c $((megabytes * 1024 * 1024)) /dev/urandom >"$work/backup.fbk"

# The test CA and a server certificate for 127.0.0.1.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/keys/ca.key" \
    -out "$work/keys/ca.pem" -days 2 -subj "/CN=Quorvel bench CA" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/keys/server.key" \
    -out "$work/keys/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' >"$work/keys/server.ext"
openssl x509 -req -in "$work/keys/server.csr" -CA "$work/keys/ca.pem" -CAkey "$work/keys/ca.key" -set_serial 2 \
    -days 2 -extfile "$work/keys/server.ext" -out "$work/keys/server.pem" 2>/dev/null

password=bench-Pass-1
start_ftp() { # log name, extra arguments; not in a subshell, so that the cleanup knows the server
    local log=$work/$1.log
    shift
    /usr/bin/python3 "$src/tests/peers/ftp_server.py" --user bench "$password" "$work/home" elradfmw "$@" >"$log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do grep -q '^PORT ' "$log" && break; sleep 0.1; done
}
start_ftp ftp
start_ftp ftps --tls explicit --cert "$work/keys/server.pem" --key "$work/keys/server.key"
plain_port=$(sed -n 's/^PORT //p' "$work/ftp.log")
tls_port=$(sed -n 's/^PORT //p' "$work/ftps.log")

ssh-keygen -q -t ed25519 -N '' -f "$work/keys/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/keys/user_key"
cp "$work/keys/user_key.pub" "$work/keys/authorized_keys"
ssh_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/sshd_config" <<CONFIG
Port $ssh_port
ListenAddress 127.0.0.1
HostKey $work/keys/host_key
PidFile none
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
AuthorizedKeysFile $work/keys/authorized_keys
PasswordAuthentication no
Subsystem sftp internal-sftp -d $work/home
CONFIG
mkdir -p /run/sshd 2>/dev/null || true
/usr/sbin/sshd -D -e -f "$work/sshd_config" >"$work/sshd.log" 2>&1 &
pids+=($!)
host_key=$(ssh-keygen -lf "$work/keys/host_key.pub" | awk '{print $2}')
user=$(id -un)
printf 'machine 127.0.0.1 login bench password %s\n' "$password" >"$work/netrc"
sleep 0.5

# Seconds of the fastest of the runs of a command.
best() {
    local fastest=""
    for _ in $(seq "$runs"); do
        rm -f "$work/home/up/"*
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        fastest=$(echo "$start $end ${fastest:-}" | awk '{t = $2 - $1; if ($3 == "" || t < $3) print t; else print $3}')
    done
    echo "$fastest"
}

file=$work/backup.fbk
export UPLOAD_BENCH_PASSWORD=$password UPLOAD_BENCH_CA=$work/keys/ca.pem UPLOAD_BENCH_HOSTKEY=$host_key
ftp_ours=$(best "$ours" none 127.0.0.1 "$plain_port" bench up "$file")
ftp_curl=$(best curl -sS --netrc-file "$work/netrc" -T "$file" "ftp://127.0.0.1:$plain_port/up/")
ftps_ours=$(best "$ours" explicit 127.0.0.1 "$tls_port" bench up "$file")
ftps_curl=$(best curl -sS --ssl-reqd --cacert "$work/keys/ca.pem" --netrc-file "$work/netrc" -T "$file" \
    "ftp://127.0.0.1:$tls_port/up/")
sftp_ours=$(UPLOAD_BENCH_PASSWORD='' UPLOAD_BENCH_KEY=$work/keys/user_key best "$ours" sftp 127.0.0.1 "$ssh_port" \
    "$user" up "$file")
sftp_curl=$(best curl -sS --hostpubsha256 "${host_key#SHA256:}" --key "$work/keys/user_key" -u "$user:" -T "$file" \
    "sftp://127.0.0.1:$ssh_port/~/up/")

printf '%s MB, best of %s runs, seconds (ours / curl -T = ratio; goal <= 1.10)\n' "$megabytes" "$runs"
for proto in ftp ftps sftp; do
    o=${proto}_ours c=${proto}_curl
    printf '%-5s %8.2f %8.2f  %.2f\n' "$proto" "${!o}" "${!c}" "$(echo "${!o} ${!c}" | awk '{print $1 / $2}')"
done
