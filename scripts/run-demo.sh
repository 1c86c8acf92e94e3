#!/usr/bin/env bash
# Runs the viewer on simulated cameras served from 127.0.0.1.
# Usage: scripts/run-demo.sh BUILD_DIR [viewer options, e.g. -g2 -d5]
#
# The demo lives in ./demo-run/ of the checkout (VISTARO_DEMO_DIR moves it): the camera
# lists, the downloads, the log and the settings database of the demo all stay there, so a
# demo never touches your own settings. The simulator writes fresh camera lists on every
# start, stops when the viewer exits, and logs to demo-run/camsim.log. CAMSIM_ARGS adds
# options for the simulator (for example "--cameras 60 --no-faults").
# With no display the viewer runs headless.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [viewer options]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd) || { echo "run-demo: no build directory $1" >&2; exit 2; }
shift

viewer=$build/program/vistaro
camsim=$build/tools/camsim/camsim
for program in "$viewer" "$camsim"; do
  if [ ! -x "$program" ]; then
    echo "run-demo: $program is missing; build first (make build)" >&2
    exit 1
  fi
done

demo=${VISTARO_DEMO_DIR:-$root/demo-run}
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
rm -f "$demo/camsim.port"
# The help dialog looks for its logo in the working directory.
if [ -f "$root/assets/Vistaro.roku.png" ]; then
  cp -f "$root/assets/Vistaro.roku.png" "$demo/"
fi

sim_pid=
# shellcheck disable=SC2317 # run by the EXIT trap
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
trap stop_sim EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --parent-pid: the simulator also goes when this script is killed outright.
# shellcheck disable=SC2086 # CAMSIM_ARGS is a list of options
"$camsim" --port 0 --dir "$demo" --port-file "$demo/camsim.port" --manifest "$demo/cameras.tsv" \
  --parent-pid $$ ${CAMSIM_ARGS:-} >"$demo/camsim.log" 2>&1 </dev/null &
sim_pid=$!

for _ in $(seq 100); do
  [ -s "$demo/camsim.port" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
    echo "run-demo: the camera simulator did not start:" >&2
    cat "$demo/camsim.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$demo/camsim.port" ]; then
  echo "run-demo: the camera simulator did not report its port; see $demo/camsim.log" >&2
  exit 1
fi
port=$(cat "$demo/camsim.port")
echo "run-demo: cameras on http://127.0.0.1:$port/, demo directory $demo"

status=0
(
  cd "$demo"
  export VISTARO_UPDATE_HOST="127.0.0.1:$port"
  export VISTARO_SETTINGS_DB="$demo/settings.db"
  export VISTARO_GRAPHICS_ROOT="${VISTARO_GRAPHICS_ROOT:-$root/assets/graphics}"
  exec "$viewer" "$@"
) || status=$?
exit "$status"
