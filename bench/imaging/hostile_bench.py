#!/usr/bin/env python3
"""Hostile pictures: GIF load time, Exit time and peak memory.

  hostile_bench.py BUILD [ROUNDS]   (ROUNDS: loads per GIF, best kept; 3)

1. Load time (bench_load, best of three) of two generated animations: about
   5.7 MB of 3,000 small frames, and about 8.1 MB of 600 frames of
   4096 x 4096. The files are made here, in a temporary directory (frames made
   by ImageMagick, repeated); nothing big is kept.
2. Peak resident memory of the viewer with -t8 over 12 cameras that serve a
   633-byte JPEG whose header claims 8192 x 8192, for 28 s.
3. Exit time: the Exit key pressed while the viewer is busy with those
   pictures, and again in a 4 x 4 grid of the two animations; from the key
   to the end of the process.

Everything runs on 127.0.0.1; the viewer is headless.
"""
import http.server
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
import vistaro_e2e as e2e  # noqa: E402


def gif_parts(path):
    """(header with the global map, first image's descriptor and data)."""
    data = open(path, "rb").read()
    flags = data[10]
    pos = 13 + (3 * (2 << (flags & 7)) if flags & 0x80 else 0)
    header = data[:pos]
    while pos < len(data):
        kind = data[pos]
        if kind == 0x21:
            pos += 2
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
        elif kind == 0x2C:
            start = pos
            local = data[pos + 9]
            pos += 10 + (3 * (2 << (local & 7)) if local & 0x80 else 0)
            pos += 1  # LZW minimum code size
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
            return header, data[start:pos]
        else:
            break
    raise SystemExit("no image in " + path)


def animation(tmp, name, side, frames, source):
    one = os.path.join(tmp, name + "-frame.gif")
    subprocess.run(["convert", "-size", "%dx%d" % (side, side), source, one], check=True)
    header, image = gif_parts(one)
    out = os.path.join(tmp, name + ".gif")
    with open(out, "wb") as f:
        f.write(header)
        for _ in range(frames):
            f.write(image)
        f.write(b"\x3b")
    return out


def hostile_jpeg(path):
    """A tiny JPEG whose frame header claims 8192 x 8192."""
    subprocess.run(["convert", "-size", "16x16", "xc:gray", "-quality", "50", path], check=True)
    data = bytearray(open(path, "rb").read())
    for i in range(2, len(data) - 8):
        if data[i] == 0xFF and data[i + 1] in (0xC0, 0xC2):
            data[i + 5:i + 9] = bytes([0x20, 0x00, 0x20, 0x00])
            break
    open(path, "wb").write(bytes(data))
    return len(data)


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(directory):
    handler = lambda *a, **k: Quiet(*a, directory=directory, **k)  # noqa: E731
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    server.handle_error = lambda *a: None  # the viewer drops connections it no longer needs
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def catalogue(workdir, urls):
    with open(os.path.join(workdir, "image.dat"), "w") as f:
        f.write("1.000000\n")
        for i, url in enumerate(urls):
            f.write("Camera %d\n%s\nhttp://127.0.0.1/\n%f\n" % (i, url, float(i)))


def peak_rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def exit_time(viewer):
    start = time.monotonic()
    viewer.key("exit")
    try:
        viewer.proc.wait(300)
    except subprocess.TimeoutExpired:
        return float("inf")
    return time.monotonic() - start


def run_viewer(urls, args, settle):
    workdir = tempfile.mkdtemp(prefix="vistaro-hostile-")
    catalogue(workdir, urls)
    viewer = e2e.Viewer(workdir, args, env={"VISTARO_LOG": "0"})
    peak = 0.0
    end = time.monotonic() + settle
    while time.monotonic() < end and viewer.proc.poll() is None:
        peak = max(peak, peak_rss_mb(viewer.proc.pid))
        time.sleep(0.05)
    peak = max(peak, peak_rss_mb(viewer.proc.pid)) if viewer.proc.poll() is None else peak
    took = exit_time(viewer)
    out = viewer.output()
    viewer.close()
    shutil.rmtree(workdir, ignore_errors=True)
    return peak, took, out


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    os.environ["VISTARO_BUILD_DIR"] = build
    e2e.VISTARO = os.path.join(build, "program", "vistaro")
    tmp = tempfile.mkdtemp(prefix="vistaro-hostile-files-")
    try:
        small = animation(tmp, "many-frames", 42, 3000, "plasma:fractal")
        large = animation(tmp, "large-frames", 4096, 600, "xc:steelblue")
        rounds = sys.argv[2] if len(sys.argv) > 2 else "3"
        print("GIF load (best of %s):" % rounds)
        sys.stdout.flush()
        subprocess.run([os.path.join(build, "bench", "imaging", "bench_load"), "--rounds", rounds, small, large],
                       check=True)

        bomb = os.path.join(tmp, "bomb.jpg")
        size = hostile_jpeg(bomb)
        server = serve(tmp)
        base = "http://127.0.0.1:%d/" % server.server_address[1]
        peak, took, _ = run_viewer([base + "bomb.jpg?%d" % i for i in range(12)], ["-t8", "-d0", "-u-"], 28)
        print("\n12 cameras serving a %d-byte JPEG claiming 8192 x 8192, -t8, 28 s:" % size)
        print("  peak resident memory %.0f MB; Exit took %.2f s" % (peak, took))

        peak, took, _ = run_viewer([base + "many-frames.gif", base + "large-frames.gif"] * 8,
                                   ["-t8", "-d0", "-u-", "-g4"], 10)
        print("\n4 x 4 grid of the two animations, -t8, Exit after 10 s:")
        print("  peak resident memory %.0f MB; Exit took %.2f s" % (peak, took))
        server.shutdown()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
