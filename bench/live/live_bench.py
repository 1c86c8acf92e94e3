#!/usr/bin/python3
"""Live view against the players people compare it with, on one X server
(Xvfb) and one stream (GStreamer's RTSP server on loopback, fed by ffmpeg):

  cpu1080   CPU per second of showing one 1080p25 H.264 stream full screen
            at 1920x1080: vistaro (viewer + its media process), ffplay
            (-an -fflags nobuffer, software decode, same window size) and
            mpv --hwdec=no --vo=x11.
  grid720   four 720p streams in a 2 x 2 grid against four ffplay windows
            of the cell size.
  next      time from Next to the first live frame of a stream camera.
  soak      four live 720p cells for --minutes: resident memory, descriptors
            and threads of every process after the first minute and at the end.
  latency   the frame number the stream carries (bit blocks), read back from
            screenshots: delay behind the feeder's clock, after the first
            minute and at the end (drift), over --minutes.

Usage: live_bench.py BUILD_DIR [--seconds 20] [--minutes 10] [--rounds 10] [--only cpu1080,grid720,next,latency]
Ratios are taken within one run. Needs Xvfb, ffmpeg/ffplay, mpv, python3-gi.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
SERVER = os.path.join(SOURCE, "tests", "stream", "rtsp_server.py")
TICK = os.sysconf("SC_CLK_TCK")
FPS = 25


def cpu_seconds(pid):
    """utime + stime of pid and all its descendants, in seconds."""
    total = 0
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        total += (int(fields[11]) + int(fields[12])) / TICK
    except (FileNotFoundError, ProcessLookupError):
        return 0
    out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True, text=True).stdout
    for child in out.split():
        total += cpu_seconds(int(child))
    return total


def rss_kib(pid, field="VmRSS:"):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    return 0


def children(pid, name):
    out = subprocess.run(["ps", "-o", "pid=,args=", "--ppid", str(pid)], capture_output=True, text=True).stdout
    return [int(line.split()[0]) for line in out.splitlines() if name in line]


class Xvfb:
    def __init__(self, size):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", size + "x24", "-nolisten", "tcp"],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as pipe:
            self.display = ":" + pipe.readline().strip()
        time.sleep(0.5)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class Server:
    def __init__(self, size, counter=False):
        args = ["/usr/bin/python3", SERVER, "--only", "h264", "--h264-size", size]
        if counter:
            args.append("--counter")
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("ready"):
            raise SystemExit("the RTSP server did not start")
        self.url = "rtsp://127.0.0.1:%s/h264" % line.split()[1]

    def stop(self):
        self.proc.stdin.close()
        self.proc.terminate()
        self.proc.wait()


class Viewer:
    def __init__(self, build, display, cameras, args, screen):
        self.dir = tempfile.mkdtemp(prefix="vistaro-live-bench-")
        with open(os.path.join(self.dir, "image.dat"), "w") as f:
            f.write("1.000000\n")
            for name, url in cameras:
                f.write("%s\n%s\nhttp://127.0.0.1:9/p.html\n0.000000\n" % (name, url))
        self.fifo = os.path.join(self.dir, "control.fifo")
        os.mkfifo(self.fifo)
        env = dict(os.environ, DISPLAY=display, VISTARO_CONTROL_FIFO=self.fifo,
                   VISTARO_SETTINGS_DB=os.path.join(self.dir, "settings.db"), VISTARO_SCREEN=screen,
                   VISTARO_WINDOW=screen, VISTARO_UPDATE_HOST="127.0.0.1:9", VISTARO_LOG="1")
        env.pop("VISTARO_HEADLESS", None)
        self.proc = subprocess.Popen([os.path.join(build, "program", "vistaro"), "-u-", "--web-", "-n-"] + args,
                                     cwd=self.dir, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.control_fd = None
        self.polls = 0

    def control(self, line):
        while self.control_fd is None:
            try:
                self.control_fd = os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                time.sleep(0.1)
        os.write(self.control_fd, (line + "\n").encode())

    def frames(self):
        self.polls += 1
        path = os.path.join(self.dir, "frames-%d.txt" % self.polls)
        self.control("frames " + path)
        for _ in range(200):
            if os.path.exists(path):
                with open(path) as f:
                    return int(f.read())
            time.sleep(0.01)
        return -1

    def snapshot(self, n):
        path = os.path.join(self.dir, "shot-%d.png" % n)
        self.control("snapshot " + path)
        for _ in range(500):
            if os.path.exists(path):
                return path
            time.sleep(0.01)
        return None

    def wait_live(self, fps, timeout=90):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            a = self.frames()
            time.sleep(1)
            if self.frames() - a >= fps:
                return True
        return False

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        if self.control_fd is not None:
            os.close(self.control_fd)
        shutil.rmtree(self.dir, ignore_errors=True)


def measure(pid, seconds):
    """CPU seconds per second of pid (with descendants) over seconds, after a settling second."""
    time.sleep(1)
    a, t = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - a) / (time.monotonic() - t)


def player(cmd, display, settle=4):
    p = subprocess.Popen(cmd, env=dict(os.environ, DISPLAY=display), stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(settle)
    return p


def stop(p):
    p.terminate()
    try:
        p.wait(5)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def ffplay(url, w, h, x=0, y=0):
    return ["ffplay", "-hide_banner", "-loglevel", "quiet", "-an", "-fflags", "nobuffer", "-rtsp_transport", "tcp",
            "-x", str(w), "-y", str(h), "-left", str(x), "-top", str(y), "-noborder", url]


def mpv(url, w, h):
    return ["mpv", "--really-quiet", "--hwdec=no", "--vo=x11", "--no-audio", "--rtsp-transport=tcp",
            "--geometry=%dx%d+0+0" % (w, h), "--no-border", "--untimed=no", url]


def bench_cpu1080(build, seconds):
    x = Xvfb("1920x1080")
    server = Server("1920x1080")
    try:
        v = Viewer(build, x.display, [("HD", server.url)], ["-d600"], "1920x1080")
        if not v.wait_live(FPS * 0.8):
            print("cpu1080: vistaro never played")
        media = children(v.proc.pid, "vistaro-media")
        m0, v0, t0 = sum(cpu_seconds(p) for p in media), cpu_seconds(v.proc.pid), time.monotonic()
        ours = measure(v.proc.pid, seconds)
        media_share = (sum(cpu_seconds(p) for p in media) - m0) / (time.monotonic() - t0)
        viewer_rss = rss_kib(v.proc.pid)
        media_rss = max([rss_kib(p) for p in media] or [0])
        media_anon = max([rss_kib(p, "RssAnon:") for p in media] or [0])
        media_shm = max([rss_kib(p, "RssShmem:") for p in media] or [0])
        f0 = v.frames()
        time.sleep(5)
        shown = (v.frames() - f0) / 5
        # Exit: until the live stream's media process is gone (the idle
        # helper of the stills' grabs goes with the viewer), and the viewer.
        helpers = len(children(v.proc.pid, "vistaro-media"))
        t = time.monotonic()
        v.control("key 0x10022")
        while len(children(v.proc.pid, "vistaro-media")) >= helpers and time.monotonic() - t < 10:
            time.sleep(0.01)
        media_gone = time.monotonic() - t
        try:
            v.proc.wait(20)
        except subprocess.TimeoutExpired:
            pass
        viewer_gone = time.monotonic() - t
        v.stop()
        p = player(ffplay(server.url, 1920, 1080), x.display)
        theirs_ffplay = measure(p.pid, seconds)
        stop(p)
        p = player(mpv(server.url, 1920, 1080), x.display)
        theirs_mpv = measure(p.pid, seconds)
        stop(p)
        low = min(theirs_ffplay, theirs_mpv)
        print("cpu1080: one 1080p25 stream full screen (CPU s per s)")
        print("  vistaro (viewer + media) %.3f   ffplay %.3f   mpv %.3f   ratio to the lower %.2f"
              % (ours, theirs_ffplay, theirs_mpv, ours / low if low else 0))
        print("  of which the media process %.3f; frames on screen %.1f/s; resident: viewer %.1f MiB, media process %.1f MiB"
              " (its own heap %.1f MiB, the frame ring %.1f MiB, the rest shared library pages)"
              % (media_share, shown, viewer_rss / 1024, media_rss / 1024, media_anon / 1024, media_shm / 1024))
        print("  Exit: the live stream's media process gone after %.2f s, the viewer after %.2f s (its shutdown's 2 s wait included)"
              % (media_gone, viewer_gone))
    finally:
        server.stop()
        x.stop()


def bench_grid720(build, seconds):
    x = Xvfb("1280x720")
    server = Server("1280x720")
    try:
        cams = [("S%d" % i, server.url + "#cam%d" % i) for i in range(4)]
        # A short hold fills the grid; its live cells then play on
        # through the turns.
        v = Viewer(build, x.display, cams, ["-d5", "-g2", "-t4", "--live-cells=4"], "1280x720")
        if not v.wait_live(FPS * 4 * 0.8, timeout=120):
            print("grid720: vistaro never played four cells")
        ours = measure(v.proc.pid, seconds)
        v.stop()
        ps = [player(ffplay(server.url, 640, 360, 640 * (i % 2), 360 * (i // 2)), x.display, settle=0)
              for i in range(4)]
        time.sleep(4)
        a = sum(cpu_seconds(p.pid) for p in ps)
        t = time.monotonic()
        time.sleep(seconds)
        theirs = (sum(cpu_seconds(p.pid) for p in ps) - a) / (time.monotonic() - t)
        for p in ps:
            stop(p)
        print("grid720: four 720p25 streams in a 2 x 2 grid (CPU s per s)")
        print("  vistaro %.3f   four ffplay windows of 640x360 %.3f   ratio %.2f"
              % (ours, theirs, ours / theirs if theirs else 0))
    finally:
        server.stop()
        x.stop()


def bench_next(build, rounds):
    x = Xvfb("1280x720")
    server = Server("1280x720")
    times = []
    try:
        # Two stream cameras (one stream, two addresses), Next from one to
        # the other: Next to the new camera's picture on screen (its still
        # grabbed), read from the log as it comes, plus the viewer's own
        # figure from there to its first live frame.
        cams = [("A", server.url + "#a"), ("B", server.url + "#b")]
        v = Viewer(build, x.display, cams, ["-d600", "-t1", "--min-interval=0"], "1280x720")
        v.wait_live(FPS * 0.8, timeout=120)
        log = os.path.join(v.dir, "vx.log")

        def lines():
            with open(log, errors="replace") as f:
                return f.read().splitlines()
        parts = []
        for _ in range(rounds):
            before = lines()
            firsts0 = sum("first frame" in l for l in before)
            plays0 = sum(" plays" in l for l in before)
            t = time.monotonic()
            v.control("key 0x1001b")
            shown = None
            while time.monotonic() - t < 30:
                now = lines()
                if shown is None and sum(" plays" in l for l in now) > plays0:
                    shown = time.monotonic() - t
                firsts = [l for l in now if "first frame" in l]
                if shown is not None and len(firsts) > firsts0:
                    ms = int(firsts[-1].split("first frame ")[1].split(" ms")[0])
                    times.append(shown + ms / 1000)
                    parts.append((shown, ms / 1000))
                    break
                time.sleep(0.02)
            # A pause of its own each round: Next lands anywhere in the
            # stream's keyframe interval, not always at the same place.
            time.sleep(3 + random.uniform(0, 2))
        print("  (picture on screen, then first live frame): " + ", ".join("%.2f + %.2f" % p for p in parts))
        v.stop()
        times.sort()
        print("next: Next to the first moving frame (a keyframe every 2 s): median %.2f s, worst %.2f s (%d rounds)"
              % (times[len(times) // 2], times[-1], len(times)))
    finally:
        server.stop()
        x.stop()


def read_counter(path, screen_w, stream_w=1280):
    """The frame number in the top strip of a screenshot of the single view."""
    img = Image.open(path).convert("L")
    scale = screen_w / stream_w
    n = 0
    for bit in range(16):
        x = int((bit * 40 + 20) * scale)
        if img.getpixel((x, int(20 * scale))) > 128:
            n |= 1 << bit
    return n


def bench_latency(build, minutes):
    x = Xvfb("1280x720")
    server = Server("1280x720", counter=True)
    started = time.monotonic()  # about when the feeder's frame 0 left
    try:
        v = Viewer(build, x.display, [("Counter", server.url)], ["-d100000"], "1280x720")
        v.wait_live(FPS * 0.8, timeout=120)
        samples = []  # (seconds since start, delay behind the stream's clock)
        end = time.monotonic() + minutes * 60
        k = 0
        wrap = 0
        last = -1
        while time.monotonic() < end:
            k += 1
            t = time.monotonic()
            path = v.snapshot(k)
            if not path:
                continue
            n = read_counter(path, 1280)
            os.remove(path)
            if last >= 0 and n + wrap < last - 30000:
                wrap += 65536
            last = n + wrap
            samples.append((t - started, (t - started) - last / FPS))
            time.sleep(1)
        v.stop()
        base = min(d for _, d in samples)
        first = [d for s, d in samples if s - samples[0][0] < 60]
        final = [d for s, d in samples if samples[-1][0] - s < 60]
        print("latency: %d screenshots over %.1f min; delay behind the feeder's clock, less its smallest:"
              % (len(samples), (samples[-1][0] - samples[0][0]) / 60))
        print("  first minute: median %.3f s, worst %.3f s; last minute: median %.3f s, worst %.3f s; drift %.3f s"
              % (sorted(first)[len(first) // 2] - base, max(first) - base, sorted(final)[len(final) // 2] - base,
                 max(final) - base, sorted(final)[len(final) // 2] - sorted(first)[len(first) // 2]))
        print("  (absolute, from the feeder's start: first minute median %.3f s)" % sorted(first)[len(first) // 2])
    finally:
        server.stop()
        x.stop()


def process_figures(pid):
    """Resident KiB, open descriptors and threads of pid."""
    try:
        fds = len(os.listdir("/proc/%d/fd" % pid))
        threads = len(os.listdir("/proc/%d/task" % pid))
    except FileNotFoundError:
        return (0, 0, 0)
    return (rss_kib(pid), fds, threads)


def bench_soak(build, minutes):
    """Four live 720p cells for minutes: every process's figures after the
    first minute and at the end."""
    x = Xvfb("1280x720")
    server = Server("1280x720")
    try:
        cams = [("S%d" % i, server.url + "#cam%d" % i) for i in range(4)]
        v = Viewer(build, x.display, cams, ["-d5", "-g2", "-t4", "--live-cells=4"], "1280x720")
        v.wait_live(FPS * 4 * 0.8, timeout=120)
        start = time.monotonic()

        def snapshot():
            procs = {"viewer": v.proc.pid}
            for i, pid in enumerate(sorted(children(v.proc.pid, "vistaro-media"))):
                procs["media %d" % i] = pid
            return {name: process_figures(pid) for name, pid in procs.items()}
        time.sleep(max(0, 60 - (time.monotonic() - start)))
        first = snapshot()
        f0, t0 = v.frames(), time.monotonic()
        time.sleep(max(0, minutes * 60 - (time.monotonic() - start)))
        last = snapshot()
        rate = (v.frames() - f0) / (time.monotonic() - t0)
        v.stop()
        print("soak: four live 720p cells for %.0f min, %.0f frames a second on screen" % (minutes, rate))
        for name in sorted(set(first) | set(last)):
            a, b = first.get(name, (0, 0, 0)), last.get(name, (0, 0, 0))
            print("  %-8s resident %d -> %d MiB (%+.1f), descriptors %d -> %d, threads %d -> %d"
                  % (name, a[0] // 1024, b[0] // 1024, (b[0] - a[0]) / 1024, a[1], b[1], a[2], b[2]))
    finally:
        server.stop()
        x.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--rounds", type=int, default=10, help="rounds of Next (next)")
    parser.add_argument("--only", default="cpu1080,grid720,next,latency")
    args = parser.parse_args()
    for tool in ("Xvfb", "ffplay", "mpv"):
        if not shutil.which(tool):
            print("live bench: %s is missing" % tool)
            return 0
    build = os.path.abspath(args.build)
    wanted = args.only.split(",")
    if "cpu1080" in wanted:
        bench_cpu1080(build, args.seconds)
    if "grid720" in wanted:
        bench_grid720(build, args.seconds)
    if "next" in wanted:
        bench_next(build, args.rounds)
    if "latency" in wanted:
        bench_latency(build, args.minutes)
    if "soak" in wanted:
        bench_soak(build, args.minutes)
    return 0


if __name__ == "__main__":
    sys.exit(main())
