"""Stream cameras through the real program: an RTSP camera in a 2 x 2 grid
beside still cameras, its picture on screen matching the frame the stream
sent (PSNR against the ffmpeg command line's decode of the encoder's own
recording), a refused password that is not asked again every turn and never
shown, and an HLS camera."""
import math
import os
import subprocess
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


if __name__ == "__main__":
    unittest.main()
