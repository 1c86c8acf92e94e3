#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, every library with the fuzzer's coverage, and
# runs each target for SECONDS (default 30) from its seed corpus in fuzz/.
# Any finding (crash, sanitizer report, leak, time-out) fails the run; the
# input that caused it is kept in BUILD/findings/.
#
#   scripts/run-fuzz.sh [SECONDS] [BUILD_DIR]     (BUILD_DIR: build-fuzz)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=${2:-$root/build-fuzz}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVISTARO_SANITIZE=address,undefined -DVISTARO_FUZZ=ON \
    -DCMAKE_C_FLAGS="-fno-sanitize-recover=all" -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=all" >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_targets

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The targets' scratch files (inputs as files, a settings store) go here.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
findings="$build/findings"
mkdir -p "$findings"
failed=()
for corpus in "$root"/fuzz/*/corpus/*/; do
    name=$(basename "$corpus")
    target=$(find "$build/fuzz" -type f -name "$name" -perm -u+x | head -n1)
    if [ -z "$target" ]; then
        echo "fuzz: no target $name for $corpus" >&2
        failed+=("$name")
        continue
    fi
    # The seeds stay as they are; what the run finds goes to a scratch copy.
    work=$(mktemp -d -p "$scratch")
    cp -r "$corpus"/. "$work"/
    echo "=== $name: $seconds s"
    if ! (cd "$findings" && "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 "$work" 2>&1 | tail -n 25); then
        failed+=("$name")
    fi
    rm -rf "$work"
done
# Every target has a corpus: a target without one is never run.
for target in $(find "$build/fuzz" -type f -name 'fuzz_*' -perm -u+x); do
    name=$(basename "$target")
    ls -d "$root"/fuzz/*/corpus/"$name" >/dev/null 2>&1 || { echo "fuzz: $name has no seed corpus" >&2; failed+=("$name"); }
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: findings or failures in: ${failed[*]} (inputs in $findings)" >&2
    exit 1
fi
echo "fuzz: every target ran $seconds s without a finding"
