"""The box's web service through the real program on loopback: pairing and
sessions, every refusal, the API routes, the event stream, metrics, camera
edits, and faults (slow clients, garbage, huge header lines, a client gone
mid-body, a port in use, kill -9 during edits)."""
import http.client
import json
import os
import random
import re
import signal
import socket
import subprocess
import threading
import time
import unittest

from vistaro_e2e import ViewerTestCase, free_port, read_camera_list, wait_for


class Web:
    """A client of the viewer's web service; keeps the session cookie."""

    def __init__(self, port, source="127.0.0.1"):
        self.port = port
        self.source = source
        self.cookie = None
        self.csrf = None

    def request(self, method, path, body=None, headers=None, host=None, timeout=20):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout,
                                          source_address=(self.source, 0))
        h = {"Host": host or "127.0.0.1:%d" % self.port}
        if self.cookie:
            h["Cookie"] = self.cookie
        if self.csrf and method not in ("GET", "HEAD"):
            h["X-CSRF-Token"] = self.csrf
        if body is not None and not isinstance(body, (bytes, str)):
            body = json.dumps(body)
            h["Content-Type"] = "application/json"
        h.update(headers or {})
        h = {k: v for k, v in h.items() if v is not None}
        conn.request(method, path, body=body, headers=h)
        reply = conn.getresponse()
        data = reply.read()
        conn.close()
        return reply.status, dict(reply.getheaders()), data

    def json(self, method, path, body=None, headers=None, **kw):
        status, h, data = self.request(method, path, body, headers, **kw)
        try:
            return status, json.loads(data) if data else None
        except ValueError:
            raise AssertionError("%s %s: not JSON: %r" % (method, path, data[:200]))

    def pair(self, code):
        status, h, data = self.request("POST", "/api/session", {"code": code})
        if status == 201:
            self.cookie = h["Set-Cookie"].split(";")[0]
            self.csrf = json.loads(data)["csrf"]
        return status


def codes_of(viewer):
    return re.findall(r"Pairing code: (\d{4}-\d{4})", viewer.output())


class WebCase(ViewerTestCase):
    camsim_args = ("--no-faults", "--cameras", "6", "--width", "320", "--height", "240")

    def start_web(self, *args, port=None, **kw):
        self.port = port or free_port()
        v = self.start("--web=127.0.0.1:%d" % self.port, "-d1", "-u-", *args, **kw)
        wait_for(lambda: "Web page at" in v.output() or v.proc.poll() is not None, 30, what="the web page")
        self.assertIsNone(v.proc.poll(), v.output())
        self.assertIn("Web page at http://127.0.0.1:%d/" % self.port, v.output())
        return v

    def paired(self, source="127.0.0.1"):
        web = Web(self.port, source)
        self.assertEqual(web.pair(self.viewer.pairing_code()), 201)
        # The scheduler reads the catalogue after the page starts: edits
        # before that are refused as stale (version 0).
        wait_for(lambda: web.json("GET", "/api/cameras")[1]["version"] != 0, 60, what="the catalogue loaded")
        return web

    def pictures_shown(self, web):
        return web.json("GET", "/api/state")[1]["pictures_shown"]

    def assert_still_showing(self, web):
        n = self.pictures_shown(web)
        wait_for(lambda: self.pictures_shown(web) > n, 30, what="a new picture on screen")


