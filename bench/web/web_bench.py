#!/usr/bin/env python3
"""The web service's cost, with the viewer busy: a 4 x 4 grid, delay 0, on
simulated cameras (camsim), everything on 127.0.0.1.

Prints
  - API latency p50/p99 of GET /api/cameras with 10,000 cameras in the
    catalogue and of POST /api/remote (goal: p99 under 50 ms);
  - the viewer's CPU time per picture without and with 20 clients on
    /api/events (goal: within 5 %);
  - the resident memory the service adds (goal: under 3 MiB): the viewer's
    resident size with the page on against one started with --web-;
  - the owner's latency (GET /api/state, a new connection each, p50/p99/max)
    while 16 addresses hold all their slots with headers that never end
    (goal: under 1 s);
  - GET / p50/p99 while 4 clients fetch thumbnails of 6000 x 4000 pictures
    (goal: p99 under 50 ms).

Usage: web_bench.py BUILD_DIR [SECONDS]
"""
import http.client
import json
import os
import shutil
import socket
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

TICKS = os.sysconf("SC_CLK_TCK")
CATALOGUE = 10000


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def percentile(values, p):
    values = sorted(values)
    k = min(len(values) - 1, max(0, int(round(p / 100.0 * (len(values) - 1)))))
    return values[k]


class Client:
    def __init__(self, port):
        self.port = port
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        self.cookie = self.csrf = None

    def call(self, method, path, body=None, extra=None):
        h = {"Host": "127.0.0.1:%d" % self.port}
        if self.cookie:
            h["Cookie"] = self.cookie
        if self.csrf and method != "GET":
            h["X-CSRF-Token"] = self.csrf
        h.update(extra or {})
        data = json.dumps(body) if body is not None else None
        try:
            self.conn.request(method, path, body=data, headers=h)
            r = self.conn.getresponse()
        except (http.client.HTTPException, OSError):
            # Kept-alive connections may be closed by the server's idle
            # time-out between phases: a new one.
            self.conn.close()
            self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
            self.conn.request(method, path, body=data, headers=h)
            r = self.conn.getresponse()
        return r.status, dict(r.getheaders()), r.read()


def timed(client, method, path, body, n):
    times = []
    for _ in range(n):
        t0 = time.perf_counter()
        status, _, _ = client.call(method, path, body)
        times.append((time.perf_counter() - t0) * 1000.0)
        if status >= 300:
            raise SystemExit("%s %s: %d" % (method, path, status))
    return times


def pictures(client):
    return json.loads(client.call("GET", "/api/state")[2])["pictures_shown"]


def cpu_per_picture(viewer_pid, client, seconds):
    c0, p0 = cpu_seconds(viewer_pid), pictures(client)
    time.sleep(seconds)
    c1, p1 = cpu_seconds(viewer_pid), pictures(client)
    return 1000.0 * (c1 - c0) / max(1, p1 - p0), p1 - p0


