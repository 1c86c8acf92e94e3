"""Camera health through the real program: pacing of failing cameras (counted
on the test servers), conditional requests answered 304 by nginx, unchanged
and frozen cameras, a camera clock ahead of ours, records kept over a
restart, the status picture and vistaro --health."""
import email.utils
import http.server
import io
import os
import socket
import sqlite3
import subprocess
import tempfile
import threading
import time
import unittest
import shutil

from vistaro_e2e import VISTARO, Viewer, wait_for

from PIL import Image


def jpeg(colour, size=(320, 240)):
    out = io.BytesIO()
    Image.new("RGB", size, colour).save(out, "JPEG")
    return out.getvalue()


class Cameras:
    """A loopback HTTP server playing cameras by path, counting requests."""

    def __init__(self):
        self.counts = {}
        self.lock = threading.Lock()
        self.frame = 0
        cams = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                with cams.lock:
                    cams.counts[self.path] = cams.counts.get(self.path, 0) + 1
                    cams.frame += 1
                    frame = cams.frame
                now = time.time()
                if self.path.startswith("/error"):
                    self.send_response(500)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if self.path.startswith("/stale"):
                    body, modified = jpeg((90, 90, 90)), now - 5 * 86400
                elif self.path.startswith("/same"):
                    # The same bytes, stamped anew every time.
                    body, modified = jpeg((20, 120, 200)), now
                elif self.path.startswith("/ahead"):
                    # A camera whose clock is an hour ahead.
                    body, modified = jpeg((frame * 37 % 256, 80, 40)), now + 3600
                else:
                    body, modified = jpeg((frame * 53 % 256, 160, 60)), now
                self.send_response(200)
                self.send_header("Content-Type", "image/jpeg")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Last-Modified", email.utils.formatdate(modified, usegmt=True))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def count(self, path):
        with self.lock:
            return self.counts.get(path, 0)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class Nginx:
    """nginx serving one folder on loopback; it answers If-Modified-Since."""

    def __init__(self, root):
        self.dir = tempfile.mkdtemp(prefix="vistaro-nginx-")
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        self.port = s.getsockname()[1]
        s.close()
        conf = os.path.join(self.dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write("""daemon off; master_process off; pid %(d)s/nginx.pid; error_log %(d)s/error.log warn;
events { worker_connections 64; }
http { types { image/jpeg jpg; } log_format v '$request $status'; access_log %(d)s/access.log v;
  client_body_temp_path %(d)s/b; proxy_temp_path %(d)s/p; fastcgi_temp_path %(d)s/f; uwsgi_temp_path %(d)s/u; scgi_temp_path %(d)s/s;
  server { listen 127.0.0.1:%(port)d; root %(root)s; } }
""" % dict(d=self.dir, port=self.port, root=root))
        self.proc = subprocess.Popen(["/usr/sbin/nginx", "-p", self.dir, "-c", conf],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def up():
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                return True
            except OSError:
                return False
        wait_for(up, 20, what="nginx")

    def statuses(self):
        try:
            with open(os.path.join(self.dir, "access.log")) as f:
                return [line.split()[-1] for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)


def write_catalogue(path, cameras):
    with open(path, "w") as f:
        f.write("1.000000\n")
        for i, (name, url) in enumerate(cameras):
            f.write("%s\n%s\nhttp://127.0.0.1:9/page.html\n%d.000000\n" % (name, url, i))


class HealthCase(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="vistaro-health-")
        self.cams = Cameras()
        self.viewers = []

    def tearDown(self):
        for v in self.viewers:
            v.close()
        self.cams.stop()
        if not os.environ.get("VISTARO_KEEP_E2E"):
            shutil.rmtree(self.workdir, ignore_errors=True)

    def start(self, *args):
        v = Viewer(self.workdir, ("-u-",) + args)
        self.viewers.append(v)
        return v

    def health(self):
        env = dict(os.environ, VISTARO_SETTINGS_DB=os.path.join(self.workdir, "settings.db"))
        out = subprocess.run([VISTARO, "--health"], cwd=self.workdir, env=env, capture_output=True, text=True, timeout=20)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout

    def records(self):
        db = sqlite3.connect(os.path.join(self.workdir, "camera-health.db"))
        db.row_factory = sqlite3.Row
        rows = {r["url"]: dict(r) for r in db.execute("SELECT * FROM camera_health")}
        db.close()
        return rows

    def line_of(self, report, name):
        for line in report.splitlines():
            if line.startswith(name):
                return line
        self.fail("%s not in the report:\n%s" % (name, report))


class Storm(HealthCase):
    def test_failing_cameras_are_asked_once_per_back_off_and_the_screen_says_why(self):
        refused = socket.socket()
        refused.bind(("127.0.0.1", 0))  # bound, never listening: refused
        port = refused.getsockname()[1]
        cameras = [("Harbour Cam %d" % i, "http://127.0.0.1:%d/cam%d.jpg" % (port, i)) for i in range(5)]
        cameras += [("Error Cam", self.cams.url("/error.jpg")), ("Stale Cam", self.cams.url("/stale.jpg"))]
        write_catalogue(os.path.join(self.workdir, "image.dat"), cameras)
        v = self.start("-d1", "-t2")
        v.wait_log_count("Showing status: ", 1, timeout=30)
        time.sleep(6)
        self.assertLessEqual(self.cams.count("/error.jpg"), 1, "an instant 500 is not asked again at once")
        self.assertLessEqual(self.cams.count("/stale.jpg"), 1, "a stale camera is not asked again at once")
        self.assertLessEqual(v.count("about to SaveImageURLToFile"), len(cameras))
        self.assertIn("No picture yet: 0 of 7 cameras answered. Most: Could not connect (Harbour Cam 0)", v.log_text())
        frame = v.snapshot()
        pixels = Image.open(frame).convert("L")
        self.assertGreater(max(pixels.getdata()), 100, "the status picture is drawn, not a black screen")
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)
        refused.close()

        report = self.health()
        self.assertIn("failing", self.line_of(report, "Harbour Cam 0"))
        self.assertIn("Could not connect", self.line_of(report, "Harbour Cam 0"))
        self.assertIn("too old", self.line_of(report, "Stale Cam"))

        # A restart keeps the records: cameras still in their back-off are
        # not asked at start-up.
        asked = self.cams.count("/stale.jpg")
        offset = len(v.log_text())
        v2 = self.start("-d1", "-t2")
        wait_for(lambda: "Showing status: " in v2.log_text()[offset:], 30, what="the status picture again")
        self.assertEqual(self.cams.count("/stale.jpg"), asked)
        self.assertNotIn("about to SaveImageURLToFile", v2.log_text()[offset:])
        v2.key("exit")
        self.assertEqual(v2.wait_exit(), 0)


class Unchanged(HealthCase):
    def test_nginx_answers_304_and_the_kept_picture_stays(self):
        root = os.path.join(self.workdir, "www")
        os.makedirs(root)
        with open(os.path.join(root, "cam.jpg"), "wb") as f:
            f.write(jpeg((200, 40, 40)))
        nginx = Nginx(root)
        try:
            write_catalogue(os.path.join(self.workdir, "image.dat"), [("Nginx Cam", "http://127.0.0.1:%d/cam.jpg" % nginx.port)])
            v = self.start("-d1", "--min-interval=1")
            wait_for(lambda: nginx.statuses().count("304") >= 2, 40, what="two 304 answers")
            self.assertEqual(nginx.statuses()[0], "200")
            v.key("exit")
            self.assertEqual(v.wait_exit(), 0)
            self.assertIn("Not modified", v.log_text())
            self.assertEqual(v.count("File downloaded OK"), 1, "the picture was fetched once")
            self.assertGreaterEqual(v.count("Showing image..."), 2, "the kept picture is shown in its turn")
            self.assertTrue(os.path.exists(os.path.join(self.workdir, "tmp.0000.img")))
            self.assertIn(" ok ", self.line_of(self.health(), "Nginx Cam"))
        finally:
            nginx.stop()

    def test_same_bytes_with_new_dates_freeze_and_a_clock_ahead_is_not_a_future_picture(self):
        write_catalogue(os.path.join(self.workdir, "image.dat"),
                        [("Same Cam", self.cams.url("/same.jpg")), ("Ahead Cam", self.cams.url("/ahead.jpg"))])
        v = self.start("-d1", "-g2", "--min-interval=1", "--frozen-after=3")
        wait_for(lambda: self.cams.count("/same.jpg") >= 5, 60, what="five requests of the same camera")
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)
        rows = self.records()
        same, ahead = rows[self.cams.url("/same.jpg")], rows[self.cams.url("/ahead.jpg")]
        self.assertNotEqual(same["frozen_since"], 0, "frozen after the shortened threshold")
        self.assertLessEqual(same["picture_time"], same["hash_changed"])
        self.assertLessEqual(ahead["picture_time"], ahead["last_success"], "never later than its download")
        self.assertGreater(ahead["picture_time"], time.time() - 120)
        report = self.health()
        self.assertIn("frozen", self.line_of(report, "Same Cam"))
        self.assertIn("just now", self.line_of(report, "Ahead Cam"))
        self.assertEqual(v.count("Pasting image in mosaic") > 0, True)


if __name__ == "__main__":
    unittest.main()