class Refusals(WebCase):
    def test_every_refusal_has_its_status_and_every_reply_its_headers(self):
        self.start_web()
        web = self.paired()
        anon = Web(self.port)
        p = "127.0.0.1:%d" % self.port
        cases = [
            ("no session", anon, "GET", "/api/state", None, {}, None, 401),
            ("no session, cameras", anon, "GET", "/api/cameras", None, {}, None, 401),
            ("no session, change", anon, "POST", "/api/remote", {"key": "next"}, {}, None, 401),
            ("no CSRF token", web, "POST", "/api/remote", {"key": "next"}, {"X-CSRF-Token": None}, None, 403),
            ("wrong CSRF token", web, "POST", "/api/remote", {"key": "next"}, {"X-CSRF-Token": "0" * 64}, None, 403),
            ("foreign Origin", web, "POST", "/api/remote", {"key": "next"}, {"Origin": "http://evil.example"}, None, 403),
            ("other port Origin", web, "PATCH", "/api/settings", {"grid": 2}, {"Origin": "http://%s1" % p}, None, 403),
            ("rebinding Host", web, "GET", "/api/state", None, {}, "evil.example:%d" % self.port, 421),
            ("rebinding Host, static", anon, "GET", "/", None, {}, "attacker.example", 421),
            ("traversal", anon, "GET", "/../../etc/passwd", None, {}, None, 404),
            ("encoded traversal", anon, "GET", "/%2e%2e/%2e%2e/etc/passwd", None, {}, None, 404),
            ("encoded slash", anon, "GET", "/..%2f..%2fetc%2fpasswd", None, {}, None, 404),
            ("NUL", anon, "GET", "/index.html%00.png", None, {}, None, 404),
            ("malformed JSON", web, "PATCH", "/api/settings", "{\"grid\":", {"Content-Type": "application/json"}, None, 400),
            ("unknown field", web, "PATCH", "/api/settings", {"volume": 11}, {}, None, 400),
            ("wrong type", web, "PATCH", "/api/settings", {"grid": "2"}, {}, None, 400),
            ("out of range", web, "PATCH", "/api/settings", {"grid": 5}, {}, None, 400),
            ("unknown key", web, "POST", "/api/remote", {"key": "exit"}, {}, None, 400),
            ("not an object", web, "POST", "/api/remote", [1, 2], {}, None, 400),
            ("own Origin is fine", web, "GET", "/api/state", None, {"Origin": "http://%s" % p}, None, 200),
            ("page", anon, "GET", "/", None, {}, None, 200),
            ("localhost", anon, "GET", "/", None, {}, "localhost:%d" % self.port, 200),
        ]
        for what, client, method, path, body, headers, host, status in cases:
            got, h, data = client.request(method, path, body, headers, host=host)
            self.assertEqual(got, status, "%s: %s" % (what, data[:200]))
            self.assertEqual(h.get("Content-Security-Policy"),
                             "default-src 'self'; img-src 'self' data: blob:; frame-ancestors 'none'", what)
            self.assertEqual(h.get("X-Content-Type-Options"), "nosniff", what)
            self.assertEqual(h.get("Referrer-Policy"), "no-referrer", what)
            if status >= 400:
                self.assertTrue(json.loads(data)["error"], what)
            self.assertNotIn(b"root:", data, what)
        self.assertEqual(self.viewer.count("Fast Forward button pressed."), 0, "no refused key reached the viewer")
        self.assertEqual(self.viewer.count("Camera Grid Width"), 0)

    def test_a_body_over_64_KiB_gets_413_and_is_not_read(self):
        self.start_web()
        web = self.paired()
        s = socket.create_connection(("127.0.0.1", self.port), timeout=20)
        s.sendall(("PATCH /api/settings HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: %s\r\nX-CSRF-Token: %s\r\n"
                   "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                   % (self.port, web.cookie, web.csrf, 10 * 1024 * 1024)).encode())
        s.sendall(b"{" + b" " * 1000)  # a start of the body, never the rest
        reply = s.recv(4096)
        s.close()
        self.assertTrue(reply.startswith(b"HTTP/1.1 413"), reply[:200])
        # A request refused for its headers is answered before its body comes.
        for headers, status in [("", b"401"), ("Cookie: %s\r\n" % web.cookie, b"403")]:
            s = socket.create_connection(("127.0.0.1", self.port), timeout=20)
            s.sendall(("POST /api/remote HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%sContent-Length: 60000\r\n\r\n"
                       % (self.port, headers)).encode())
            reply = s.recv(4096)
            s.close()
            self.assertTrue(reply.startswith(b"HTTP/1.1 " + status), reply[:200])
        # A body without a declared length that grows past the limit is cut off.
        s = socket.create_connection(("127.0.0.1", self.port), timeout=20)
        s.sendall(("POST /api/remote HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: %s\r\nX-CSRF-Token: %s\r\n"
                   "Transfer-Encoding: chunked\r\n\r\n" % (self.port, web.cookie, web.csrf)).encode())
        try:
            for _ in range(40):
                s.sendall(b"1000\r\n" + b" " * 4096 + b"\r\n")
            reply = s.recv(4096)
        except (ConnectionResetError, BrokenPipeError):
            reply = b""
        s.close()
        self.assertFalse(reply.startswith(b"HTTP/1.1 2"), reply[:200])
        self.assertEqual(web.json("GET", "/api/state")[0], 200)

    def test_pairing_only_in_a_window_opened_at_the_tv(self):
        v = self.start_web()
        # A box nobody has paired opens a window at start; its code goes to
        # the journal once.
        wait_for(lambda: codes_of(v), 10, what="the first code printed")
        first = codes_of(v)[0]
        wrong = "0000-0000" if first != "0000-0000" else "1111-1111"
        a = Web(self.port, "127.0.0.2")
        for _ in range(5):
            self.assertEqual(a.pair(wrong), 403)
        status, h, data = a.request("POST", "/api/session", {"code": first})
        self.assertEqual(status, 429, "locked out, even with the right code")
        self.assertTrue(1 <= int(h["Retry-After"]) <= 60, h)
        self.assertEqual(Web(self.port, "127.0.0.3").pair(first), 201, "another address is not")
        # A code pairs once: the window is closed now.
        status, body = Web(self.port, "127.0.0.4").json("POST", "/api/session", {"code": first})
        self.assertEqual((status, body["error"], body["reason"]), (403, "pairing closed", "paired"), body)
        self.assertIn("press Info", body["message"])
        # A restart with a session stored opens no window; Info on the
        # remote does, with a new code.
        v.close()
        v = self.start_web(port=self.port)
        self.assertIn("press Info on the remote", v.output())
        status, body = Web(self.port).json("POST", "/api/session", {"code": first})
        self.assertEqual((status, body["error"], body["reason"]), (403, "pairing closed", "not opened"), body)
        v.key("info")
        wait_for(lambda: codes_of(v), 10, what="the new window's code")
        second = codes_of(v)[0]
        self.assertNotEqual(second, first)
        # Pressed again and again (each other press closes the help
        # dialog), Info prints no more than a line a minute.
        for _ in range(5):
            v.key("info")
        v.wait_log_count("Info button pressed.", 3)
        self.assertEqual(len(codes_of(v)), 1, v.output())
        third = v.pairing_code()
        # Ten wrong codes in all, one from each of ten addresses, close it.
        wrong = "0000-0000" if third != "00000000" else "1111-1111"
        got = [Web(self.port, "127.0.1.%d" % i).json("POST", "/api/session", {"code": wrong}) for i in range(10)]
        self.assertEqual([g[0] for g in got], [403] * 10)
        self.assertEqual(got[-1][1]["reason"], "wrong codes")
        status, body = Web(self.port, "127.0.2.1").json("POST", "/api/session", {"code": third})
        self.assertEqual((status, body["reason"]), (403, "wrong codes"), "not even the right code")
        self.assertIn("Pairing closed after too many wrong codes", v.log_text())
        self.assertEqual(Web(self.port, "127.0.2.1").pair(v.pairing_code()), 201, "a new window")
        for code in (first, second, third):
            self.assertNotIn(code.replace("-", ""), v.log_text(), "the code never goes to the log")


class Api(WebCase):
    def test_remote_keys_act_as_the_remotes_and_state_follows(self):
        self.start_web()
        web = self.paired()
        v = self.viewer
        v.wait_log_count("Showing image...", 1)
        self.assertEqual(web.json("POST", "/api/remote", {"key": "pause"})[0], 200)
        wait_for(lambda: web.json("GET", "/api/state")[1]["paused"], 10, what="paused")
        self.assertEqual(v.count("Play/Pause button pressed."), 1)
        # Already paused: "pause" again changes nothing; "play" resumes.
        web.json("POST", "/api/remote", {"key": "pause"})
        web.json("POST", "/api/remote", {"key": "play"})
        wait_for(lambda: not web.json("GET", "/api/state")[1]["paused"], 10, what="playing")
        self.assertEqual(v.count("Play/Pause button pressed."), 2)
        for key, line in [("next", "Fast Forward button pressed."), ("previous", "Rewind button pressed."),
                          ("forward10", "East button pressed."), ("back10", "West button pressed.")]:
            self.assertEqual(web.json("POST", "/api/remote", {"key": key})[0], 200)
            v.wait_log_count(line, 1, timeout=10)
        state = web.json("GET", "/api/state")[1]
        self.assertEqual(set(state), {"paused", "grid", "delay", "cameras", "shown_at", "pictures_shown", "show"})
        self.assertIsNone(state["show"])
        self.assertEqual(len(state["cameras"]), 1)
        ids = [c["id"] for c in web.json("GET", "/api/cameras")[1]["active"]]
        self.assertIn(state["cameras"][0], ids)
        status, h, data = web.request("GET", "/api/picture")
        self.assertEqual((status, h["Content-Type"]), (200, "image/jpeg"))
        self.assertEqual(data[:2], b"\xff\xd8")

    def test_settings_take_effect_at_once_and_are_stored(self):
        self.start_web()
        web = self.paired()
        status, s = web.json("GET", "/api/settings")
        self.assertEqual(status, 200)
        self.assertEqual(set(s), {"delay", "grid", "names", "urls", "advance", "hours", "min_interval", "frozen_after",
                                  "daylight", "daylight_hours", "mqtt"})
        self.assertEqual((s["daylight"], s["daylight_hours"]), (False, "07:00-19:00"))
        # Hours that hold whenever the test runs (they do not wrap past
        # midnight): the updates go on.
        start, start_text, end = 0, "00:00", 2359
        self.assertEqual((s["mqtt"]["url"], s["mqtt"]["status"]["state"]), ("", "off"))
        status, s = web.json("PATCH", "/api/settings", {"daylight_hours": "7:00-7:00"})
        self.assertEqual(status, 400, s)
        status, s = web.json("PATCH", "/api/settings", {"grid": 2, "delay": 3, "urls": True,
                                                         "hours": {"restrict": True, "start": start_text, "end": end},
                                                         "min_interval": 4, "daylight_hours": "06:00-21:30"})
        self.assertEqual(status, 200, s)
        self.assertEqual((s["grid"], s["delay"], s["urls"], s["min_interval"]), (2, 3, True, 4))
        self.assertEqual(s["daylight_hours"], "06:00-21:30")
        self.assertEqual(s["hours"], {"restrict": True, "start": start, "end": end})
        wait_for(lambda: web.json("GET", "/api/state")[1]["grid"] == 2, 10, what="grid 2 on screen")
        wait_for(lambda: len(web.json("GET", "/api/state")[1]["cameras"]) == 4, 30, what="a 2 x 2 grid shown")
        # Stored as the command line's settings are: the next start has them.
        self.viewer.close()
        self.start_web()
        web = self.paired()
        s = web.json("GET", "/api/settings")[1]
        # (-d1 on the command line wins over the stored delay, as always.)
        self.assertEqual((s["grid"], s["delay"], s["urls"], s["min_interval"]), (2, 1, True, 4))
        self.assertEqual(s["hours"], {"restrict": True, "start": start, "end": end})
        self.assertEqual(s["daylight_hours"], "06:00-21:30")

    def test_events_come_for_pictures_pause_and_settings(self):
        self.start_web()
        web = self.paired()
        s = socket.create_connection(("127.0.0.1", self.port), timeout=30)
        s.sendall(("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: %s\r\n\r\n"
                   % (self.port, web.cookie)).encode())
        got = b""
        events = []

        def read_until(kind, seconds=30):
            nonlocal got
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                if ("event: %s\n" % kind).encode() in got:
                    return
                got += s.recv(65536)
            raise AssertionError("no %s event in %r" % (kind, got[-500:]))

        read_until("picture")
        self.assertIn(b"text/event-stream", got)
        web.json("POST", "/api/remote", {"key": "pause"})
        read_until("pause")
        web.json("PATCH", "/api/settings", {"names": False})
        read_until("settings")
        web.json("PATCH", "/api/settings", {"grid": 3})
        read_until("grid")
        # A camera added (catalogue) that cannot be reached: handed out in
        # the next turn, it fails (health, by id, never by URL).
        web.json("POST", "/api/remote", {"key": "play"})
        v = web.json("GET", "/api/cameras")[1]["version"]
        status, added = web.json("POST", "/api/cameras", {"name": "Nowhere", "url": "http://127.0.0.1:9/nowhere.jpg"},
                                 {"If-Match": str(v)})
        self.assertEqual(status, 201, added)
        def read_text(text, seconds=60):
            nonlocal got
            deadline = time.monotonic() + seconds
            while text.encode() not in got:
                self.assertLess(time.monotonic(), deadline, got[-800:])
                got += s.recv(65536)

        read_text('event: catalogue\ndata: {"version":%d}' % added["version"])
        read_text('{"id":"%s","state":"failing"}' % added["id"])
        s.close()
        self.assertIn(b'data: {"paused":true}', got)
        self.assertNotIn(b"nowhere.jpg", got)

    def test_metrics_for_a_token_until_it_is_revoked(self):
        self.start_web()
        web = self.paired()
        self.viewer.wait_log_count("Showing image...", 2)
        status, t = web.json("POST", "/api/tokens")
        self.assertEqual(status, 201)
        bearer = {"Authorization": "Bearer " + t["token"]}
        anon = Web(self.port)
        self.assertEqual(anon.request("GET", "/metrics")[0], 401)
        status, h, text = anon.request("GET", "/metrics", headers=bearer)
        self.assertEqual(status, 200)
        text = text.decode()
        self.assertTrue(h["Content-Type"].startswith("text/plain; version=0.0.4"))
        for name in ["vistaro_camera_up", "vistaro_camera_last_success_timestamp_seconds",
                     "vistaro_camera_last_change_timestamp_seconds", "vistaro_camera_consecutive_failures",
                     "vistaro_camera_fetches_total", "vistaro_camera_frozen", "vistaro_pictures_shown_total",
                     "vistaro_paused", "vistaro_build_info"]:
            self.assertIn("# TYPE %s " % name, text)
        self.assertRegex(text, r'vistaro_camera_up\{id="[0-9a-f]+",name="[^"]+"\} 1')
        self.assertRegex(text, r'vistaro_camera_fetches_total\{id="[0-9a-f]+",name="[^"]+",result="new"\} [1-9]')
        self.assertNotIn("http://", text, "never a URL")
        self.assertEqual(web.json("DELETE", "/api/tokens/" + t["id"])[0], 200)
        self.assertEqual(anon.request("GET", "/metrics", headers=bearer)[0], 401)


class Cameras(WebCase):
    def test_edits_with_versions_masked_urls_and_the_list_file(self):
        self.start_web()
        web = self.paired()
        status, cams = web.json("GET", "/api/cameras")
        self.assertEqual(status, 200)
        listed = read_camera_list(os.path.join(self.workdir, "image.dat"))
        self.assertEqual([c["name"] for c in cams["active"]], [c[0] for c in listed])
        cam = cams["active"][0]
        self.assertEqual(set(cam), {"id", "name", "url", "page", "longitude", "list", "health"})
        for field in ["state", "last_success", "picture_age", "failures", "next_try", "frozen_since", "message", "hours"]:
            self.assertIn(field, cam["health"])
        v = cams["version"]
        url = "http://viewer:s3cret@%s/cam/1.jpg" % self.sim.host
        status, added = web.json("POST", "/api/cameras", {"name": "Secret Cam", "url": url, "list": "active"},
                                 {"If-Match": str(v)})
        self.assertEqual(status, 201, added)
        cams = web.json("GET", "/api/cameras")[1]
        mine = [c for c in cams["active"] if c["id"] == added["id"]]
        self.assertEqual(mine[0]["url"], "http://viewer:***@%s/cam/1.jpg" % self.sim.host)
        self.assertNotIn(added["id"], url)
        on_disk = read_camera_list(os.path.join(self.workdir, "image.dat"))
        self.assertIn(("Secret Cam", url, "", 0.0), on_disk)
        # A stale version changes nothing.
        status, body = web.json("PATCH", "/api/cameras/" + added["id"], {"name": "Lost"}, {"If-Match": str(v)})
        self.assertEqual(status, 409, body)
        # "***" keeps the stored password.
        status, body = web.json("PATCH", "/api/cameras/" + added["id"],
                                {"name": "Renamed", "url": mine[0]["url"]}, {"If-Match": str(cams["version"])})
        self.assertEqual(status, 200, body)
        self.assertIn(("Renamed", url, "", 0.0), read_camera_list(os.path.join(self.workdir, "image.dat")))
        cams = web.json("GET", "/api/cameras")[1]
        status, body = web.json("POST", "/api/cameras", {"name": "Bad", "url": "file:///etc/passwd"},
                                {"If-Match": str(cams["version"])})
        self.assertEqual(status, 400, body)
        self.assertEqual(web.json("POST", "/api/cameras", {"name": "x", "url": "http://a/b.jpg"})[0], 428)
        status, body = web.json("DELETE", "/api/cameras/" + body_id(cams, "Renamed"), None,
                                {"If-Match": str(cams["version"])})
        self.assertEqual(status, 200, body)
        names = [c[0] for c in read_camera_list(os.path.join(self.workdir, "image.dat"))]
        self.assertNotIn("Renamed", names)
        self.assertEqual(len(names), len(listed))
        self.assertNotIn("s3cret", self.viewer.log_text())

    def test_camera_test_and_pictures(self):
        self.start_web()
        web = self.paired()
        self.viewer.wait_log_count("Showing image...", 3)
        status, r = web.json("POST", "/api/cameras/test", {"url": "http://%s/cam/2.jpg" % self.sim.host})
        self.assertEqual(status, 200, r)
        self.assertTrue(r["ok"], r)
        self.assertEqual((r["width"], r["height"]), (320, 240))
        status, h, data = web.request("GET", r["picture"])
        self.assertEqual((status, data[:2]), (200, b"\xff\xd8"))
        status, r = web.json("POST", "/api/cameras/test", {"url": "http://%s/nothing-here.jpg" % self.sim.host})
        self.assertEqual(status, 200)
        self.assertFalse(r["ok"])
        self.assertTrue(r["message"])
        self.assertEqual(web.request("GET", "/api/cameras/test/0123456789abcdef")[0], 404)
        cams = web.json("GET", "/api/cameras")[1]["active"]
        shown = [c for c in cams if c["health"]["last_success"]]
        self.assertTrue(shown)
        status, h, data = web.request("GET", "/api/cameras/%s/picture" % shown[0]["id"])
        self.assertEqual((status, h["Content-Type"], data[:2]), (200, "image/jpeg", b"\xff\xd8"))
        self.assertEqual(web.request("GET", "/api/cameras/ffffffffffffffff/picture")[0], 404)

    def test_a_list_not_read_whole_is_never_rewritten(self):
        path = os.path.join(self.workdir, "image.dat")
        with open(path) as f:
            text = f.read()
        cut = text + "Cut Camera\nhttp://%s/cam/3.jpg\n" % self.sim.host
        with open(path, "w") as f:
            f.write(cut)
        self.start_web()
        web = self.paired()
        cams = web.json("GET", "/api/cameras")[1]
        status, body = web.json("POST", "/api/cameras", {"name": "New", "url": "http://%s/cam/4.jpg" % self.sim.host},
                                {"If-Match": str(cams["version"])})
        self.assertEqual(status, 409, body)
        self.assertIn("part", body["error"])
        with open(path) as f:
            self.assertEqual(f.read(), cut)


class Listener:
    """A loopback server that notes what reaches it and, when silent, never
    answers."""

    def __init__(self, host, silent=False):
        self.sock = socket.socket()
        self.sock.bind((host, 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.received = b""
        self.held = []
        self.silent = silent
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(conn)
            if self.silent:
                continue
            conn.settimeout(5)
            try:
                self.received += conn.recv(65536)
                conn.sendall(b"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            except OSError:
                pass
            conn.close()

    def close(self):
        self.sock.close()
        for c in self.held:
            c.close()


class CameraSecrets(WebCase):
    def add_secret_camera(self, web):
        v = web.json("GET", "/api/cameras")[1]["version"]
        url = "http://viewer:s3cret@%s/cam/1.jpg" % self.sim.host
        status, added = web.json("POST", "/api/cameras", {"name": "Secret Cam", "url": url}, {"If-Match": str(v)})
        self.assertEqual(status, 201, added)
        return added, url

    def test_a_stored_password_goes_only_to_its_own_scheme_host_and_port(self):
        self.start_web()
        web = self.paired()
        added, url = self.add_secret_camera(web)
        other = Listener("127.0.0.2")
        self.addCleanup(other.close)
        elsewhere = ["http://viewer:***@127.0.0.2:%d/steal.jpg" % other.port,
                     "http://viewer:***@127.0.0.1:%d/cam/1.jpg" % other.port,
                     "https://viewer:***@%s/cam/1.jpg" % self.sim.host]
        for target in elsewhere:
            status, body = web.json("POST", "/api/cameras/test", {"id": added["id"], "url": target})
            self.assertEqual(status, 400, body)
            self.assertIn("typed again for a new host", body["error"])
            cams = web.json("GET", "/api/cameras")[1]
            status, body = web.json("PATCH", "/api/cameras/" + added["id"], {"url": target},
                                    {"If-Match": str(cams["version"])})
            self.assertEqual(status, 400, body)
            self.assertIn("typed again for a new host", body["error"])
        time.sleep(0.5)
        self.assertNotIn(b"Authorization", other.received)
        self.assertNotIn(b"s3cret", other.received)
        self.assertIn(("Secret Cam", url, "", 0.0), read_camera_list(os.path.join(self.workdir, "image.dat")))
        # Typed again, a new host is fine; the same host keeps the secret.
        status, body = web.json("POST", "/api/cameras/test", {"id": added["id"], "url": "http://viewer:typed@127.0.0.2:%d/x.jpg" % other.port})
        self.assertEqual(status, 200, body)
        status, body = web.json("POST", "/api/cameras/test", {"id": added["id"], "url": "http://viewer:***@%s/cam/1.jpg" % self.sim.host})
        self.assertEqual((status, body["ok"]), (200, True), body)

    def test_camera_tests_two_at_once_per_session_and_edits_never_wait_for_them(self):
        self.start_web()
        web = self.paired()
        silent = Listener("127.0.0.3", silent=True)
        self.addCleanup(silent.close)
        results = []

        def probe():
            results.append(web.json("POST", "/api/cameras/test", {"url": "http://127.0.0.3:%d/x.jpg" % silent.port},
                                    timeout=90)[0])

        threads = [threading.Thread(target=probe) for _ in range(2)]
        for t in threads:
            t.start()
        wait_for(lambda: len(silent.held) >= 2, 20, what="two tests waiting on a silent camera")
        status, body = web.json("POST", "/api/cameras/test", {"url": "http://127.0.0.3:%d/y.jpg" % silent.port})
        self.assertEqual(status, 429, body)
        # Settings and catalogue changes meanwhile: answered, not 503.
        started = time.monotonic()
        self.assertEqual(web.json("PATCH", "/api/settings", {"names": True})[0], 200)
        cams = web.json("GET", "/api/cameras")[1]
        status, body = web.json("POST", "/api/cameras", {"name": "Meanwhile", "url": "http://127.0.0.1:9/m.jpg"},
                                {"If-Match": str(cams["version"])})
        self.assertEqual(status, 201, body)
        self.assertLess(time.monotonic() - started, 10)
        # Another session has tests of its own.
        other = self.paired("127.0.0.4")
        status, body = other.json("POST", "/api/cameras/test", {"url": "http://%s/cam/2.jpg" % self.sim.host})
        self.assertEqual((status, body["ok"]), (200, True), body)
        for t in threads:
            t.join(90)
        self.assertEqual(results, [200, 200])


class SmallFaults(WebCase):
    def test_names_urls_headers_and_bounds_from_outside(self):
        # A hand-edited list: a name with a byte that is not UTF-8 and a CR.
        path = os.path.join(self.workdir, "image.dat")
        with open(path, "rb") as f:
            text = f.read()
        with open(path, "wb") as f:
            f.write(text + b"Caf\xe9\rBar\nhttp://127.0.0.1:9/cafe.jpg\n\n0.000000\n")
        self.start_web()
        web = self.paired()
        status, t = web.json("POST", "/api/tokens")
        status, h, metrics = Web(self.port).request("GET", "/metrics", headers={"Authorization": "Bearer " + t["token"]})
        self.assertEqual(status, 200)
        metrics.decode("utf-8")  # valid UTF-8 throughout
        self.assertNotIn(b"\r", metrics)
        self.assertIn('name="Caf\ufffd\\rBar"'.encode(), metrics)
        # Only the schemes the viewer fetches; names that read as others.
        cams = web.json("GET", "/api/cameras")[1]
        v = str(cams["version"])
        for body in ({"name": "X", "url": "javascript:alert(1)"},
                     {"name": "X", "url": "data:image/jpeg;base64,AAAA"},
                     {"name": "X", "url": "http://127.0.0.1:9/x.jpg", "page": "javascript:alert(document.cookie)"},
                     {"name": "X", "url": "http://127.0.0.1:9/x.jpg", "page": "data:text/html,<b>x</b>"},
                     {"name": "Harbour \u202egpj.exe", "url": "http://127.0.0.1:9/x.jpg"},
                     {"name": "Isolate \u2066x", "url": "http://127.0.0.1:9/x.jpg"},
                     {"name": "C1 \u0085", "url": "http://127.0.0.1:9/x.jpg"}):
            status, reply = web.json("POST", "/api/cameras", body, {"If-Match": v})
            self.assertEqual(status, 400, (body, reply))
        # Two Host headers, two session cookies: refused, not the first taken.
        for extra in ("Host: evil.example\r\n", "Cookie: vistaro_session=%s\r\n" % ("f" * 64),
                      "Cookie: a=1; vistaro_session=%s\r\n" % ("f" * 64)):
            s = socket.create_connection(("127.0.0.1", self.port), timeout=20)
            s.sendall(("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: %s\r\n%s\r\n"
                       % (self.port, web.cookie, extra)).encode())
            reply = s.recv(4096)
            s.close()
            self.assertTrue(reply.startswith(b"HTTP/1.1 400"), (extra, reply[:200]))
        # The CSRF token is never kept by a cache.
        status, h, _ = web.request("GET", "/api/session")
        self.assertEqual((status, h.get("Cache-Control")), (200, "no-store"))
        # At most 100 sessions: the longest idle goes first.
        first = web
        for i in range(100):
            self.assertEqual(Web(self.port).pair(self.viewer.pairing_code()), 201)
        self.assertEqual(first.json("GET", "/api/state")[0], 401)
        import sqlite3
        db = sqlite3.connect(os.path.join(self.workdir, "web-sessions.db"))
        self.assertEqual(db.execute("SELECT COUNT(*) FROM sessions").fetchone()[0], 100)
        db.close()


def body_id(cams, name):
    return [c["id"] for c in cams["active"] if c["name"] == name][0]


class KilledDuringEdits(WebCase):
    def test_kill_during_edits_keeps_the_list_whole_with_every_answered_edit(self):
        self.start_web()
        web = self.paired()
        answered = []
        stop = [False]

        def edit():
            try:
                for i in range(200):
                    if stop[0]:
                        return
                    v = web.json("GET", "/api/cameras", timeout=10)[1]["version"]
                    name = "Edit %03d" % i
                    status, body = web.json("POST", "/api/cameras",
                                            {"name": name, "url": "http://127.0.0.1:9/e%d.jpg" % i},
                                            {"If-Match": str(v)}, timeout=10)
                    if status == 201:
                        answered.append(name)
            except (OSError, http.client.HTTPException):
                return

        t = threading.Thread(target=edit)
        t.start()
        target = random.randint(5, 60)
        wait_for(lambda: len(answered) >= target or not t.is_alive(), 60, what="some edits")
        os.kill(self.viewer.proc.pid, signal.SIGKILL)
        stop[0] = True
        t.join(30)
        self.viewer.proc.wait(10)
        self.viewer.close()
        names = [c[0] for c in read_camera_list(os.path.join(self.workdir, "image.dat"))]
        for name in answered:
            self.assertIn(name, names, "an answered edit was lost")
        self.assertGreaterEqual(len(names), len(answered))
        # The next start reads it whole and takes edits again. A kill in the
        # middle of a write may leave its temporary file; the start clears it.
        self.start_web()
        web = self.paired()
        cams = web.json("GET", "/api/cameras")[1]
        self.assertFalse([n for n in os.listdir(self.workdir) if n.startswith("image.dat") and n != "image.dat"
                          and not n.endswith(".bak")], "no temporary file left beside it")
        self.assertEqual(len(cams["active"]), len(names))
        status, body = web.json("POST", "/api/cameras", {"name": "After", "url": "http://127.0.0.1:9/after.jpg"},
                                {"If-Match": str(cams["version"])})
        self.assertEqual(status, 201, body)


class Robustness(WebCase):
    def test_slow_clients_garbage_huge_headers_and_dropped_bodies_leave_the_viewer_showing(self):
        self.start_web()
        web = self.paired()
        # 56 connections that send nothing, from seven addresses (eight each,
        # all an address may hold): a new client is still answered.
        idle = [socket.create_connection(("127.0.0.1", self.port), timeout=20, source_address=("127.0.5.%d" % (i // 8 + 1), 0))
                for i in range(56)]
        try:
            started = time.monotonic()
            status, h, data = Web(self.port).request("GET", "/", timeout=5)
            self.assertEqual(status, 200)
            self.assertLess(time.monotonic() - started, 5)
        finally:
            for s in idle:
                s.close()
        time.sleep(1)  # the idle ones' slots are given back
        # 1,000 requests of random bytes (from addresses of their own: a
        # client that half-sends a line and goes holds its slot until the
        # time-out, a cost to its own address only).
        rnd = random.Random(23)
        for i in range(1000):
            s = socket.create_connection(("127.0.0.1", self.port), timeout=20,
                                         source_address=("127.0.6.%d" % (i // 8 % 250 + 1), 0))
            try:
                s.sendall(bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 600))))
                if i % 50 == 0:
                    s.shutdown(socket.SHUT_WR)
                    s.recv(4096)
            except OSError:
                pass
            s.close()
        # A header line of 1 MB.
        s = socket.create_connection(("127.0.0.1", self.port), timeout=20, source_address=("127.0.7.1", 0))
        try:
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + b"a" * (1024 * 1024) + b"\r\n\r\n")
            reply = s.recv(4096)
            self.assertFalse(reply.startswith(b"HTTP/1.1 200"), reply[:100])
        except OSError:
            pass  # closed on us: as good as a refusal
        s.close()
        # A client that goes away in the middle of its body.
        for i in range(20):
            s = socket.create_connection(("127.0.0.1", self.port), timeout=20, source_address=("127.0.7.%d" % (2 + i), 0))
            s.sendall(("PATCH /api/settings HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: %s\r\nX-CSRF-Token: %s\r\n"
                       "Content-Length: 5000\r\n\r\n{\"grid\":" % (self.port, web.cookie, web.csrf)).encode())
            s.close()
        self.assertIsNone(self.viewer.proc.poll(), self.viewer.output())
        time.sleep(1)  # the server notices the ones that went away
        self.assert_still_showing(web)
        self.assertEqual(web.json("GET", "/api/settings")[1]["grid"], 1)

    def test_four_event_streams_a_session_ended_with_it(self):
        self.start_web()
        web = self.paired()
        other = self.paired("127.0.0.2")

        def stream(client, source):
            s = socket.create_connection(("127.0.0.1", self.port), timeout=30, source_address=(source, 0))
            s.sendall(("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: %s\r\n\r\n"
                       % (self.port, client.cookie)).encode())
            return s

        def read_until(s, text, seconds=30):
            got = b""
            end = time.monotonic() + seconds
            while text not in got and time.monotonic() < end:
                chunk = s.recv(65536)
                if not chunk:
                    break
                got += chunk
            return got

        streams = [stream(web, "127.0.0.%d" % (10 + i)) for i in range(4)]
        for s in streams:
            self.assertIn(b"event: picture", read_until(s, b"event: picture"))
        # A fifth (a page reloaded, or one guest opening more): the oldest
        # of the session's streams ends for it.
        streams.append(stream(web, "127.0.0.20"))
        self.assertIn(b"event: picture", read_until(streams[-1], b"event: picture"))
        oldest = streams.pop(0)
        self.assertTrue(read_until(oldest, b"\r\n0\r\n\r\n", seconds=10).endswith(b"0\r\n\r\n"))
        oldest.close()
        theirs = stream(other, "127.0.0.2")
        self.assertIn(b"event: picture", read_until(theirs, b"event: picture"))
        # Signed out everywhere: every stream of every session ends at once.
        status, _, _ = web.request("DELETE", "/api/session?all=1")
        self.assertEqual(status, 200)
        for s in streams + [theirs]:
            tail = read_until(s, b"\r\n0\r\n\r\n", seconds=5)
            self.assertTrue(tail.endswith(b"0\r\n\r\n") or s.recv(1) == b"", tail[-200:])
            s.close()
        self.assert_still_showing(self.paired())


def qr_modules(picture):
    """The QR code's modules (rows of booleans, dark True) found in the
    white card of a screenshot, or None."""
    img = picture.convert("L")
    w, h = img.size
    px = img.load()
    # The card is solid white; the status text is white too, but in strokes
    # a few pixels wide: only long white runs belong to the card.
    white = []
    for y in range(0, h, 2):
        run = 0
        for x in range(w):
            run = run + 1 if px[x, y] == 255 else 0
            if run == 40:
                white.extend([(x - 39, y), (x, y)])
            elif run > 40:
                white.append((x, y))
    if not white:
        return None
    left, right = min(x for x, _ in white), max(x for x, _ in white)
    top, bottom = min(y for _, y in white), max(y for _, y in white)
    dark = [(x, y) for y in range(top, bottom) for x in range(left, right) if px[x, y] < 60]
    if not dark:
        return None
    qx, qy = min(x for x, _ in dark), min(y for _, y in dark)
    qr_right = max(x for x, _ in dark)
    run = 0
    while px[qx + run, qy] < 60:
        run += 1
    module = run / 7.0
    n = int(round((qr_right - qx + 1) / module))
    return [[px[int(qx + (i + 0.5) * module), int(qy + (j + 0.5) * module)] < 60 for i in range(n)] for j in range(n)]


def has_finder(m, x, y):
    for dy in range(7):
        for dx in range(7):
            ring = dx in (0, 6) or dy in (0, 6)
            centre = 2 <= dx <= 4 and 2 <= dy <= 4
            if m[y + dy][x + dx] != (ring or centre):
                return False
    return True


class FreshInstall(WebCase):
    def test_an_empty_catalogue_shows_no_cameras_yet_above_the_pairing_qr_code(self):
        with open(os.path.join(self.workdir, "image.dat"), "w") as f:
            f.write("1.000000\n")
        v = self.start_web()
        v.wait_log_count("Showing status: No cameras yet", 1)
        from PIL import Image
        shot = Image.open(v.snapshot())
        m = qr_modules(shot)
        self.assertIsNotNone(m, "a QR code on the status picture")
        n = len(m)
        self.assertEqual((n - 17) % 4, 0, n)
        self.assertTrue(has_finder(m, 0, 0) and has_finder(m, n - 7, 0) and has_finder(m, 0, n - 7))
        # The text sits above the code: the top sixth has its white letters.
        top = shot.convert("L").crop((0, 0, shot.size[0], shot.size[1] // 6))
        self.assertGreater(max(top.getdata()), 100)
        # Ten wrong codes close the window: the screen says so at once, and
        # how to open another; Info opens one, with a new QR code.
        wrong = "0000-0000" if codes_of(v)[0] != "0000-0000" else "1111-1111"
        for i in range(10):
            Web(self.port, "127.0.0.%d" % (50 + i)).pair(wrong)
        v.wait_log_count("Showing status: No cameras yet", 2)
        self.assertIsNone(qr_modules(Image.open(v.snapshot())), "no QR code while pairing is closed")
        v.key("info")
        v.key("info")  # the help dialog closes again
        v.wait_log_count("Showing status: No cameras yet", 3)
        m2 = qr_modules(Image.open(v.snapshot()))
        self.assertIsNotNone(m2)
        self.assertNotEqual(m, m2, "the QR code of the new code")


class Lifecycle(WebCase):
    def test_sessions_survive_a_restart_and_can_all_be_ended(self):
        self.start_web()
        a = self.paired()
        b = self.paired()
        self.viewer.close()
        self.start_web(port=self.port)
        self.assertEqual(a.json("GET", "/api/state")[0], 200, "session kept across the restart")
        self.assertEqual(b.json("GET", "/api/state")[0], 200)
        with open(os.path.join(self.workdir, "web-sessions.db"), "rb") as f:
            stored = f.read()
        self.assertNotIn(a.cookie.split("=")[1].encode(), stored, "only hashes are stored")
        status, h, data = a.request("DELETE", "/api/session?all=1")
        self.assertEqual(status, 200, data)
        self.assertEqual(a.json("GET", "/api/state")[0], 401)
        self.assertEqual(b.json("GET", "/api/state")[0], 401)

    def test_a_port_alone_listens_on_every_interface_and_names_an_outside_address(self):
        port = free_port()
        v = self.start("--web=%d" % port, "-d1", "-u-")
        line = wait_for(lambda: re.search(r"Web page at http://(\S+):%d/" % port, v.output()), 30, what="address")
        addresses = subprocess.run(["hostname", "-I"], capture_output=True, text=True).stdout.split()
        outside = [a for a in addresses if not a.startswith("127.") and ":" not in a]
        # Which one is the default route's is the network's business (the
        # choice itself is tested in a namespace of the test's own).
        if outside:
            self.assertIn(line.group(1), outside)
        self.assertEqual(Web(port).request("GET", "/")[0], 200)
        try:
            conn = http.client.HTTPConnection("::1", port, timeout=10)
            conn.request("GET", "/", headers={"Host": "[::1]:%d" % port})
            self.assertEqual(conn.getresponse().status, 200)
            conn.close()
        except OSError as e:
            if e.errno not in (socket.EAI_ADDRFAMILY if hasattr(socket, "EAI_ADDRFAMILY") else -1, 97, 99):
                raise

    def test_a_port_in_use_never_stops_the_viewer(self):
        holder = socket.socket()
        holder.bind(("127.0.0.1", 0))
        holder.listen(1)
        port = holder.getsockname()[1]
        try:
            v = self.start("--web=127.0.0.1:%d" % port, "-d1", "-u-")
            v.wait_log_count("Showing image...", 2)
            self.assertIn("Web page not started: cannot listen on 127.0.0.1:%d: Address already in use" % port,
                          v.log_text())
            self.assertNotIn("Pairing code", v.output())
        finally:
            holder.close()

    def test_web_off(self):
        port = free_port()
        v = self.start("--web=127.0.0.1:%d" % port, "--web-", "-d1", "-u-")
        v.wait_log_count("Showing image...", 1)
        self.assertIn("Web page off", v.log_text())
        self.assertNotIn("Web page at", v.output())
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", port), timeout=2).close()
        # Off is stored like the other options (saved at a regular stop).
        v.proc.send_signal(signal.SIGTERM)
        self.assertEqual(v.wait_exit(), 0)
        v = self.start("-d1", "-u-", web_as_stored=True)
        v.wait_log_count("Showing image...", 1)
        self.assertIn("Web page off", v.log_text())


if __name__ == "__main__":
    unittest.main()
