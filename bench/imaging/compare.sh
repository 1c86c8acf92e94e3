#!/bin/sh
# Builds the composition benchmark and prints it beside the peers.
# Usage: bench/imaging/compare.sh [build directory] [--runs N]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
[ $# -gt 0 ] && shift
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_compose -j"$(nproc)" >/dev/null
exec python3 "$root/bench/imaging/compare.py" "$build/bench/imaging/bench_compose" "$@"
