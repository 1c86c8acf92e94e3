#!/usr/bin/env python3
"""Throughput and soak of the whole viewer on simulated cameras.

  pipeline_bench.py throughput BUILD   pictures per second and CPU time per
                                       picture, delay 0, 2 slots, 200 cameras,
                                       at 1280 x 720 and 1920 x 1080
  pipeline_bench.py soak BUILD [N]     N displayed pictures (default 2000),
                                       single and 2 x 2 grid, with stale, slow,
                                       broken and missing cameras mixed in:
                                       resident memory, descriptors, threads
                                       and download files over time

Everything runs on 127.0.0.1; the viewer is headless.
"""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
import vistaro_e2e as e2e  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def proc_stats(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICKS
    status = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            k, _, v = line.partition(":")
            status[k] = v.strip()
    rss = int(status["VmRSS"].split()[0]) / 1024.0
    threads = int(status["Threads"])
    fds = len(os.listdir("/proc/%d/fd" % pid))
    return cpu, rss, threads, fds


def run_viewer(workdir, sim, args, env=None):
    env = dict(env or {})
    env.setdefault("VISTARO_UPDATE_HOST", sim.host)
    return e2e.Viewer(workdir, args, env=env)


def throughput(build, seconds=30):
    rows = []
    for w, h in ((1280, 720), (1920, 1080)):
        workdir = tempfile.mkdtemp(prefix="vistaro-bench-")
        sim = e2e.CamSim(workdir, "--no-faults", "--cameras", "200", "--width", str(w), "--height", str(h))
        v = run_viewer(workdir, sim, ["-d0", "-t2", "-u-"])
        v.wait_log_count("Showing image...", 5, timeout=60)
        c0, _, _, _ = proc_stats(v.proc.pid)
        n0 = v.count("Showing image...")
        t0 = time.monotonic()
        time.sleep(seconds)
        c1, rss, _, _ = proc_stats(v.proc.pid)
        n1 = v.count("Showing image...")
        t1 = time.monotonic()
        v.key("exit")
        v.wait_exit(30)
        sim.stop()
        pics = n1 - n0
        rows.append((w, h, pics / (t1 - t0), 1000.0 * (c1 - c0) / max(pics, 1), rss))
    print("%-11s %10s %16s %9s" % ("camera", "pictures/s", "CPU ms/picture", "RSS MiB"))
    for w, h, rate, cpu, rss in rows:
        print("%4d x %-4d %10.1f %16.1f %9.1f" % (w, h, rate, cpu, rss))


def soak(build, total=2000):
    workdir = tempfile.mkdtemp(prefix="vistaro-soak-")
    sim = e2e.CamSim(workdir, "--cameras", "40", "--slow-seconds", "6",
                     "--sizes", "352x288,640x480,1280x720,1920x1080")
    samples = []
    start = time.monotonic()
    for phase, args in (("single", ["-s+"]), ("grid", ["-g2"])):
        v = run_viewer(workdir, sim, ["-d0", "-t2", "-u-", "-v-"] + args, env={"VISTARO_DOWNLOAD_TIMEOUT": "3"})
        goal = total // 2
        while v.count("Showing image...") < goal:
            if v.proc.poll() is not None:
                raise SystemExit("viewer ended during the soak: %s" % v.output()[-2000:])
            time.sleep(2)
            n = v.count("Showing image...")
            cpu, rss, threads, fds = proc_stats(v.proc.pid)
            files = len([f for f in os.listdir(workdir) if f.startswith("tmp.") and f.endswith(".img")])
            samples.append((phase, n, rss, threads, fds, files, time.monotonic() - start))
        v.key("exit")
        status = v.wait_exit(40)
        # A fresh log for the next phase.
        os.rename(os.path.join(workdir, "vx.log"), os.path.join(workdir, "vx-%s.log" % phase))
        print("%s phase: %d pictures, exit status %d" % (phase, goal, status))
    sim.stop()
    print("%-7s %8s %8s %8s %5s %6s %8s" % ("phase", "pictures", "RSS MiB", "threads", "fds", "files", "seconds"))
    for i, s in enumerate(samples):
        if i % max(len(samples) // 25, 1) == 0 or i == len(samples) - 1:
            print("%-7s %8d %8.1f %8d %5d %6d %8.0f" % s)
    for phase in ("single", "grid"):
        ph = [s for s in samples if s[0] == phase]
        after100 = [s for s in ph if s[1] >= 100]
        if after100:
            base = after100[0][2]
            peak = max(s[2] for s in after100)
            print("%s: RSS after 100 pictures %.1f MiB, peak %.1f MiB, growth %.1f MiB; threads max %d; fds max %d; files max %d"
                  % (phase, base, peak, peak - base, max(s[3] for s in ph), max(s[4] for s in ph), max(s[5] for s in ph)))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    os.environ["VISTARO_BUILD_DIR"] = os.path.abspath(sys.argv[2])
    e2e.BUILD = os.environ["VISTARO_BUILD_DIR"]
    e2e.VISTARO = os.path.join(e2e.BUILD, "program", "vistaro")
    e2e.CAMSIM = os.path.join(e2e.BUILD, "tools", "camsim", "camsim")
    if sys.argv[1] == "throughput":
        throughput(sys.argv[2])
    elif sys.argv[1] == "soak":
        soak(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 2000)
    else:
        raise SystemExit(__doc__)
