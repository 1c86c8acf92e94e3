#!/usr/bin/env python3
"""Times decoding the prepared picture (a quality-100 JPEG at screen size) into
the video overlay format: ours beside djpeg (the floor: libjpeg-turbo to RGB),
Pillow (to YCbCr), ImageMagick and libvips. Peers not installed are left out.

The figure is the median wall time of whole processes and the largest peak
resident memory seen.

  compare.py BENCH_OVERLAY_DECODE [--runs N]
"""
import os
import shutil
import subprocess
import sys
import tempfile


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "imaging"))
from compare import measure  # noqa: E402  (the same whole-process timing as the composition figures)


def main():
    ours = sys.argv[1] if len(sys.argv) > 1 else None
    runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 15
    if not ours or not os.access(ours, os.X_OK):
        sys.exit("usage: compare.py path/to/bench_overlay_decode [--runs N]")
    if not (shutil.which("convert") and shutil.which("djpeg") and os.access("/usr/bin/time", os.X_OK)):
        sys.exit("needs ImageMagick (convert), libjpeg-turbo-progs (djpeg) and GNU time")
    work = tempfile.mkdtemp(prefix="vistaro-bench-")
    peak = os.path.join(work, "peak")
    try:
        print("%-10s %-34s %10s %10s" % ("picture", "decoder", "ms", "peak MiB"))
        for name, size in (("720p", "1280x720"), ("1080p", "1920x1080")):
            picture = os.path.join(work, name + ".jpg")
            subprocess.check_call("convert -seed 3 -size %s plasma:fractal -quality 100 '%s'" % (size, picture),
                                  shell=True)
            jobs = [("Vistaro overlay decode", "'%s' '%s'" % (ours, picture)),
                    ("djpeg to RGB (floor)", "djpeg -outfile /dev/null '%s'" % picture)]
            if subprocess.call(["/usr/bin/python3", "-c", "import PIL"], stderr=subprocess.DEVNULL) == 0:
                jobs.append(("Pillow to YCbCr", "/usr/bin/python3 -c \"from PIL import Image; "
                             "Image.open('%s').convert('YCbCr').tobytes()\"" % picture))
            # convert writes the 4:2:2 file and still exits with 1: judge by the file.
            yuv = os.path.join(work, "out.yuv")
            jobs.append(("ImageMagick to 4:2:2 YUV",
                         "rm -f '%s'; convert '%s' -sampling-factor 2x1 '%s' 2>/dev/null; test -s '%s'"
                         % (yuv, picture, yuv, yuv)))
            if shutil.which("vips"):
                jobs.append(("libvips to raw", "vips copy '%s' '%s'" % (picture, os.path.join(work, "out.v"))))
            for label, command in jobs:
                ms, mib = measure(command, runs, peak)
                print("%-10s %-34s %10.1f %10.1f" % (name, label, ms, mib))
            # Our process starts SDL's libraries, which the running viewer pays once:
            # the cost of one more decode inside one process.
            many, _ = measure("'%s' '%s' 11" % (ours, picture), max(3, runs // 3), peak)
            one, _ = measure("'%s' '%s' 1" % (ours, picture), max(3, runs // 3), peak)
            print("%-10s %-34s %10.1f %10s" % (name, "Vistaro, one more decode in-process", (many - one) / 10, "-"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
