"""Live view through the real program in a real X server (Xvfb), on
GStreamer's RTSP server fed by ffmpeg: a stream camera plays in motion
(counted by the platform's frame counter and seen in screenshots), in the
single view and in a 2 x 2 grid beside still cameras, through Pause and
through turns without a reconnect; a stall keeps the last frame with its
age and the reconnect brings motion back; a killed media process is a
camera error, not a dead viewer; --live- gives stills."""
import os
import shutil
import signal
import sqlite3
import subprocess
import time
import unittest

from PIL import Image, ImageChops, ImageStat

from vistaro_e2e import ViewerTestCase, free_port, wait_for
from test_streams import SCRIPTS, gstreamer_available
from test_web import Web, codes_of
from test_xvfb import HAVE_X, XServer

CELL = 640, 360


def difference(a, b, box):
    """Mean absolute difference of two screenshots inside box, 0..255."""
    return sum(ImageStat.Stat(ImageChops.difference(a.crop(box), b.crop(box))).mean) / 3


def comb(img, box=None):
    """Adjacent rows against rows two apart: above 1 where the two fields of
    an interlaced picture show apart (combs on whatever moves)."""
    img = (img.crop(box) if box else img).convert("L")
    w, h = img.size
    px = img.load()
    d1 = d2 = 0
    for y in range(0, h - 2):
        for x in range(0, w, 4):
            a = px[x, y]
            d1 += abs(a - px[x, y + 1])
            d2 += abs(a - px[x, y + 2])
    return d1 / max(d2, 1)


def children(pid, name):
    out = subprocess.run(["ps", "-o", "pid=,args=", "--ppid", str(pid)], capture_output=True, text=True).stdout
    return [int(line.split()[0]) for line in out.splitlines() if name in line]


class Playing:
    """What the live tests do with a viewer: its catalogue, its start in the
    X server, its frame counter and its screen."""
    polls = 0

    def catalogue(self, cameras):
        with open(os.path.join(self.workdir, "image.dat"), "w") as f:
            f.write("1.000000\n")
            for name, url in cameras:
                f.write("%s\n%s\nhttp://127.0.0.1:9/page.html\n0.000000\n" % (name, url))

    def start_live(self, *args, env=None):
        v = self.start(*args, "-u-", display=self.x.display, env=dict({"VISTARO_WINDOW": "1280x720"}, **(env or {})))
        v.wait_log_count("Showing image...", 1, timeout=60)
        return v

    def frames(self, v):
        """The live frames the viewer has presented so far."""
        self.polls += 1
        path = os.path.join(self.workdir, "frames-%03d.txt" % self.polls)
        v.control("frames " + path)
        wait_for(lambda: os.path.exists(path), 20, what="frame count")
        with open(path) as f:
            return int(f.read())

    def rate(self, v, seconds=2.0):
        """Live frames presented per second, over seconds."""
        before, start = self.frames(v), time.monotonic()
        time.sleep(seconds)
        return (self.frames(v) - before) / (time.monotonic() - start)

    def shot(self, v):
        return Image.open(v.snapshot()).convert("RGB")

    def wait_playing(self, v, n=1, timeout=60):
        v.wait_log_count(" plays", n, timeout=timeout)
        wait_for(lambda: self.rate(v, 1.0) >= 10, timeout, step=0.5, what="live frames")

    def assert_plays_through_pause_and_turns(self, v):
        """Pause stops the rotation, not the video; turns go by (a 2 s
        hold), the camera shown again each time and never reconnected;
        Exit ends it all."""
        v.key("play")
        v.wait_log_count("Pausing...", 1)
        time.sleep(1)
        self.assertGreaterEqual(self.rate(v), 10)
        v.key("play")
        shown = v.count("Showing image...")
        v.wait_log_count("Showing image...", shown + 3, timeout=120)
        self.assertGreaterEqual(self.rate(v), 10)
        self.assertEqual(v.count(" plays"), 1, v.log_text()[-2000:])
        self.assertNotIn("reconnecting", v.log_text())
        started = time.monotonic()
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)
        self.assertLess(time.monotonic() - started, 10)


