"""The web service against a home network's hosts: many IPv4 addresses and
IPv6 addresses of whole /64s, each holding every slot it may, trickling
headers, guessing codes. Runs in a network namespace of its own (made here,
as root, with unshare -n): its loopback carries 127/8 and two IPv6 /64s,
fd00:1::/64 and fd00:2::/64, of which any address can be a source. No
traffic leaves the namespace."""
import os
import shutil
import socket
import subprocess
import sys
import threading
import time
import unittest

IN_NAMESPACE = os.environ.get("VISTARO_TEST_NETNS") == "1"
IP_FREEBIND = 15


def enter_namespace():
    """Runs this file again inside a fresh network namespace."""
    setup = ("ip link set lo up"
             " && ip -6 addr add fd00:1::1/64 dev lo nodad && ip -6 route replace local fd00:1::/64 dev lo"
             " && ip -6 addr add fd00:2::1/64 dev lo nodad && ip -6 route replace local fd00:2::/64 dev lo"
             " && sysctl -q -w net.ipv6.ip_nonlocal_bind=1"
             ' && exec "$0" "$@"')
    env = dict(os.environ, VISTARO_TEST_NETNS="1")
    done = subprocess.run(["unshare", "-n", "--", "sh", "-c", setup, sys.executable, os.path.abspath(__file__)]
                          + sys.argv[1:], env=env)
    sys.exit(done.returncode)


if __name__ == "__main__" and not IN_NAMESPACE:
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("ip"):
        print("skipped: needs root, unshare and ip for a network namespace of its own")
        sys.exit(0)
    enter_namespace()

from test_web import Web, WebCase  # noqa: E402
from vistaro_e2e import wait_for  # noqa: E402


def connect(port, source, target=None):
    """A connection from source (any address of the namespace's loopback)."""
    family = socket.AF_INET6 if ":" in source else socket.AF_INET
    s = socket.socket(family, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_IP, IP_FREEBIND, 1)
    s.settimeout(20)
    s.bind((source, 0))
    s.connect((target or ("fd00:1::1" if family == socket.AF_INET6 else "127.0.0.1"), port))
    return s


def refused(s, port):
    """True when the server closed a connection without a word."""
    try:
        s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
        return s.recv(4096) == b""
    except (ConnectionResetError, BrokenPipeError):
        return True
    finally:
        s.close()


class V6Web(Web):
    """A client from an IPv6 source, to fd00:1::1."""

    def request(self, method, path, body=None, headers=None, host=None, timeout=20):
        import http.client
        import json
        conn = http.client.HTTPConnection("fd00:1::1", self.port, timeout=timeout, source_address=(self.source, 0))
        conn.sock = connect(self.port, self.source)
        h = {"Host": host or "[fd00:1::1]:%d" % self.port}
        if self.cookie:
            h["Cookie"] = self.cookie
        if self.csrf and method not in ("GET", "HEAD"):
            h["X-CSRF-Token"] = self.csrf
        if body is not None and not isinstance(body, (bytes, str)):
            body = json.dumps(body)
            h["Content-Type"] = "application/json"
        h.update(headers or {})
        conn.request(method, path, body=body, headers=h)
        reply = conn.getresponse()
        data = reply.read()
        conn.close()
        return reply.status, dict(reply.getheaders()), data


