#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Usage: scripts/run-benchmarks.sh BUILD_DIR
# Everything talks to 127.0.0.1 only. Takes several minutes.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
py=/usr/bin/python3   # Debian's, which has PIL

section() { printf '\n=== %s ===\n' "$*"; }

section "Catalogue: read, sort, write (10^4 to 10^6 cameras)"
"$build/bench/catalogue/bench_catalogue"

section "Catalogue edits of the web service (10^4 and 10^5 cameras)"
"$build/bench/catalogue/bench_catalogue_edit"

section "Catalogue updates against 10^6 cameras"
"$build/bench/update/bench_update"

section "Download from nginx on loopback, beside curl"
"$build/bench/net/bench_net"

section "A 1 MiB picture over HTTPS from nginx on loopback, beside curl"
"$build/bench/net/bench_https"

section "Composition, beside Pillow, ImageMagick, libvips and djpeg + cjpeg"
$py "$root/bench/imaging/compare.py" "$build/bench/imaging/bench_compose"

section "Plane operations"
"$build/bench/imaging/bitmap_bench"

section "Prepared picture into the overlay format, beside the peers"
$py "$root/bench/platform/compare.py" "$build/bench/platform/bench_overlay_decode"

section "A presented frame without a GPU: conversion, scaling, plane blend"
"$build/bench/platform/bench_frame_draw"

section "Hostile pictures: GIF load time, Exit time, peak memory"
$py "$root/bench/imaging/hostile_bench.py" "$build"

section "Whole viewer: pictures per second"
$py "$root/bench/pipeline/pipeline_bench.py" throughput "$build"

section "Whole viewer: soak of 2000 pictures"
$py "$root/bench/pipeline/pipeline_bench.py" soak "$build" 2000

section "The web service with the viewer busy: API latency, CPU per picture with 20 event clients, memory"
$py "$root/bench/web/web_bench.py" "$build"

section "Show now: request (MQTT, API) to the camera's picture on screen"
$py "$root/bench/mqtt/mqtt_bench.py" "$build"

section "Performance table: compositions and grid refresh beside the codec floor, viewer CPU per picture, soak memory"
$py "$root/bench/perf/perf_table.py" "$build"

section "Stream cameras: one RTSP picture, beside the ffmpeg command line"
"$build/bench/stream/bench_stream"

section "The box's page in Chromium: weight, 10,000 cameras listed, Next to the new picture"
$py "$root/bench/page/page_bench.py" "$build"

section "Live view beside ffplay and mpv (one Xvfb, one RTSP stream; 2 minutes of latency)"
$py "$root/bench/live/live_bench.py" "$build" --seconds 15 --minutes 2