def curl_clients(port, cookies, n):
    """n clients on /api/events as separate curl processes (light, and not
    sharing this script's interpreter): four to a session and an address,
    as many as each may hold."""
    import subprocess
    return [subprocess.Popen(["curl", "-sN", "--interface", "127.0.11.%d" % (i // 4 + 1), "-H",
                              "Cookie: " + cookies[i // 4], "http://127.0.0.1:%d/api/events" % port],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for i in range(n)]


def pair(e, v, port):
    c = Client(port)
    status, h, body = c.call("POST", "/api/session", {"code": v.pairing_code()})
    assert status == 201, body
    c.cookie = h["Set-Cookie"].split(";")[0]
    c.csrf = json.loads(body)["csrf"]
    return c


def hold_slots(port, sources, stop):
    """Each source holds 8 connections whose header never ends, opening a new
    one whenever the server cuts one off."""
    def holder(source):
        socks = []
        while not stop.is_set():
            while len(socks) < 8 and not stop.is_set():
                try:
                    s = socket.create_connection(("127.0.0.1", port), timeout=5, source_address=(source, 0))
                    s.sendall(b"GET / HTTP/1.1\r\nX-Slow: ")
                    s.setblocking(False)
                    socks.append(s)
                except OSError:
                    time.sleep(0.05)
            time.sleep(0.2)
            alive = []
            for s in socks:
                try:
                    s.send(b"a")
                    if s.recv(1) == b"":
                        s.close()
                        continue
                except BlockingIOError:
                    pass
                except OSError:
                    s.close()
                    continue
                alive.append(s)
            socks = alive
        for s in socks:
            s.close()
    threads = [threading.Thread(target=holder, args=(src,), daemon=True) for src in sources]
    for t in threads:
        t.start()
    return threads


def fresh_get(port, path, source="127.0.0.1"):
    t0 = time.perf_counter()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30, source_address=(source, 0))
    conn.request("GET", path, headers={"Host": "127.0.0.1:%d" % port})
    r = conn.getresponse()
    r.read()
    conn.close()
    return (time.perf_counter() - t0) * 1000.0, r.status


def owner_under_attack(port, c, n):
    """The owner's GET /api/state (a new connection each) while 16 addresses
    hold all their slots."""
    def owner_times():
        times = []
        for _ in range(n):
            t0 = time.perf_counter()
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            conn.request("GET", "/api/state", headers={"Host": "127.0.0.1:%d" % port, "Cookie": c.cookie})
            r = conn.getresponse()
            r.read()
            conn.close()
            times.append((time.perf_counter() - t0) * 1000.0)
            if r.status != 200:
                raise SystemExit("GET /api/state: %d" % r.status)
            time.sleep(0.02)
        return times
    quiet = owner_times()
    stop = threading.Event()
    threads = hold_slots(port, ["127.0.12.%d" % i for i in range(1, 17)], stop)
    time.sleep(2)
    attacked = owner_times()
    stop.set()
    for t in threads:
        t.join(10)
    return quiet, attacked


def thumbnails_case(build, e, seconds):
    """GET / while 4 clients fetch thumbnails of 6000 x 4000 pictures."""
    workdir = tempfile.mkdtemp(prefix="vistaro-webbench-big-")
    sim = e.CamSim(workdir, "--no-faults", "--cameras", "2", "--width", "6000", "--height", "4000")
    try:
        port = e.free_port()
        v = start(build, workdir, sim, ["-g1", "-d5", "-u-", "--web=127.0.0.1:%d" % port])
        e.wait_for(lambda: "Web page at" in v.output(), 30, what="the web page")
        c = pair(e, v, port)

        def shown():
            cams = json.loads(c.call("GET", "/api/cameras")[2])["active"]
            return [x["id"] for x in cams if x["health"]["last_success"]]
        ids = e.wait_for(lambda: len(shown()) == 2 and shown(), 120, what="both big pictures downloaded")

        def page_times(n):
            times = []
            for _ in range(n):
                ms, status = fresh_get(port, "/")
                if status != 200:
                    raise SystemExit("GET /: %d" % status)
                times.append(ms)
                time.sleep(0.02)
            return times
        quiet = page_times(100)
        stop = threading.Event()
        made = [0] * 4
        thumb_ms = []

        def fetcher(i):
            k = 0
            while not stop.is_set():
                ms, status = thumb(i, k)
                if status == 200:
                    made[i] += 1
                    thumb_ms.append(ms)
                k += 1

        def thumb(i, k):
            t0 = time.perf_counter()
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60, source_address=("127.0.13.%d" % (i + 1), 0))
            conn.request("GET", "/api/cameras/%s/picture" % ids[k % 2],
                         headers={"Host": "127.0.0.1:%d" % port, "Cookie": c.cookie})
            r = conn.getresponse()
            r.read()
            conn.close()
            return (time.perf_counter() - t0) * 1000.0, r.status

        threads = [threading.Thread(target=fetcher, args=(i,), daemon=True) for i in range(4)]
        for t in threads:
            t.start()
        time.sleep(1)
        loaded = page_times(max(100, int(seconds * 20)))
        stop.set()
        for t in threads:
            t.join(60)
        v.close()
        return quiet, loaded, sum(made), thumb_ms
    finally:
        sim.stop()
        shutil.rmtree(workdir, ignore_errors=True)


def event_clients(port, cookie, n, stop):
    socks = []
    for _ in range(n):
        s = socket.create_connection(("127.0.0.1", port), timeout=60)
        s.sendall(("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: %s\r\n\r\n" % (port, cookie)).encode())
        socks.append(s)
    got = [0] * n

    def drain(i, s):
        while not stop.is_set():
            try:
                data = s.recv(65536)
            except OSError:
                return
            if not data:
                return
            got[i] += data.count(b"event: picture")

    threads = [threading.Thread(target=drain, args=(i, s), daemon=True) for i, s in enumerate(socks)]
    for t in threads:
        t.start()
    return socks, got


def start(build, workdir, sim, args):
    os.environ["VISTARO_BUILD_DIR"] = build
    import vistaro_e2e as e
    return e.Viewer(workdir, args, env={"VISTARO_UPDATE_HOST": sim.host, "VISTARO_LOG": "0"})


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 15
    os.environ["VISTARO_BUILD_DIR"] = build
    import vistaro_e2e as e

    workdir = tempfile.mkdtemp(prefix="vistaro-webbench-")
    sim = e.CamSim(workdir, "--no-faults", "--cameras", "32", "--width", "640", "--height", "480")
    try:
        # 10,000 cameras in the catalogue: the simulator's in the active list,
        # the rest in the inactive one (they are listed, never fetched).
        with open(os.path.join(workdir, "inactive.dat"), "w") as f:
            f.write("1.000000\n")
            for i in range(CATALOGUE - len(e.read_camera_list(os.path.join(workdir, "image.dat")))):
                f.write("Spare Camera %05d\nhttp://127.0.0.1:9/spare/%05d.jpg\nhttp://127.0.0.1:9/\n%.2f\n"
                        % (i, i, (i % 360) - 180.0))
        port = e.free_port()
        args = ["-g4", "-d0", "-u-", "--web=127.0.0.1:%d" % port]
        v = start(build, workdir, sim, args)
        e.wait_for(lambda: "Web page at" in v.output(), 30, what="the web page")
        c = pair(e, v, port)
        cookies = [pair(e, v, port).cookie for _ in range(5)]
        e.wait_for(lambda: pictures(c) >= 3, 60, what="the grid running")
        n = len(json.loads(c.call("GET", "/api/cameras")[2])["active"]) + \
            len(json.loads(c.call("GET", "/api/cameras")[2])["inactive"])

        print("Viewer: 4 x 4 grid, delay 0, %d simulated cameras; catalogue of %d cameras" % (32, n))
        get = timed(c, "GET", "/api/cameras", None, 60)
        remote = timed(c, "POST", "/api/remote", {"key": "next"}, 300)
        print("%-34s %9s %9s" % ("API latency (ms)", "p50", "p99"))
        print("%-34s %9.1f %9.1f" % ("GET /api/cameras (%d cameras)" % n, percentile(get, 50), percentile(get, 99)))
        print("%-34s %9.1f %9.1f" % ("POST /api/remote", percentile(remote, 50), percentile(remote, 99)))

        # Rounds without and with the clients, in turn: the pictures' own
        # cost varies more than the difference looked for.
        time.sleep(2)
        rounds = {False: [], True: []}
        counts = {False: 0, True: 0}
        got_all = []
        for r in range(4):
            for with_clients in (False, True):
                clients = curl_clients(port, cookies, 20) if with_clients else []
                if with_clients:
                    time.sleep(0.5)
                ms, pics = cpu_per_picture(v.proc.pid, c, seconds / 2)
                rounds[with_clients].append(ms)
                counts[with_clients] += pics
                alive = sum(1 for p in clients if p.poll() is None)
                for p in clients:
                    p.terminate()
                    p.wait()
                if with_clients:
                    got_all.append(alive)
        without = statistics.median(rounds[False])
        with_ = statistics.median(rounds[True])
        print("%-34s %9s %9s" % ("Viewer CPU per picture (median)", "ms", "pictures"))
        print("%-34s %9.2f %9d" % ("no event clients", without, counts[False]))
        print("%-34s %9.2f %9d" % ("20 clients on /api/events", with_, counts[True]))
        print("%-34s %+8.1f %%   (%d to %d of the 20 clients still connected at each round's end)"
              % ("difference", 100.0 * (with_ - without) / max(without, 1e-9), min(got_all), max(got_all)))

        quiet, attacked = owner_under_attack(port, c, 200)
        print("%-34s %9s %9s %9s" % ("Owner's GET /api/state (ms)", "p50", "p99", "max"))
        print("%-34s %9.1f %9.1f %9.1f" % ("nobody else", percentile(quiet, 50), percentile(quiet, 99), max(quiet)))
        print("%-34s %9.1f %9.1f %9.1f" % ("16 addresses x 8 slots held", percentile(attacked, 50),
                                          percentile(attacked, 99), max(attacked)))

        rss_on = statistics.median([rss_mib(v.proc.pid) for _ in range(5) if not time.sleep(0.5)])
        v.close()
        v = start(build, workdir, sim, ["-g4", "-d0", "-u-", "--web-"])
        time.sleep(8 + seconds)
        rss_off = statistics.median([rss_mib(v.proc.pid) for _ in range(5) if not time.sleep(0.5)])
        v.close()
        print("%-34s %9.1f MiB" % ("resident, page on (after the API)", rss_on))
        print("%-34s %9.1f MiB" % ("resident, --web-", rss_off))
        print("%-34s %+9.1f MiB" % ("added by the service", rss_on - rss_off))

        quiet, loaded, made, thumb_ms = thumbnails_case(build, e, seconds)
        print("%-34s %9s %9s %9s" % ("GET / (ms), new connection each", "p50", "p99", "max"))
        print("%-34s %9.1f %9.1f %9.1f" % ("no other clients", percentile(quiet, 50), percentile(quiet, 99), max(quiet)))
        print("%-34s %9.1f %9.1f %9.1f" % ("4 clients on 6000x4000 thumbnails", percentile(loaded, 50),
                                          percentile(loaded, 99), max(loaded)))
        print("%-34s %9d   (%.0f ms each, median)" % ("thumbnails made meanwhile", made,
                                                   statistics.median(thumb_ms) if thumb_ms else 0))
    finally:
        sim.stop()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
