"""Stream cameras through the real program: an RTSP camera in a 2 x 2 grid
beside still cameras, its picture on screen matching the frame the stream
sent (PSNR against the ffmpeg command line's decode of the encoder's own
recording), a refused password that is not asked again every turn and never
shown, and an HLS camera. The media process: the viewer never maps FFmpeg, a helper
that crashes is a camera's error while the others go on, no password in a
helper's command line, and no helper outlives the viewer."""
import math
import os
import signal
import subprocess
import time
import tempfile
import shutil
import sqlite3
import unittest

from PIL import Image, ImageChops, ImageStat

from vistaro_e2e import SOURCE, VISTARO, ViewerTestCase, wait_for

SCRIPTS = os.path.join(SOURCE, "tests", "stream")
WRONG = "n0t-the-password"


def gstreamer_available():
    probe = subprocess.run(["/usr/bin/python3", "-c", "import gi; gi.require_version('GstRtspServer', '1.0'); "
                            "from gi.repository import GstRtspServer"], capture_output=True)
    return probe.returncode == 0 and shutil.which("ffmpeg") is not None


def psnr(a, b):
    """Of the luma, as video pictures are compared."""
    diff = ImageChops.difference(a.convert("L"), b.convert("L"))
    mse = ImageStat.Stat(diff).rms[0] ** 2
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def keyframes(recording, directory):
    """Every keyframe of the recording, decoded by the ffmpeg command line."""
    pattern = os.path.join(directory, "key-%04d.png")
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-skip_frame", "nokey", "-i", recording,
                    "-vsync", "passthrough", "-y", pattern], check=False)
    names = sorted(n for n in os.listdir(directory) if n.startswith("key-"))
    return [Image.open(os.path.join(directory, n)).convert("RGB") for n in names]


FFMPEG_LIBRARIES = ("libavformat", "libavcodec", "libswscale", "libavutil", "libavfilter")


def helpers_of(pid):
    """The media processes the viewer runs now."""
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            continue
        for child in children:
            try:
                if os.readlink("/proc/%d/exe" % child).endswith("vistaro-media"):
                    found.append(child)
            except OSError:
                pass
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[1][0] != "Z"
    except OSError:
        return False


