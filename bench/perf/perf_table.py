#!/usr/bin/env python3
"""The performance table in one run: compositions beside the codec floor, the
grid refresh with one new picture, the CPU per displayed picture of the
running viewer beside the floor, and the peak memory of a soak.

  perf_table.py BUILD [--runs N] [--seconds S] [--soak N] [--floor FLOOR.c]
                [--outputs DIR] [--reference DIR]

--outputs writes the prepared pictures of a fixed sequence of refreshes
(single pictures and grids under several options, see bench_grid outputs)
into DIR; --reference compares them byte for byte with a DIR written before.

The floor is a small libjpeg-turbo program kept outside this repository (a
yardstick, not part of the viewer): decode, nearest-neighbour into a
1920 x 1080 frame, quality-100 encode, in one process. It is compiled here
from --floor, $VISTARO_FLOOR_SOURCE or ../shared/perf/floor.c beside the
source tree; without it the floor columns are left out, with a message.

Everything runs on 127.0.0.1; the viewer is headless on a 1920 x 1080 screen.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import vistaro_e2e as e2e  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
SCREEN = "1920x1080"


def find_floor(explicit):
    candidates = [explicit, os.environ.get("VISTARO_FLOOR_SOURCE"),
                  os.path.join(SOURCE, "..", "shared", "perf", "floor.c"),
                  os.path.join(SOURCE, "..", "..", "shared", "perf", "floor.c")]
    for c in candidates:
        if c and os.path.isfile(c):
            return os.path.abspath(c)
    return None


def build_floor(source, work):
    if not source:
        print("(codec floor: no floor.c found; pass --floor or set VISTARO_FLOOR_SOURCE; floor columns left out)")
        return None
    exe = os.path.join(work, "floor")
    cc = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    r = subprocess.run([cc, "-O2", "-o", exe, source, "-ljpeg"], stderr=subprocess.PIPE)
    if r.returncode != 0:
        print("(codec floor: %s did not build: %s; floor columns left out)" % (source, r.stderr.decode().strip()))
        return None
    return exe


def run_timed(argv):
    """Wall and CPU milliseconds of one process."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = (time.perf_counter() - start) * 1000.0
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError("failed (%d): %s" % (proc.returncode, " ".join(argv)))
    return wall, (usage.ru_utime + usage.ru_stime) * 1000.0


def median_of(argv, runs):
    run_timed(argv)  # warm the page cache
    walls, cpus = [], []
    for _ in range(runs):
        w, c = run_timed(argv)
        walls.append(w)
        cpus.append(c)
    return statistics.median(walls), statistics.median(cpus)


def make_inputs(work):
    def f(name):
        return os.path.join(work, name)
    procs = [subprocess.Popen(["convert", "-seed", "7", "-size", "640x480", "plasma:fractal", "-quality", "85", f("single.jpg")])]
    tiles = [f("tile%02d.jpg" % i) for i in range(16)]
    for i, t in enumerate(tiles):
        procs.append(subprocess.Popen(["convert", "-seed", str(i + 1), "-size", "1280x720", "plasma:fractal", "-quality", "85", t]))
    for p in procs:
        if p.wait() != 0:
            raise SystemExit("ImageMagick (convert) could not make the inputs")
    return f("single.jpg"), tiles


def compositions(build, floor, work, single, tiles, runs):
    compose = os.path.join(build, "bench", "imaging", "bench_compose")
    out = os.path.join(work, "o.jpg")
    rows = []
    for job, ours, theirs in (
            ("single 640x480 -> 1920x1080", [compose, "single", out, single], [floor, "single", single, out] if floor else None),
            ("grid 16 x 1280x720 -> 4x4", [compose, "grid", out] + tiles, [floor, "grid", out] + tiles if floor else None)):
        w, c = median_of(ours, runs)
        fw = median_of(theirs, runs)[0] if theirs else None
        rows.append((job, w, c, fw))
    print("\n## Compositions (whole processes, median of %d)\n" % runs)
    print("| job | Vistaro ms | floor ms | x floor |")
    print("|---|---:|---:|---:|")
    for job, w, c, fw in rows:
        print("| %s | %.1f | %s | %s |" % (job, w, "%.1f" % fw if fw else "-", "%.2f" % (w / fw) if fw else "-"))