@unittest.skipUnless(gstreamer_available() and HAVE_X, "GStreamer's RTSP server, ffmpeg or Xvfb is missing")
class Live(Playing, ViewerTestCase):
    camsim_args = ("--no-faults", "--cameras", "3", "--width", "640", "--height", "360")

    def setUp(self):
        super().setUp()
        self.server = subprocess.Popen(["/usr/bin/python3", os.path.join(SCRIPTS, "rtsp_server.py"),
                                        "--only", "h264,secure"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.server.stdout.readline().decode()
        self.assertTrue(line.startswith("ready"), "the RTSP server did not start")
        self.open_port, self.secure_port = (int(p) for p in line.split()[1:3])
        self.stream = "rtsp://127.0.0.1:%d/h264" % self.open_port
        self.secure = "rtsp://viewer:s3cret@127.0.0.1:%d/secure" % self.secure_port
        self.x = XServer()
        self.polls = 0

    def tearDown(self):
        super().tearDown()
        self.x.stop()
        for pid in children(self.server.pid, "ffmpeg"):  # a stopped feeder ends too
            os.kill(pid, signal.SIGCONT)
        self.server.stdin.close()
        self.server.terminate()
        self.server.wait()

    def test_a_stream_camera_plays_through_pause_and_turns_without_a_reconnect(self):
        self.catalogue([("Harbour", self.stream)])
        v = self.start_live("-d2", "-n+", "--min-interval=0")
        self.wait_playing(v)
        self.assertGreaterEqual(self.rate(v), 10)
        a, b = self.shot(v), self.shot(v)
        self.assertGreater(difference(a, b, (0, 100, 1280, 720)), 1, "the picture moves")
        self.assertGreater(ImageStat.Stat(b).mean[0], 40, "not a black screen")
        self.assert_plays_through_pause_and_turns(v)

    def test_a_grid_with_two_live_cells_and_two_still_cameras(self):
        self.catalogue([("Still 0", "http://%s/cam/0.jpg" % self.sim.host), ("Stream", self.stream),
                        ("Still 1", "http://%s/cam/1.jpg" % self.sim.host), ("Locked", self.secure)])
        port = free_port()
        v = self.start_live("-g2", "-d3", "-t2", "-n+", "--web=127.0.0.1:%d" % port)
        v.wait_log_count(" plays", 2, timeout=90)
        wait_for(lambda: self.rate(v, 1.0) >= 30, 60, step=0.5, what="two live cells")
        cells = [(x, y, x + CELL[0], y + CELL[1]) for y in (0, CELL[1]) for x in (0, CELL[0])]
        seen = {}

        # The grid fills as the cameras' first pictures come, newest first
        # in whatever order they came: then two cells move, two stand still
        # and none is black.
        def two_moving_two_still():
            a = self.shot(v)
            time.sleep(0.3)
            b = self.shot(v)
            seen["moving"] = [difference(a, b, c) > 0.5 for c in cells]
            seen["lit"] = [ImageStat.Stat(b.crop(c)).mean[0] > 20 for c in cells]
            return sorted(seen["moving"]) == [False, False, True, True] and all(seen["lit"])
        try:
            wait_for(two_moving_two_still, 60, step=0.5, what="the grid")
        except AssertionError:
            self.fail(str(seen))
        self.assertEqual(v.count(" plays"), 2, "the live cells were never restarted as the grid changed")
        # The box's page sees which cameras play live; switched off there,
        # they show stills at once.
        web = Web(port)
        self.assertEqual(web.pair(codes_of(v)[-1]), 201)
        ids = {c["name"]: c["id"] for c in web.json("GET", "/api/cameras")[1]["active"]}
        state = web.json("GET", "/api/state")[1]
        self.assertEqual(sorted(state["live"]), sorted([ids["Stream"], ids["Locked"]]))
        self.assertTrue(set(state["live"]) <= set(state["cameras"]))
        status, _ = web.json("PATCH", "/api/settings", {"live": False})
        self.assertEqual(status, 200)
        wait_for(lambda: web.json("GET", "/api/state")[1]["live"] == [], 10, what="live view off")
        self.assertLess(self.rate(v, 1.0), 1)
        self.assertNotIn("s3cret", v.log_text())

    def test_a_stall_shows_the_age_and_the_reconnect_brings_motion_back(self):
        self.catalogue([("Harbour", self.stream)])
        v = self.start_live("-d600", "-n+")
        self.wait_playing(v)
        feeders = children(self.server.pid, "ffmpeg")
        self.assertTrue(feeders)
        for pid in feeders:
            os.kill(pid, signal.SIGSTOP)
        v.wait_log_count("no frames for 2 s; reconnecting", 1, timeout=20)
        time.sleep(1)
        a = self.shot(v)
        time.sleep(2)
        b = self.shot(v)
        # The last frame stays (not black, not changing) while its caption
        # counts the age up.
        self.assertLess(difference(a, b, (0, 120, 1280, 720)), 0.5)
        self.assertGreater(ImageStat.Stat(b).mean[0], 40)
        self.assertGreater(difference(a, b, (0, 0, 640, 100)), 0.05, "the caption's age counts")
        self.assertLess(self.rate(v, 1.0), 1)
        db = sqlite3.connect(os.path.join(self.workdir, "camera-health.db"))
        message, = db.execute("SELECT last_message FROM camera_health WHERE url = ?", (self.stream,)).fetchone()
        db.close()
        self.assertIn("Live stream stopped", message)
        for pid in feeders:
            os.kill(pid, signal.SIGCONT)
        wait_for(lambda: self.rate(v, 1.0) >= 10, 60, step=0.5, what="motion again")
        self.assertIn("frames again", v.log_text())

    def test_the_media_process_killed_mid_play(self):
        self.catalogue([("Harbour", self.stream)])
        v = self.start_live("-d600", "-n+")
        self.wait_playing(v)
        helpers = children(v.proc.pid, "vistaro-media")
        self.assertTrue(helpers)
        for pid in helpers:
            os.kill(pid, signal.SIGKILL)
        v.wait_log_count("the stream reader stopped", 1, timeout=20)
        frame = self.shot(v)
        self.assertGreater(ImageStat.Stat(frame).mean[0], 40, "the last frame stays")
        self.assertIsNone(v.proc.poll(), "the viewer runs on")
        wait_for(lambda: self.rate(v, 1.0) >= 10, 60, step=0.5, what="motion again")

    def test_interlaced_streams_are_deinterlaced_live_and_in_stills(self):
        server = subprocess.Popen(["/usr/bin/python3", os.path.join(SCRIPTS, "rtsp_server.py"), "--only", "interlaced"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            line = server.stdout.readline().decode()
            self.assertTrue(line.startswith("ready"))
            url = "rtsp://127.0.0.1:%s/interlaced" % line.split()[1]
            self.catalogue([("Interlaced", url)])
            # The still a turn takes (live view off): woven, no combs.
            v = self.start_live("-d2", "-n-", "--live-")
            v.wait_log_count("File downloaded OK (stream picture 1280x720)", 1, timeout=60)
            v.wait_log_count("Showing image...", 2, timeout=60)
            still = Image.open(os.path.join(self.workdir, "tmp-full.img"))
            self.assertLess(comb(still), 0.9)
            v.key("exit")
            v.wait_exit()
            # Live (stored off by the run before: switched on again): every
            # frame on screen woven.
            v = self.start_live("-d600", "-n-", "--live")
            self.wait_playing(v)
            for _ in range(3):
                self.assertLess(comb(self.shot(v)), 0.9)
        finally:
            server.stdin.close()
            server.terminate()
            server.wait()

    def test_a_resolution_change_mid_stream_plays_on(self):
        # /resize changes between 640x360 and 1280x720 every 3 s.
        url = "rtsp://127.0.0.1:%d/resize" % self.open_port
        self.catalogue([("Resizing", url)])
        v = self.start_live("-d600", "-n+")
        self.wait_playing(v)
        rates = [self.rate(v, 1.0) for _ in range(8)]
        self.assertGreaterEqual(min(rates), 8, rates)
        # The ball on black: on screen at either size.
        self.assertGreater(ImageStat.Stat(self.shot(v)).extrema[0][1], 200)
        # The stills of the turns meanwhile saw both sizes.
        wait_for(lambda: all(size in v.log_text() for size in ("(stream picture 1280x720)", "(stream picture 640x360)")),
                 60, step=0.5, what="stills of both sizes")
        log = v.log_text()
        self.assertEqual(log.count(" plays"), 1)
        self.assertNotIn("reconnecting", log)

    def test_a_stream_whose_reader_crashes_or_talks_garbage_never_stops_the_others(self):
        for fault in ("crash", "garbage"):
            with self.subTest(fault=fault):
                self.catalogue([("Good", self.stream), ("Bad", self.secure)])
                v = self.start_live("-g2", "-d3", "-n+", env={"VISTARO_MEDIA_FAULT": fault + "@secure"})
                self.wait_playing(v)
                v.wait_log_count("the stream reader stopped", 2, timeout=60)
                # The good camera plays on through the bad one's failures.
                for _ in range(4):
                    self.assertGreaterEqual(self.rate(v, 1.0), 10)
                self.assertIsNone(v.proc.poll())
                v.key("exit")
                self.assertEqual(v.wait_exit(), 0)
                os.remove(os.path.join(self.workdir, "settings.db"))

    def test_the_url_caption_is_drawn_over_live_pictures(self):
        # A grey picture: the URL's row at the foot (two text rows above it,
        # where stills have it) is light text on a band darkened to half,
        # in every frame; grey rows elsewhere are neither.
        server = subprocess.Popen(["/usr/bin/python3", os.path.join(SCRIPTS, "rtsp_server.py"), "--only", "still"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            line = server.stdout.readline().decode()
            self.assertTrue(line.startswith("ready"))
            self.catalogue([("Grey", "rtsp://127.0.0.1:%s/still" % line.split()[1])])
            v = self.start_live("-d600", "-n+", "-l+")
            self.wait_playing(v)

            def dark_and_light(img, box):
                levels = list(img.crop(box).convert("L").getdata())
                return sum(1 for p in levels if p < 90), sum(1 for p in levels if p > 170)
            for _ in range(3):
                shot = self.shot(v)
                dark, light = dark_and_light(shot, (16, 720 - 10 - 64, 300, 720 - 10 - 32))
                self.assertGreater(dark, 2000, "the band")
                self.assertGreater(light, 300, "the text")
                self.assertEqual(dark_and_light(shot, (16, 520, 300, 552)), (0, 0))
            v.key("exit")
            self.assertEqual(v.wait_exit(), 0)
        finally:
            server.stdin.close()
            server.stdout.close()
            server.terminate()
            server.wait()

    def test_live_off_gives_stills(self):
        self.catalogue([("Harbour", self.stream)])
        v = self.start_live("-d2", "--live-")
        v.wait_log_count("Showing image...", 2, timeout=60)
        self.assertEqual(self.frames(v), 0)
        self.assertNotIn("Live:", v.log_text())


def hls_available():
    return shutil.which("ffmpeg") is not None


@unittest.skipUnless(hls_available() and HAVE_X, "ffmpeg or Xvfb is missing")
class LiveHls(Playing, ViewerTestCase):
    """HLS cameras (ffmpeg's HLS muxer writing a sliding live playlist of
    one-second segments, served on loopback) play live as RTSP ones do."""
    camsim_args = ("--no-faults", "--cameras", "2", "--width", "640", "--height", "360")

    def setUp(self):
        super().setUp()
        self.server = subprocess.Popen(["/usr/bin/python3", os.path.join(SCRIPTS, "hls_live_server.py")],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.server.stdout.readline().decode()
        self.assertTrue(line.startswith("ready"), "the HLS server did not start: " + line)
        self.base = "http://127.0.0.1:%d" % int(line.split()[1])
        self.x = XServer()
        self.polls = 0

    def tearDown(self):
        super().tearDown()
        self.x.stop()
        self.server.stdin.close()
        self.server.stdout.close()
        self.server.wait(timeout=20)

    def test_an_hls_camera_plays_through_pause_and_turns_without_a_reconnect(self):
        self.catalogue([("Harbour", self.base + "/live.m3u8")])
        v = self.start_live("-d2", "-n+", "--min-interval=0")
        self.wait_playing(v)
        self.assertGreaterEqual(self.rate(v, 4.0), 10, "over several segments")
        a, b = self.shot(v), self.shot(v)
        self.assertGreater(difference(a, b, (0, 100, 1280, 720)), 1, "the picture moves")
        self.assert_plays_through_pause_and_turns(v)

    def test_a_stalled_playlist_shows_the_age_and_no_old_motion_until_new_segments_come(self):
        url = self.base + "/live.m3u8"
        self.catalogue([("Harbour", url)])
        v = self.start_live("-d600", "-n+")
        self.wait_playing(v)
        writers = children(self.server.pid, "ffmpeg")
        self.assertTrue(writers)
        for pid in writers:
            os.kill(pid, signal.SIGSTOP)
        try:
            v.wait_log_count("no frames for 2 s; reconnecting", 1, timeout=20)
            # Reconnected (the back-off's first second), the playlist still
            # lists the segments seen: they are not played again as motion.
            v.wait_log_count("Live: ", v.count("Live: ") + 1, timeout=20)
            time.sleep(2)
            a = self.shot(v)
            before = self.frames(v)
            time.sleep(3)
            b = self.shot(v)
            self.assertEqual(self.frames(v), before, "no frames of the old segments")
            self.assertLess(difference(a, b, (0, 120, 1280, 720)), 0.5)
            self.assertGreater(ImageStat.Stat(b).mean[0], 40, "the last frame stays")
            self.assertGreater(difference(a, b, (0, 0, 640, 100)), 0.05, "the caption's age counts")
        finally:
            for pid in writers:
                os.kill(pid, signal.SIGCONT)
        wait_for(lambda: self.rate(v, 1.0) >= 10, 60, step=0.5, what="motion again")
        self.assertIn("frames again", v.log_text())
        db = sqlite3.connect(os.path.join(self.workdir, "camera-health.db"))
        message, = db.execute("SELECT last_message FROM camera_health WHERE url = ?", (url,)).fetchone()
        db.close()
        self.assertIn("Live stream stopped", message)

    def test_a_refused_scheme_mid_play_is_the_cameras_error_and_the_other_plays_on(self):
        good, bad = self.base + "/live.m3u8", self.base + "/hostile.m3u8"
        self.catalogue([("Good", good), ("Still", "http://%s/cam/0.jpg" % self.sim.host), ("Bad", bad)])
        v = self.start_live("-g2", "-d3", "-t2", "-n+")
        v.wait_log_count(" plays", 2, timeout=90)
        wait_for(lambda: self.rate(v, 1.0) >= 30, 60, step=0.5, what="two live cells")
        self.server.stdin.write(b"hostile\n")
        self.server.stdin.flush()
        v.wait_log_count("the playlist links to a data: address", 1, timeout=30)
        for _ in range(4):
            self.assertGreaterEqual(self.rate(v, 1.0), 10, "the good camera plays on")
        self.assertIsNone(v.proc.poll())

        def bad_message():
            db = sqlite3.connect(os.path.join(self.workdir, "camera-health.db"))
            try:
                row = db.execute("SELECT last_message FROM camera_health WHERE url = ?", (bad,)).fetchone()
            finally:
                db.close()
            return row and "data: address" in row[0]
        wait_for(bad_message, 30, step=0.5, what="the bad camera's error in its health record")
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
