#!/usr/bin/env python3
"""Times one composed picture, ours beside Pillow, ImageMagick, libvips and the
floor (djpeg decode + cjpeg quality-100 encode of the same frames).

Each job runs as whole processes; the figure is the median wall time of the
runs and the largest peak resident memory seen (for a chain of commands, the
largest of its steps). Peers that are not installed are left out.

  compare.py BENCH_COMPOSE [--runs N]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run_once(command, peak_file):
    """Wall seconds and peak RSS in KiB of a shell command and its children.

    GNU time takes the peak: a child forked from this Python process would
    count Python's own pages in its maximum, since the figure survives exec.
    """
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file, "sh", "-c", command],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        raise RuntimeError("failed (%d): %s\n%s" % (proc.returncode, command, proc.stderr.decode()))
    with open(peak_file) as f:
        return wall, int(f.read().split()[-1])


def measure(command, runs, peak_file):
    run_once(command, peak_file)  # warm the page cache
    walls, peaks = [], []
    for _ in range(runs):
        wall, peak = run_once(command, peak_file)
        walls.append(wall)
        peaks.append(peak)
    return statistics.median(walls) * 1000.0, max(peaks) / 1024.0


def have(tool):
    return shutil.which(tool) is not None


def pillow_python():
    """An interpreter that has Pillow (Debian's python3-pil serves /usr/bin/python3)."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if os.access(candidate, os.X_OK) and subprocess.call(
                [candidate, "-c", "import PIL"], stderr=subprocess.DEVNULL) == 0:
            return candidate
    return None