def outputs(build, work, single, tiles, keep, reference):
    tool = os.path.join(build, "bench", "display", "bench_grid")
    target = os.path.abspath(keep) if keep else os.path.join(work, "outputs")
    extra = []
    for i, (size, fmt) in enumerate((("640x480", "jpg"), ("352x288", "jpg"), ("1920x1080", "jpg"), ("320x240", "gif"))):
        path = os.path.join(work, "extra%d.%s" % (i, fmt))
        subprocess.check_call(["convert", "-seed", str(40 + i), "-size", size, "plasma:fractal", "-quality", "85", path])
        extra.append(path)
    subprocess.run([tool, "outputs", target, single] + tiles + extra, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    names = sorted(os.listdir(target))
    print("\n## Prepared pictures: %d written to %s" % (len(names), target))
    if reference:
        def same(name):
            with open(os.path.join(target, name), "rb") as x, open(os.path.join(reference, name), "rb") as y:
                return x.read() == y.read()
        wanted = sorted(os.listdir(reference))
        differ = [n for n in wanted if n not in names or not same(n)]
        print("byte-identical to %s: %d of %d%s" % (reference, len(wanted) - len(differ), len(wanted),
                                                    "" if not differ else "; differ: " + ", ".join(differ[:10])))


def grid_refresh(build, tiles, runs):
    tool = os.path.join(build, "bench", "display", "bench_grid")
    print("\n## Grid refresh on 1920x1080, 1280x720 cameras (in one process, median of %d, save included)\n" % runs)
    print("| grid | whole composition ms | refresh, 1 new ms | ratio |")
    print("|---|---:|---:|---:|")
    for g in (2, 3, 4):
        r = subprocess.run([tool, "refresh", str(g), str(runs)] + tiles, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = r.stdout.decode().strip()
        # "GxG whole W ms (best B), one new N ms (best B), ratio R"
        parts = line.replace(",", "").split()
        whole, one, ratio = float(parts[2]), float(parts[8]), float(parts[-1])
        print("| %dx%d | %.1f | %.1f | %.2f |" % (g, g, whole, one, ratio))
    print("\nWhere a refresh with one new picture goes (median of %d):\n" % runs)
    for g in (2, 3, 4):
        r = subprocess.run([tool, "steps", str(g), str(runs)] + tiles, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        print("- " + (r.stdout.decode().strip() or "%dx%d: (no step figures from this build)" % (g, g)))


def proc_stats(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICKS
    rss = 0.0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1]) / 1024.0
    return cpu, rss


def camera_pictures(workdir, most=8):
    """Up to `most` pictures the viewer downloaded (whole JPEGs), copied aside:
    the cameras differ in detail, and so in what a picture costs to code."""
    copies = []
    for name in sorted(os.listdir(workdir)):
        path = os.path.join(workdir, name)
        if len(copies) < most and name.startswith("tmp.") and name.endswith(".img") and os.path.getsize(path) > 0:
            with open(path, "rb") as f:
                data = f.read()
            if data[:2] == b"\xff\xd8" and data[-2:] == b"\xff\xd9":
                copy = os.path.join(workdir, "camera-sample-%d.jpg" % len(copies))
                with open(copy, "wb") as f:
                    f.write(data)
                copies.append(copy)
    return copies


def viewer_cpu(build, floor, seconds, runs):
    rows = []
    for w, h in ((1280, 720), (1920, 1080)):
        for layout, args, warm in (("single", [], 5), ("4x4 grid", ["-g4"], 24)):
            workdir = tempfile.mkdtemp(prefix="vistaro-perf-")
            sim = e2e.CamSim(workdir, "--no-faults", "--cameras", "200", "--width", str(w), "--height", str(h))
            v = e2e.Viewer(workdir, ["-d0", "-t2", "-u-"] + args, env={"VISTARO_UPDATE_HOST": sim.host}, screen=SCREEN)
            try:
                v.wait_log_count("Showing image...", warm, timeout=120)
                c0, _ = proc_stats(v.proc.pid)
                n0 = v.count("Showing image...")
                t0 = time.monotonic()
                time.sleep(seconds)
                c1, rss = proc_stats(v.proc.pid)
                n1 = v.count("Showing image...")
                t1 = time.monotonic()
                samples = camera_pictures(workdir)
                v.key("exit")
                v.wait_exit(30)
            finally:
                v.close()
                sim.stop()
            pics = max(n1 - n0, 1)
            cpu = 1000.0 * (c1 - c0) / pics
            fcpu = ffull = None
            if floor and samples:
                # The mean over the sample pictures of each one's median.
                out = os.path.join(workdir, "floor-out.jpg")
                ffull = statistics.mean(median_of([floor, "single", x, out], runs)[1] for x in samples)
                fcpu = ffull if layout == "single" else statistics.mean(
                    median_of([floor, "grid", out, x], runs)[1] for x in samples)
            rows.append(("%dx%d" % (w, h), layout, pics / (t1 - t0), cpu, fcpu, ffull, rss))
            shutil.rmtree(workdir, ignore_errors=True)
    print("\n## Running viewer: CPU per displayed picture (simulator, delay 0, 2 slots, screen %s, %d s)\n" % (SCREEN, seconds))
    print("| camera | layout | pictures/s | viewer CPU ms/picture | floor CPU ms | x floor | full-frame floor ms | x full-frame floor | RSS MiB |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for cam, layout, rate, cpu, fcpu, ffull, rss in rows:
        print("| %s | %s | %.1f | %.1f | %s | %s | %s | %s | %.1f |" % (
            cam, layout, rate, cpu, "%.1f" % fcpu if fcpu else "-", "%.2f" % (cpu / fcpu) if fcpu else "-",
            "%.1f" % ffull if ffull else "-", "%.2f" % (cpu / ffull) if ffull else "-", rss))
    if floor:
        print("\nfloor per picture (the mean over up to 8 of the cameras' pictures): single = decode the camera's picture, nearest to 1920x1080, q100 encode;"
              " grid = decode one new camera picture into its cell of an otherwise black frame, q100 encode of that"
              " frame (black cells encode almost for free). Full-frame floor = decode the camera's picture and"
              " q100-encode a whole 1920x1080 frame of picture, as a grid refresh must (the single floor).")


def memory_map(pid):
    """Resident MiB by kind: mapped files, the brk heap, anonymous mappings
    of 1 MiB and more (each), the other anonymous memory."""
    try:
        with open("/proc/%d/smaps" % pid) as f:
            text = f.read()
    except OSError:
        return None
    files = heap = other = 0
    large = []
    name = None
    for line in text.splitlines():
        parts = line.split()
        if parts and "-" in parts[0] and len(parts) >= 5 and ":" in parts[3]:
            name = parts[5] if len(parts) > 5 else ""
        elif parts and parts[0] == "Rss:":
            kib = int(parts[1])
            if name == "[heap]":
                heap += kib
            elif name.startswith("/"):
                files += kib
            elif name == "" and kib >= 1024:
                large.append(kib)
            else:
                other += kib
    return files / 1024.0, heap / 1024.0, [k / 1024.0 for k in sorted(large, reverse=True)], other / 1024.0


def soak_phase(build, label, size, args, total, result):
    workdir = tempfile.mkdtemp(prefix="vistaro-soak-")
    w, h = size
    sim = e2e.CamSim(workdir, "--no-faults", "--cameras", "40", "--width", str(w), "--height", str(h))
    v = e2e.Viewer(workdir, ["-d0", "-t2", "-u-", "-v-"] + args, env={"VISTARO_UPDATE_HOST": sim.host}, screen=SCREEN)
    samples = []
    where = None
    try:
        while True:
            if v.proc.poll() is not None:
                raise SystemExit("viewer ended during the soak: %s" % v.output()[-2000:])
            n = v.count("Showing image...")
            _, rss = proc_stats(v.proc.pid)
            if not samples or rss > max(s[1] for s in samples):
                where = memory_map(v.proc.pid) or where
            samples.append((n, rss))
            if n >= total:
                break
            time.sleep(1)
        v.key("exit")
        v.wait_exit(40)
    finally:
        v.close()
        sim.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    after100 = [s for s in samples if s[0] >= 100]
    first = after100[0][1] if after100 else samples[0][1]
    peak = max(s[1] for s in samples)
    # Growth: the highest of the second half against the highest of the
    # first (after the first 100 pictures); a single sample after 100 may
    # fall between two pictures and make a steady viewer look as if it grew.
    first_half = [s[1] for s in after100 if s[0] < total // 2]
    last_half = [s[1] for s in samples if s[0] >= total // 2]
    growth = max(last_half) - max(first_half) if last_half and first_half else 0.0
    result[label] = (total, first, peak, growth, where)


def soak(build, total):
    phases = (("single, 1920x1080 cameras", (1920, 1080), []),
              ("4x4 grid, 1280x720 cameras", (1280, 720), ["-g4"]),
              ("4x4 grid, 1920x1080 cameras", (1920, 1080), ["-g4"]))
    result = {}
    threads = [threading.Thread(target=soak_phase, args=(build, label, size, args, total, result)) for label, size, args in phases]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("\n## Soak: resident memory over %d displayed pictures (screen %s, phases run side by side)\n" % (total, SCREEN))
    print("| phase | pictures | RSS after 100 MiB | peak MiB | growth: 2nd half's peak - 1st half's |")
    print("|---|---:|---:|---:|---:|")
    for label, _, _ in phases:
        if label in result:
            n, first, peak, growth, _ = result[label]
            print("| %s | %d | %.1f | %.1f | %+.1f |" % (label, n, first, peak, growth))
    print("\nWhere the peak sits (resident MiB, from /proc/PID/smaps at the highest sample):\n")
    print("| phase | mapped files (libraries) | malloc heap | large anonymous mappings | other anonymous |")
    print("|---|---:|---:|---|---:|")
    for label, _, _ in phases:
        if label in result and result[label][4]:
            files, heap, large, other = result[label][4]
            print("| %s | %.1f | %.1f | %s | %.1f |" % (label, files, heap, " + ".join("%.1f" % m for m in large) or "-", other))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build")
    p.add_argument("--runs", type=int, default=15)
    p.add_argument("--seconds", type=int, default=20)
    p.add_argument("--soak", type=int, default=2000)
    p.add_argument("--floor")
    p.add_argument("--outputs")
    p.add_argument("--reference")
    p.add_argument("--skip", default="", help="comma-separated: compose,refresh,viewer,soak")
    a = p.parse_args()
    build = os.path.abspath(a.build)
    e2e.BUILD = build
    e2e.VISTARO = os.path.join(build, "program", "vistaro")
    e2e.CAMSIM = os.path.join(build, "tools", "camsim", "camsim")
    skip = set(filter(None, a.skip.split(",")))
    work = tempfile.mkdtemp(prefix="vistaro-perf-")
    try:
        floor = build_floor(find_floor(a.floor), work)
        single, tiles = make_inputs(work)
        if a.outputs or a.reference:
            outputs(build, work, single, tiles, a.outputs, a.reference)
        if "compose" not in skip:
            compositions(build, floor, work, single, tiles, a.runs)
        if "refresh" not in skip:
            grid_refresh(build, tiles, a.runs)
        if "viewer" not in skip:
            viewer_cpu(build, floor, a.seconds, a.runs)
        if "soak" not in skip:
            soak(build, a.soak)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
