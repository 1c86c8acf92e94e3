#!/usr/bin/env python3
"""The viewer with every camera failing fast: how often is each camera asked,
and how much CPU does the idle viewer use?

Cameras: half on a loopback server that accepts and closes at once (no
answer), half on one that answers 500 at once; both count the requests they
get. The viewer runs headless in a temporary directory for --seconds; the
first minute is the warm-up, the rest is the measured idle phase.

    storm_bench.py [--vistaro build/program/vistaro] [--cameras 10] [--seconds 120]

Prints requests per camera per hour (whole run and after the first minute)
and the viewer's CPU use in % of one core (whole run and after the first
minute), beside the figures measured before pacing.
"""
import argparse
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))

BEFORE = [
    "5 cameras on a refused port: 49,009 download threads in 10 s (3.8 s CPU)",
    "simulator stopped: 83,000 connection attempts in 10 s at 107% CPU",
    "one stale camera, advancing off: 13,371 downloads in 36 s",
]


class Counter:
    def __init__(self, reply):
        self.count = 0
        self.lock = threading.Lock()
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(512)
        self.port = self.sock.getsockname()[1]
        self.reply = reply
        self.stopping = False
        threading.Thread(target=self.loop, daemon=True).start()

    def loop(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with self.lock:
                self.count += 1
            try:
                if self.reply:
                    conn.settimeout(1)
                    try:
                        conn.recv(4096)
                    except OSError:
                        pass
                    conn.sendall(self.reply)
            except OSError:
                pass
            conn.close()

    def stop(self):
        self.stopping = True
        self.sock.close()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vistaro", default=os.path.join(SOURCE, "build", "program", "vistaro"))
    ap.add_argument("--cameras", type=int, default=10)
    ap.add_argument("--seconds", type=float, default=120)
    ap.add_argument("--warmup", type=float, default=60)
    args = ap.parse_args()

    closing = Counter(None)
    error = Counter(b"HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n")
    work = tempfile.mkdtemp(prefix="vistaro-storm-")
    try:
        with open(os.path.join(work, "image.dat"), "w") as f:
            f.write("1.000000\n")
            for i in range(args.cameras):
                port = closing.port if i % 2 == 0 else error.port
                f.write("Cam %d\nhttp://127.0.0.1:%d/cam%d.jpg\nhttp://127.0.0.1:9/\n%d.0\n" % (i, port, i, i))
        env = dict(os.environ, VISTARO_HEADLESS="1", VISTARO_SETTINGS_DB=os.path.join(work, "settings.db"),
                   VISTARO_UPDATE_HOST="127.0.0.1:9", VISTARO_LOG="0")
        env.pop("DISPLAY", None)
        proc = subprocess.Popen([args.vistaro, "-u-", "-d5"], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        start = time.monotonic()
        warm = min(args.warmup, args.seconds / 2)
        time.sleep(warm)
        requests_warm = closing.count + error.count
        cpu_warm = cpu_seconds(proc.pid)
        time.sleep(args.seconds - warm)
        elapsed = time.monotonic() - start
        requests = closing.count + error.count
        cpu = cpu_seconds(proc.pid)
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    finally:
        closing.stop()
        error.stop()
        shutil.rmtree(work, ignore_errors=True)

    idle = elapsed - warm
    per_hour = requests / args.cameras / elapsed * 3600
    per_hour_idle = (requests - requests_warm) / args.cameras / idle * 3600
    print("viewer: %s" % args.vistaro)
    print("%d cameras failing at once (no answer / 500), %.0f s, first %.0f s warm-up" % (args.cameras, elapsed, warm))
    print("requests: %d in all, %d after the warm-up" % (requests, requests - requests_warm))
    print("requests per camera per hour: %.0f in all, %.0f after the warm-up (goal: at most 120)" % (per_hour, per_hour_idle))
    print("CPU, %% of one core: %.2f in all, %.2f after the warm-up (goal: under 1)" % (cpu / elapsed * 100, (cpu - cpu_warm) / idle * 100))
    print("before pacing, as measured when the storm was found:")
    for line in BEFORE:
        print("  " + line)


if __name__ == "__main__":
    main()
