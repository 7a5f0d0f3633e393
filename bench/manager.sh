#!/usr/bin/env bash
# Runs bench/manager_bench.cpp under Xvfb (offscreen when Xvfb is missing) and prints its figures.
# Usage: bench/manager.sh [path/to/manager_bench] [idle seconds]
#   (build it in Release first: cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release; cmake --build build-release
#    --target manager_bench)
set -euo pipefail
bench=${1:-build-release/bin/manager_bench}
seconds=${2:-120}
[ -x "$bench" ] || { echo "manager_bench not found: $bench" >&2; exit 2; }
if ! command -v Xvfb >/dev/null; then
    QT_QPA_PLATFORM=offscreen exec "$bench" "$seconds"
fi
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
chmod 700 "$work"
for _ in $(seq 1 300); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=:$(head -1 "$work/display") XDG_RUNTIME_DIR=$work "$bench" "$seconds"
