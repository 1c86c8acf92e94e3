#!/usr/bin/env python3
"""Show now: the time from the request to the camera's picture on the TV.

The viewer runs a 2 x 2 grid on simulated cameras (camsim) with its page and
MQTT on, against Debian's mosquitto started here on a free loopback port.
Each round asks for a camera that has a picture (a message on
vistaro/ID/show through one kept MQTT connection, or POST /api/show) and
times it until the viewer's event stream says the picture is on screen
(its "picture" event, sent as the picture reaches the window), then ends
the show. Goal: under 1 s.

Usage: mqtt_bench.py BUILD_DIR [ROUNDS]
"""
import http.client
import json
import os
import socket
import struct
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))


def mqtt_string(text):
    data = text.encode()
    return struct.pack("!H", len(data)) + data


def remaining_length(n):
    out = b""
    while True:
        byte, n = n % 128, n // 128
        out += bytes([byte | (0x80 if n else 0)])
        if not n:
            return out


class Publisher:
    """A bare MQTT 3.1.1 client: one connection, QoS 0 publishes."""

    def __init__(self, port, user, password):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        body = mqtt_string("MQTT") + bytes([4, 0xC2]) + struct.pack("!H", 60) + mqtt_string("bench-publisher")
        body += mqtt_string(user) + mqtt_string(password)
        self.sock.sendall(bytes([0x10]) + remaining_length(len(body)) + body)
        ack = self.sock.recv(4)
        if len(ack) < 4 or ack[0] != 0x20 or ack[3] != 0:
            raise SystemExit("the broker did not take the bench's connection: %r" % ack)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def publish(self, topic, payload):
        body = mqtt_string(topic) + payload.encode()
        self.sock.sendall(bytes([0x30]) + remaining_length(len(body)) + body)


class Events:
    """The viewer's event stream, each event with the time it arrived."""

    def __init__(self, port, cookie):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.sock.sendall(("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: %s\r\n\r\n"
                           % (port, cookie)).encode())
        self.cond = threading.Condition()
        self.events = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        buffer = b""
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            now = time.perf_counter()
            buffer += data
            while b"\n\n" in buffer:
                block, buffer = buffer.split(b"\n\n", 1)
                kind = [l[7:] for l in block.split(b"\n") if l.startswith(b"event: ")]
                if kind:
                    with self.cond:
                        self.events.append((now, kind[0].decode()))
                        self.cond.notify_all()

    def first_after(self, start, kind, timeout=10):
        end = time.perf_counter() + timeout
        with self.cond:
            while True:
                for at, k in self.events:
                    if at >= start and k == kind:
                        return at
                left = end - time.perf_counter()
                if left <= 0:
                    return None
                self.cond.wait(left)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    os.environ["VISTARO_BUILD_DIR"] = build
    import vistaro_e2e as e
    from mqtt_broker import PASSWORD, USER, Broker

    workdir = tempfile.mkdtemp(prefix="vistaro-mqttbench-")
    sim = e.CamSim(workdir, "--no-faults", "--cameras", "8", "--width", "640", "--height", "480")
    broker = Broker(workdir)
    viewer = None
    try:
        port = e.free_port()
        viewer = e.Viewer(workdir, ["-g2", "-d5", "-u-", "--web=127.0.0.1:%d" % port, "--mqtt=" + broker.url(),
                                    "--mqtt-id=bench"], env={"VISTARO_UPDATE_HOST": sim.host, "VISTARO_LOG": "0"})
        code = e.wait_for(lambda: __import__("re").findall(r"Pairing code: (\d{4}-\d{4})", viewer.output()), 30,
                          what="pairing code")[0]
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)

        def call(method, path, body=None, cookie=None, csrf=None):
            h = {"Host": "127.0.0.1:%d" % port, "Content-Type": "application/json"}
            if cookie:
                h["Cookie"] = cookie
            if csrf:
                h["X-CSRF-Token"] = csrf
            conn.request(method, path, body=json.dumps(body) if body is not None else None, headers=h)
            r = conn.getresponse()
            return r.status, dict(r.getheaders()), r.read()

        status, h, body = call("POST", "/api/session", {"code": code})
        cookie, csrf = h["Set-Cookie"].split(";")[0], json.loads(body)["csrf"]
        ids = [c["id"] for c in json.loads(call("GET", "/api/cameras", cookie=cookie)[2])["active"]]
        # Every camera with a picture first.
        e.wait_for(lambda: all(json.loads(call("GET", "/api/cameras/" + i, cookie=cookie)[2])["health"]
                               ["last_success"] for i in ids), 120, what="a picture of every camera")
        broker.wait_retained("vistaro/bench/availability", lambda m: m.get("vistaro/bench/availability") == b"online")
        events = Events(port, cookie)
        mqtt = Publisher(broker.port, USER, PASSWORD)
        time.sleep(1)

        def ask_mqtt(camera):
            mqtt.publish("vistaro/bench/show", json.dumps({"camera": camera, "seconds": 30}))

        def ask_api(camera):
            call("POST", "/api/show", {"camera": camera, "seconds": 30}, cookie, csrf)

        results = {}
        for name, ask in (("MQTT vistaro/ID/show", ask_mqtt), ("POST /api/show", ask_api)):
            times = []
            for r in range(rounds):
                camera = ids[r % len(ids)]
                start = time.perf_counter()
                ask(camera)
                # A rotation picture may land just before the show: the
                # picture that counts is the first with the camera on screen.
                after = start
                while True:
                    at = events.first_after(after, "picture")
                    if at is None:
                        raise SystemExit("%s: no picture of the camera within 10 s" % name)
                    if json.loads(call("GET", "/api/state", cookie=cookie)[2])["cameras"] == [camera]:
                        break
                    after = at + 1e-6
                times.append((at - start) * 1000.0)
                ended = time.perf_counter()
                call("DELETE", "/api/show", None, cookie, csrf)
                events.first_after(ended, "show")
                time.sleep(0.3)
            results[name] = sorted(times)

        print("Show now: 2 x 2 grid, 8 simulated cameras with pictures, %d rounds each" % rounds)
        print("%-28s %9s %9s %9s" % ("request to picture (ms)", "p50", "p90", "max"))
        for name, t in results.items():
            print("%-28s %9.1f %9.1f %9.1f" % (name, t[len(t) // 2], t[int(len(t) * 0.9)], t[-1]))
        print("goal: under 1000 ms")
    finally:
        if viewer:
            viewer.close()
        broker.stop()
        sim.stop()


if __name__ == "__main__":
    main()