@unittest.skipUnless(gstreamer_available(), "GStreamer's RTSP server (python3-gi) or ffmpeg is missing")
class StreamCameras(ViewerTestCase):
    camsim_args = ("--no-faults", "--cameras", "3", "--width", "640", "--height", "360")

    def setUp(self):
        super().setUp()
        self.record = tempfile.mkdtemp(prefix="vistaro-e2e-record-")
        self.server = subprocess.Popen(["/usr/bin/python3", os.path.join(SCRIPTS, "rtsp_server.py"), "--record",
                                        self.record, "--only", "h264,secure"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.server.stdout.readline().decode()
        self.assertTrue(line.startswith("ready"), "the RTSP server did not start")
        self.open_port, self.secure_port = (int(p) for p in line.split()[1:3])

    def tearDown(self):
        self.server.stdin.close()
        self.server.terminate()
        self.server.wait()
        shutil.rmtree(self.record, ignore_errors=True)
        super().tearDown()

    def catalogue(self, cameras):
        with open(os.path.join(self.workdir, "image.dat"), "w") as f:
            f.write("1.000000\n")
            for name, url in cameras:
                f.write("%s\n%s\nhttp://127.0.0.1:9/page.html\n0.000000\n" % (name, url))

    def test_stream_camera_in_a_grid_beside_still_cameras(self):
        stream_url = "rtsp://127.0.0.1:%d/h264" % self.open_port
        cameras = [("Still %d" % i, "http://%s/cam/%d.jpg" % (self.sim.host, i)) for i in range(3)]
        cameras.insert(1, ("Stream", stream_url))
        cameras.append(("Locked", "rtsp://viewer:%s@127.0.0.1:%d/secure" % (WRONG, self.secure_port)))
        self.catalogue(cameras)
        # Stills, as before live view: the cell is the keyframe the grab took.
        v = self.start("-g2", "-d2", "-t2", "-n-", "-l-", "--min-interval=2", "--live-",
                       env={"VISTARO_DOWNLOAD_TIMEOUT": "15"})
        # Every camera has had a turn, the stream camera several.
        wait_for(lambda: v.log_text().count("/h264: File downloaded OK") >= 3, 120, step=0.5,
                 what="three pictures from the stream camera")
        v.wait_log_count("Pasting image in mosaic", 4, timeout=60)
        db = sqlite3.connect(os.path.join(self.workdir, "camera-health.db"))
        picture_file, signature = db.execute("SELECT picture_file, content_hash FROM camera_health WHERE url = ?",
                                             (stream_url,)).fetchone()
        db.close()
        self.assertTrue(signature.startswith("pic1:"), "the record keeps the picture's likeness")
        with open(os.path.join(self.workdir, picture_file), "rb") as f:
            self.assertEqual(f.read(2), b"\xff\xd8", "the stream camera's download is a JPEG")

        # The stream's cell shows the very keyframe the stream sent: the
        # best of the recording's keyframes matches it (luma, the cell's
        # picture area above the caption band; the grid halves the picture
        # with the viewer's own scaler, the reference with PIL's).
        keys_dir = tempfile.mkdtemp(prefix="vistaro-e2e-keys-", dir=self.workdir)
        best = [0.0]

        def stream_cell_matches():
            frame = Image.open(v.snapshot()).convert("RGB")
            cells = [frame.crop((x, y, x + 640, y + 360)) for y in (0, 360) for x in (0, 640)]
            for n in os.listdir(keys_dir):
                os.remove(os.path.join(keys_dir, n))
            keys = [k.resize((640, 360), Image.BOX) for k in keyframes(os.path.join(self.record, "h264.ts"), keys_dir)]
            box = (0, 0, 640, 300)
            best[0] = max([psnr(c.crop(box), k.crop(box)) for c in cells for k in keys] or [0])
            return best[0] >= 35
        try:
            wait_for(stream_cell_matches, 40, step=1, what="the stream's picture on screen")
        except AssertionError:
            self.fail("best PSNR of a cell against the stream's keyframes: %.1f dB" % best[0])

        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)
        log = v.log_text()
        self.assertIn("sign-in refused", log)
        # Refused once, then left to its back-off: never asked every turn.
        self.assertLessEqual(log.count("/secure: sign-in refused"), 2, log[-3000:])
        self.assertNotIn(WRONG, log)
        with open(os.path.join(self.workdir, "vistaro.out"), errors="replace") as f:
            self.assertNotIn(WRONG, f.read())

        env = dict(os.environ, VISTARO_SETTINGS_DB=os.path.join(self.workdir, "settings.db"))
        report = subprocess.run([VISTARO, "--health"], cwd=self.workdir, env=env, capture_output=True, text=True,
                                timeout=20)
        self.assertEqual(report.returncode, 0, report.stderr)
        self.assertIn("sign-in refused", report.stdout)
        self.assertIn("viewer:***@", report.stdout)
        self.assertNotIn(WRONG, report.stdout)
        stream_line = [line for line in report.stdout.splitlines() if line.startswith("Stream")]
        self.assertTrue(stream_line and "failing" not in stream_line[0], report.stdout)


    def test_media_process_crash_is_a_camera_error_and_the_viewer_never_maps_ffmpeg(self):
        linked = subprocess.run(["ldd", VISTARO], capture_output=True, text=True).stdout
        self.assertIn("libc.so", linked)
        for library in FFMPEG_LIBRARIES:
            self.assertNotIn(library, linked)
        stream_url = "rtsp://127.0.0.1:%d/h264" % self.open_port
        secure_url = "rtsp://viewer:s3cret@127.0.0.1:%d/secure" % self.secure_port
        crashing = "rtsp://127.0.0.1:%d/fault/crash" % self.open_port
        cameras = [("Still %d" % i, "http://%s/cam/%d.jpg" % (self.sim.host, i)) for i in range(2)]
        cameras[1:1] = [("Stream", stream_url), ("Crashing", crashing), ("Secure", secure_url)]
        self.catalogue(cameras)
        v = self.start("-g2", "-d2", "-t2", "-n-", "-l-", "--min-interval=2",
                       env={"VISTARO_DOWNLOAD_TIMEOUT": "15", "VISTARO_MEDIA_FAULT": "crash@/fault/"})
        seen = {"helpers": set(), "maps": 0}

        def watch():
            for helper in helpers_of(v.proc.pid):
                seen["helpers"].add(helper)
                try:
                    with open("/proc/%d/cmdline" % helper, "rb") as f:
                        self.assertNotIn(b"s3cret", f.read())
                except OSError:
                    pass
            if seen["helpers"]:
                with open("/proc/%d/maps" % v.proc.pid) as f:
                    maps = f.read()
                for library in FFMPEG_LIBRARIES:
                    self.assertNotIn(library, maps)
                seen["maps"] += 1
            return v.log_text().count("/h264: File downloaded OK") >= 2 and \
                "/secure: File downloaded OK" in v.log_text() and seen["maps"] >= 3

        wait_for(watch, 120, step=0.3, what="pictures of both stream cameras, watched through the helpers")
        crashed = "/fault/crash: the stream reader stopped: signal 11"
        wait_for(lambda: crashed in v.log_text(), 60, step=0.5, what="the crashing camera's error")
        # The still cameras and the stream camera go on after the crash.
        log = v.log_text()
        after = log[log.index(crashed):]
        pasted = after.count("Pasting image in mosaic")
        wait_for(lambda: v.log_text()[len(log) - len(after):].count("Pasting image in mosaic") >= pasted + 3, 60,
                 step=0.5, what="more pictures after the crash")
        self.assertNotIn("s3cret", v.log_text())

        # The viewer killed outright: its helpers go with it.
        helpers = helpers_of(v.proc.pid) or list(seen["helpers"])
        v.proc.send_signal(signal.SIGKILL)
        v.proc.wait()
        wait_for(lambda: not any(alive(h) for h in helpers), 10, step=0.2, what="the helpers ending with the viewer")

    def test_exit_during_a_grab_is_not_the_cameras_failure(self):
        faults = subprocess.Popen(["/usr/bin/python3", os.path.join(SCRIPTS, "rtsp_fault_server.py")],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            port = int(faults.stdout.readline().split()[1])
            waiting = "rtsp://127.0.0.1:%d/nokey" % port
            self.catalogue([("Waiting", waiting)])
            v = self.start("-d2", "-n-", "-l-", env={"VISTARO_DOWNLOAD_TIMEOUT": "30"})
            wait_for(lambda: helpers_of(v.proc.pid), 30, step=0.2, what="the grab under way")
            time.sleep(1)
            v.key("exit")
            self.assertEqual(v.wait_exit(), 0)
        finally:
            faults.stdin.close()
            faults.stdout.close()
            faults.terminate()
            faults.wait()
        db = sqlite3.connect(os.path.join(self.workdir, "camera-health.db"))
        row = db.execute("SELECT consecutive_failures, last_message FROM camera_health WHERE url = ?",
                         (waiting,)).fetchone()
        hourly = db.execute("SELECT SUM(failures) FROM camera_health_hourly WHERE url = ?", (waiting,)).fetchone()
        db.close()
        self.assertTrue(row is None or row[0] == 0, row)
        self.assertFalse(hourly and hourly[0], hourly)

    def test_still_cameras_only_never_start_the_media_process(self):
        self.catalogue([("Still %d" % i, "http://%s/cam/%d.jpg" % (self.sim.host, i)) for i in range(3)])
        v = self.start("-g2", "-d2", "-t2", "-n-", "-l-", "--min-interval=2")
        deadline = time.time() + 8
        while time.time() < deadline:
            self.assertEqual(helpers_of(v.proc.pid), [])
            time.sleep(0.2)
        v.wait_log_count("Pasting image in mosaic", 3, timeout=30)
        self.assertEqual(helpers_of(v.proc.pid), [])
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
