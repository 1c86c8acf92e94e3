#!/usr/bin/env python3
"""The viewer's peak resident memory, and the media process's beside it.

  memory_bench.py BUILD [--pictures N]

Phases, each a headless viewer on a 1920 x 1080 screen with the web service
on (a free loopback port), run one after another:

  single, 1920x1080 still cameras
  4x4 grid, 1280x720 still cameras
  2x2 grid, one RTSP camera (H.264 1280x720, GStreamer's server fed by
  ffmpeg) beside three 1280x720 still cameras

For each: the viewer's peak (VmHWM) and where its resident memory sits at
its highest sample (mapped files, the malloc heap, large anonymous
mappings, the rest), the number of mapped libraries, and for the stream
phase the media process's resident and proportional set sizes (RSS, PSS,
from /proc/PID/smaps_rollup) at their highest. Everything on 127.0.0.1.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
sys.path.insert(0, os.path.join(SOURCE, "bench", "perf"))
import vistaro_e2e as e2e  # noqa: E402
from perf_table import memory_map  # noqa: E402

SCREEN = "1920x1080"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def status(pid, key):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def rollup(pid):
    """(RSS, PSS) MiB of a process, or None once it is gone."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            values = {}
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[0] in ("Rss:", "Pss:"):
                    values[parts[0]] = int(parts[1]) / 1024.0
        return values.get("Rss:", 0.0), values.get("Pss:", 0.0)
    except OSError:
        return None


def libraries(pid):
    names = set()
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 6 and ".so" in parts[5]:
                names.add(parts[5])
    return names


def per_file(pid):
    """{mapped file: (Rss, Private_Dirty) KiB} of a process, or None."""
    try:
        with open("/proc/%d/smaps" % pid) as f:
            text = f.read()
    except OSError:
        return None
    files = {}
    name = None
    for line in text.splitlines():
        parts = line.split()
        if parts and "-" in parts[0] and len(parts) >= 5 and ":" in parts[3]:
            name = parts[5] if len(parts) > 5 and parts[5].startswith("/") else None
        elif name and parts and parts[0] in ("Rss:", "Private_Dirty:"):
            rss, dirty = files.get(name, (0, 0))
            files[name] = (rss + int(parts[1]), dirty) if parts[0] == "Rss:" else (rss, dirty + int(parts[1]))
    return files


def helpers_of(pid):
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                for child in f.read().split():
                    try:
                        if os.readlink("/proc/%s/exe" % child).endswith("vistaro-media"):
                            found.append(int(child))
                    except OSError:
                        pass
        except OSError:
            pass
    return found


def phase(label, size, args, pictures, rtsp=None):
    workdir = tempfile.mkdtemp(prefix="vistaro-membench-")
    w, h = size
    sim = e2e.CamSim(workdir, "--no-faults", "--cameras", "40", "--width", str(w), "--height", str(h))
    if rtsp:
        with open(os.path.join(workdir, "image.dat"), "w") as f:
            f.write("1.000000\n")
            cams = [("Still %d" % i, "http://%s/cam/%d.jpg" % (sim.host, i)) for i in range(3)]
            cams.insert(1, ("Stream", rtsp))
            for name, url in cams:
                f.write("%s\n%s\nhttp://127.0.0.1:9/page.html\n0.000000\n" % (name, url))
    env = {"VISTARO_UPDATE_HOST": sim.host}
    v = e2e.Viewer(workdir, ["-d0", "-t2", "-u-", "-v-", "--web=127.0.0.1:%d" % free_port()] + args,
                   env=env, screen=SCREEN)
    best = 0.0
    where = None
    helper_peak = (0.0, 0.0)
    libs = 0
    by_file = None
    try:
        deadline = time.time() + 600
        while time.time() < deadline:
            if v.proc.poll() is not None:
                raise SystemExit("viewer ended: %s" % v.output()[-2000:])
            rss = status(v.proc.pid, "VmRSS")
            if rss > best:
                best = rss
                where = memory_map(v.proc.pid) or where
                libs = len(libraries(v.proc.pid))
                by_file = per_file(v.proc.pid) or by_file
            for helper in helpers_of(v.proc.pid):
                r = rollup(helper)
                if r and r[0] > helper_peak[0]:
                    helper_peak = (r[0], max(helper_peak[1], r[1]))
            shown = v.count("Showing image...") if not rtsp else v.count("/h264: File downloaded OK")
            if shown >= pictures:
                break
            time.sleep(0.25)
        peak = status(v.proc.pid, "VmHWM")
        v.key("exit")
        v.wait_exit(40)
    finally:
        v.close()
        sim.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    return label, peak, where, libs, helper_peak, by_file


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build")
    p.add_argument("--pictures", type=int, default=300)
    p.add_argument("--files", type=int, default=0, metavar="N",
                   help="also list the N mapped files with the most resident memory at each phase's peak")
    a = p.parse_args()
    e2e.VISTARO = os.path.join(os.path.abspath(a.build), "program", "vistaro")
    rows = [phase("single, 1920x1080 still cameras", (1920, 1080), [], a.pictures),
            phase("4x4 grid, 1280x720 still cameras", (1280, 720), ["-g4"], a.pictures)]
    record = tempfile.mkdtemp(prefix="vistaro-membench-rec-")
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(SOURCE, "tests", "stream", "rtsp_server.py"),
                               "--record", record, "--only", "h264"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        line = server.stdout.readline().decode()
        if line.startswith("ready"):
            port = int(line.split()[1])
            rows.append(phase("2x2 grid, an RTSP camera and 3 still cameras, 1280x720", (1280, 720),
                              ["-g2", "--min-interval=2"], max(3, a.pictures // 50),
                              rtsp="rtsp://127.0.0.1:%d/h264" % port))
        else:
            print("(no RTSP server: GStreamer's python3-gi bindings are missing; stream phase left out)")
    finally:
        server.stdin.close()
        server.terminate()
        server.wait()
        shutil.rmtree(record, ignore_errors=True)
    print("| phase | viewer peak MiB | libraries mapped | files | heap | large anonymous | other | media process RSS / PSS MiB |")
    print("|---|---:|---:|---:|---:|---|---:|---|")
    for label, peak, where, libs, helper, _ in rows:
        files, heap, large, other = where or (0, 0, [], 0)
        print("| %s | %.1f | %d | %.1f | %.1f | %s | %.1f | %s |"
              % (label, peak, libs, files, heap, " + ".join("%.1f" % m for m in large) or "-", other,
                 "%.1f / %.1f" % helper if helper[0] else "-"))
    for label, _, _, _, _, by_file in rows if a.files else []:
        print("\n%s: mapped files at the peak, KiB resident / of them private dirty" % label)
        for name, (rss, dirty) in sorted((by_file or {}).items(), key=lambda kv: -kv[1][0])[:a.files]:
            print("  %6d / %5d  %s" % (rss, dirty, name))


if __name__ == "__main__":
    main()