def main():
    ours = sys.argv[1] if len(sys.argv) > 1 else None
    runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 15
    if not ours or not os.access(ours, os.X_OK):
        sys.exit("usage: compare.py path/to/bench_compose [--runs N]")
    if not (have("convert") and have("djpeg") and have("cjpeg") and os.access("/usr/bin/time", os.X_OK)):
        sys.exit("needs ImageMagick (convert), libjpeg-turbo-progs (djpeg, cjpeg) and GNU time")

    work = tempfile.mkdtemp(prefix="vistaro-bench-")
    try:
        def f(name):
            return os.path.join(work, name)

        # Inputs: camera-like pictures at a usual webcam quality.
        subprocess.check_call("convert -seed 7 -size 640x480 plasma:fractal -quality 85 '%s'" % f("single.jpg"), shell=True)
        tiles = []
        for i in range(16):
            tiles.append(f("tile%02d.jpg" % i))
            subprocess.check_call("convert -seed %d -size 1280x720 plasma:fractal -quality 85 '%s'" % (i + 1, tiles[-1]), shell=True)
        tile_list = " ".join("'%s'" % t for t in tiles)
        # The floor encodes a 1920 x 1080 frame from a PPM.
        subprocess.check_call("'%s' single '%s' '%s'" % (ours, f("ref.jpg"), f("single.jpg")), shell=True)
        subprocess.check_call("djpeg -outfile '%s' '%s'" % (f("frame.ppm"), f("ref.jpg")), shell=True)
        with open(f("box.mat"), "w") as mask:
            mask.write("5 5 25 0\n" + "1 1 1 1 1\n" * 5)

        jobs = {"single": [], "grid": []}
        jobs["single"].append(("Vistaro", "'%s' single '%s' '%s'" % (ours, f("o.jpg"), f("single.jpg"))))
        jobs["grid"].append(("Vistaro", "'%s' grid '%s' %s" % (ours, f("o.jpg"), tile_list)))
        # The same with glibc keeping freed planes for the next picture instead
        # of returning them to the kernel (what mallopt(M_MMAP_THRESHOLD) and
        # mallopt(M_TRIM_THRESHOLD) at start-up would do): fresh pages cost a
        # page fault each.
        keep = "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864 "
        jobs["single"].append(("Vistaro, freed planes kept", keep + jobs["single"][0][1]))
        jobs["grid"].append(("Vistaro, freed planes kept", keep + jobs["grid"][0][1]))
        jobs["single"].append(("floor: djpeg + cjpeg", "djpeg -outfile /dev/null '%s' && cjpeg -quality 100 -outfile /dev/null '%s'" % (f("single.jpg"), f("frame.ppm"))))
        jobs["grid"].append(("floor: djpeg + cjpeg", " && ".join("djpeg -outfile /dev/null '%s'" % t for t in tiles) + " && cjpeg -quality 100 -outfile /dev/null '%s'" % f("frame.ppm")))
        python = pillow_python()
        if python:
            pil = "'%s' '%s'" % (python, os.path.join(HERE, "peers", "pillow_compose.py"))
            jobs["single"].append(("Pillow", "%s single '%s' '%s'" % (pil, f("o.jpg"), f("single.jpg"))))
            jobs["grid"].append(("Pillow", "%s grid '%s' %s" % (pil, f("o.jpg"), tile_list)))
            jobs["grid"].append(("Pillow, reduced decoding", "%s grid '%s' %s --draft" % (pil, f("o.jpg"), tile_list)))
        jobs["single"].append(("ImageMagick", "convert '%s' -filter point -resize 1920x1080! -define convolve:scale=! -morphology Convolve Square:2 "
                               "-font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -fill white -pointsize 48 -annotate +24+90 'Harbour webcam, north pier' -quality 100 '%s'"
                               % (f("single.jpg"), f("o.jpg"))))
        rows = " ".join("\\( " + " ".join("\\( '%s' -filter point -resize 480x270! -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -fill white -pointsize 16 -annotate +8+30 Camera \\)" % t
                                           for t in tiles[r * 4:r * 4 + 4]) + " +append \\)" for r in range(4))
        jobs["grid"].append(("ImageMagick", "convert %s -append -quality 100 '%s'" % (rows, f("o.jpg"))))
        if have("vips"):
            v = lambda n: f(n + ".v")
            jobs["single"].append(("libvips (vips commands)", " && ".join([
                "vips resize '%s' '%s' 3 --vscale 2.25 --kernel nearest" % (f("single.jpg"), v("a")),
                "vips conv '%s' '%s' '%s' --precision integer" % (v("a"), v("b"), f("box.mat")),
                "vips text '%s' 'Harbour webcam, north pier' --dpi 220" % v("t"),
                "vips bandjoin '%s %s %s' '%s'" % (v("t"), v("t"), v("t"), v("t3")),
                "vips insert '%s' '%s' '%s' 24 48" % (v("b"), v("t3"), v("c")),
                "vips jpegsave '%s' '%s' --Q 100" % (v("c"), f("o.jpg"))])))
            jobs["grid"].append(("libvips (vips commands)", " && ".join([
                "vips arrayjoin \"%s\" '%s' --across 4" % (" ".join(tiles), v("g")),
                "vips resize '%s' '%s' 0.375 --kernel nearest" % (v("g"), v("h")),
                "vips text '%s' 'Camera' --dpi 72" % v("t"),
                "vips bandjoin '%s %s %s' '%s'" % (v("t"), v("t"), v("t"), v("t3")),
                "vips insert '%s' '%s' '%s' 8 16" % (v("h"), v("t3"), v("c")),
                "vips jpegsave '%s' '%s' --Q 100" % (v("c"), f("o.jpg"))])))

        results = {}
        for job, entries in jobs.items():
            for name, command in entries:
                results[(job, name)] = measure(command, runs, f("peak.txt"))
        floor = {job: results[(job, "floor: djpeg + cjpeg")][0] for job in jobs}
        print("| job | program | median ms | x floor | peak MiB |")
        print("|---|---|---:|---:|---:|")
        for job, entries in jobs.items():
            for name, _ in entries:
                wall, peak = results[(job, name)]
                print("| %s | %s | %.0f | %.2f | %.1f |" % (job, name, wall, wall / floor[job], peak))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