@unittest.skipUnless(IN_NAMESPACE, "runs in a network namespace of its own")
class ManyAddresses(WebCase):
    def start_web(self, *args, **kw):
        # Every interface of the namespace: IPv4 and IPv6.
        from vistaro_e2e import free_port
        self.port = free_port()
        v = self.start("--web=%d" % self.port, "-d1", "-u-", *args, **kw)
        wait_for(lambda: "Web page at" in v.output() or v.proc.poll() is not None, 30, what="the web page")
        self.assertIsNone(v.proc.poll(), v.output())
        return v

    def test_sixteen_addresses_holding_their_slots_leave_the_owner_answered(self):
        self.start_web()
        owner = self.paired()
        held = []
        try:
            # Sixteen attackers, each holding all its slots with a header
            # that never ends: fifteen IPv4 addresses, and one IPv6 /64 from
            # eight addresses of it (a /64 is one address, whatever its host
            # part).
            sources = [["127.0.9.%d" % i] * 8 for i in range(1, 16)] + [["fd00:1::%x" % (0x100 + k) for k in range(8)]]
            for group in sources:
                for source in group:
                    s = connect(self.port, source)
                    s.sendall(b"GET / HTTP/1.1\r\nX-Slow: ")
                    held.append(s)
            # The ninth from any of them is refused at once: from the same
            # IPv4 address, or from another address of the same /64.
            for source in ("127.0.9.1", "fd00:1::ffff:1", "fd00:1::100"):
                self.assertTrue(refused(connect(self.port, source), self.port), source)
            # The owner, from its own address or from another /64: answered.
            started = time.monotonic()
            self.assertEqual(owner.json("GET", "/api/state")[0], 200)
            self.assertEqual(V6Web(self.port, "fd00:2::5").request("GET", "/")[0], 200)
            self.assertLess(time.monotonic() - started, 5)
            # The held ones are still held (within their header deadline).
            self.assertTrue(all(s.fileno() >= 0 for s in held))
        finally:
            for s in held:
                s.close()

    def test_a_header_trickled_a_line_at_a_time_is_cut_off_after_ten_seconds(self):
        self.start_web()
        s = connect(self.port, "127.0.8.1")
        s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % self.port)
        started = time.monotonic()
        closed_after = None
        got = b""
        while time.monotonic() - started < 20:
            try:
                s.sendall(b"X-Trickle: 1\r\n")
                s.settimeout(2)
                chunk = s.recv(4096)
                if chunk == b"":
                    closed_after = time.monotonic() - started
                    break
                got += chunk
            except socket.timeout:
                continue
            except (ConnectionResetError, BrokenPipeError):
                closed_after = time.monotonic() - started
                break
        s.close()
        self.assertIsNotNone(closed_after, "a trickle is closed")
        self.assertGreater(closed_after, 8)
        self.assertLess(closed_after, 14)
        self.assertNotIn(b" 200 ", got)
        # A slow but whole header is fine.
        s = connect(self.port, "127.0.8.1")
        for line in (b"GET / HTTP/1.1\r\n", b"Host: 127.0.0.1:%d\r\n" % self.port, b"\r\n"):
            s.sendall(line)
            time.sleep(1)
        self.assertTrue(s.recv(4096).startswith(b"HTTP/1.1 200"))
        s.close()

    def test_wrong_codes_from_one_64_count_as_one_address(self):
        v = self.start_web()
        code = v.pairing_code()
        wrong = "00000000" if code != "00000000" else "11111111"
        for i in range(5):
            status, _, _ = V6Web(self.port, "fd00:1::%x" % (0x200 + i)).request("POST", "/api/session", {"code": wrong})
            self.assertEqual(status, 403)
        status, h, _ = V6Web(self.port, "fd00:1::beef").request("POST", "/api/session", {"code": code})
        self.assertEqual(status, 429, "another address of the same /64 is locked out too")
        self.assertIn("Retry-After", h)
        status, _, _ = V6Web(self.port, "fd00:2::beef").request("POST", "/api/session", {"code": code})
        self.assertEqual(status, 201, "another /64 is not")

    def test_rotating_addresses_get_ten_guesses_per_window_in_all(self):
        v = self.start_web()
        code = v.pairing_code()
        wrong = "00000000" if code != "00000000" else "11111111"
        answers = []
        for i in range(40):
            source = "fd00:1::%x" % (0x300 + i) if i % 2 else "127.%d.%d.%d" % (20 + i, i, i + 1)
            web = V6Web(self.port, source) if i % 2 else Web(self.port, source)
            answers.append(web.json("POST", "/api/session", {"code": wrong}))
        errors = [a[1]["error"] for a in answers]
        # Nine wrong codes answered as such; the tenth closes the window and
        # everything after it finds pairing closed.
        self.assertEqual(errors, ["Wrong pairing code"] * 9 + ["pairing closed"] * 31, errors)
        self.assertEqual(answers[9][1]["reason"], "wrong codes")
        self.assertEqual(Web(self.port, "127.0.7.1").json("POST", "/api/session", {"code": code})[1]["reason"],
                         "wrong codes")


if __name__ == "__main__":
    unittest.main()
