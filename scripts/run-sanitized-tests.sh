#!/usr/bin/env bash
# Builds Vistaro with sanitizers, in a build directory of its own, and runs
# tests there. Any sanitizer report fails the run.
#
# Usage: scripts/run-sanitized-tests.sh asan|tsan [ctest name regex]
#   asan  AddressSanitizer + UndefinedBehaviorSanitizer, the whole suite,
#         in build-asan/
#   tsan  ThreadSanitizer, the threaded suites (scheduler, catalogue, display pipeline,
#         platform application loop, web service, end-to-end headless and web, the X
#         display going away under the viewer, stream grabs from several threads at
#         once), in build-tsan/
# Environment: JOBS (parallel builds and tests, default: all cores),
# BUILD_ASAN / BUILD_TSAN (the build directories).
#
# Every report also goes to a file under <build>/sanitizer-reports/: the
# programs the end-to-end tests start report there too, and a report in
# any of them fails the run even where the test itself would not notice.
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-}
jobs=${JOBS:-$(nproc)}
case "$kind" in
asan)
  sanitize=address,undefined
  build=${BUILD_ASAN:-build-asan}
  tests=${2:-.}
  targets=(all)
  ;;
tsan)
  sanitize=thread
  build=${BUILD_TSAN:-build-tsan}
  tests=${2:-'^(SchedulerRun|DaylightRun|Navigation|Catalogue|DisplayTest|DownloadFromServer|GridCellCacheTest|PictureTurn|AppLoop|CameraProbe|MemoryAndFile/HealthHours|Service|PairingWindow|ConnectionLimiter|WorkQueue|SessionStore|PairingGuard|LiveViewTest|LivePacer)\.|^e2e_(headless|web|web_attacks|show|display_loss)$|^stream_(RtspFault|HlsFault|MediaHelper)$'}
  targets=(test_app test_display test_platform test_web test_stream vistaro vistaro-media camsim)
  ;;
*)
  echo "usage: $0 asan|tsan [ctest name regex]" >&2
  exit 2
  ;;
esac

scripts/install-deps.sh test

reports=$PWD/$build/sanitizer-reports
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTARO_SANITIZE="$sanitize"
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

rm -rf "$reports"
mkdir -p "$reports"
chmod 1777 "$reports" # tests that drop root privileges report here too

# halt_on_error: the first report ends the process with a failure status.
common="halt_on_error=1:log_path=$reports/report:log_exe_name=1"
export ASAN_OPTIONS="$common:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="$common:print_stacktrace=1"
export TSAN_OPTIONS="$common:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"

status=0
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 900 -R "$tests") || status=$?

if compgen -G "$reports/*" >/dev/null; then
  echo "Sanitizer reports ($kind):" >&2
  for f in "$reports"/*; do
    echo "--- $f" >&2
    cat "$f" >&2
  done
  status=1
fi
exit $status
