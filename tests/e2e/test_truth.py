"""The screen, the health records, the thumbnails, Try and the metrics say the
same thing about the same bytes, through the real program: a camera whose
answer is cut before its picture, one cut inside it, cameras whose pictures
do not change beside one that moves, pictures restored at start after the
catalogue changed, and metrics that speak only of cameras really asked."""
import email.utils
import http.server
import io
import json
import os
import random
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from PIL import Image

from vistaro_e2e import VISTARO, Viewer, free_port, wait_for
from test_web import Web


def noise_jpeg(seed, size=(320, 240)):
    rnd = random.Random(seed)
    img = Image.new("RGB", size)
    img.putdata([(rnd.randrange(80, 256), rnd.randrange(80, 256), rnd.randrange(80, 256))
                 for _ in range(size[0] * size[1])])
    out = io.BytesIO()
    img.save(out, "JPEG", quality=90)
    return out.getvalue()


def flat_jpeg(colour, size=(320, 240)):
    out = io.BytesIO()
    Image.new("RGB", size, colour).save(out, "JPEG")
    return out.getvalue()


class Cameras:
    """Cameras by path on a loopback server, counting requests.

    /cut-before.jpg  a good JPEG's headers up to its scan, nothing after
    /cut-inside.jpg  the first 60 per cent of a good JPEG
    /moving.jpg      a new picture every time
    /still-N.jpg     the same bytes every time; /still-304-N.jpg answers
                     If-Modified-Since with 304
    /colour-RRGGBB.jpg  a flat picture of that colour
    """

    def __init__(self):
        self.counts = {}
        self.lock = threading.Lock()
        self.frame = 0
        self.born = time.time() - 60
        whole = noise_jpeg(1)
        self.cut_before = whole[:whole.index(b"\xff\xda")]
        self.cut_inside = whole[:len(whole) * 6 // 10]
        cams = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                with cams.lock:
                    cams.counts[self.path] = cams.counts.get(self.path, 0) + 1
                    cams.frame += 1
                    frame = cams.frame
                modified = time.time()
                path = self.path
                if path == "/cut-before.jpg":
                    body = cams.cut_before
                elif path == "/cut-inside.jpg":
                    body = cams.cut_inside
                elif path == "/moving.jpg":
                    body = flat_jpeg((frame * 53 % 200 + 55, 200, 60))
                elif path.startswith("/still-304-"):
                    modified = cams.born
                    if self.headers.get("If-Modified-Since"):
                        self.send_response(304)
                        self.end_headers()
                        return
                    body = flat_jpeg((60, 60 + 40 * int(path[-5]), 220))
                elif path.startswith("/still-"):
                    modified = cams.born
                    body = flat_jpeg((220, 60 + 40 * int(path[-5]), 60))
                elif path.startswith("/colour-"):
                    body = flat_jpeg(tuple(int(path[8 + 2 * i:10 + 2 * i], 16) for i in range(3)))
                else:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Type", "image/jpeg")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Last-Modified", email.utils.formatdate(modified, usegmt=True))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def count(self, path):
        with self.lock:
            return self.counts.get(path, 0)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def write_catalogue(path, cameras, inactive=()):
    with open(path, "w") as f:
        f.write("1.000000\n")
        for i, (name, url) in enumerate(cameras):
            f.write("%s\n%s\nhttp://127.0.0.1:9/page.html\n%d.000000\n" % (name, url, i))
    if inactive:
        with open(os.path.join(os.path.dirname(path), "inactive.dat"), "w") as f:
            f.write("1.000000\n")
            for i, (name, url) in enumerate(inactive):
                f.write("%s\n%s\nhttp://127.0.0.1:9/page.html\n%d.000000\n" % (name, url, i))


class TruthCase(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="vistaro-truth-")
        self.cams = Cameras()
        self.viewers = []

    def tearDown(self):
        for v in self.viewers:
            v.close()
        self.cams.stop()
        if not os.environ.get("VISTARO_KEEP_E2E"):
            shutil.rmtree(self.workdir, ignore_errors=True)

    def start(self, *args):
        self.port = free_port()
        v = Viewer(self.workdir, ("-u-", "--web=127.0.0.1:%d" % self.port) + args)
        self.viewers.append(v)
        wait_for(lambda: "Web page at" in v.output() or v.proc.poll() is not None, 30, what="the web page")
        self.assertIsNone(v.proc.poll(), v.output())
        return v

    def paired(self, viewer):
        web = Web(self.port)
        # As someone at the TV: a restarted box that was paired before opens
        # no window by itself.
        self.assertEqual(web.pair(viewer.pairing_code()), 201)
        wait_for(lambda: web.json("GET", "/api/cameras")[1]["version"] != 0, 60, what="the catalogue loaded")
        return web

    def cameras_by_name(self, web):
        listing = web.json("GET", "/api/cameras")[1]
        return {c["name"]: c for c in listing["active"] + listing["inactive"]}

    def metrics(self, web):
        status, token = web.json("POST", "/api/tokens")
        self.assertEqual(status, 201)
        status, _, text = web.request("GET", "/metrics", headers={"Authorization": "Bearer " + token["token"]})
        self.assertEqual(status, 200)
        return text.decode()

    def steady_screen(self, viewer, web, cells=4):
        """A snapshot of the screen with the state it shows: taken again
        until no new picture came between the state and the snapshot."""
        for _ in range(20):
            before = web.json("GET", "/api/state")[1]
            if len(before["cameras"]) < cells:
                time.sleep(0.5)
                continue
            frame = Image.open(viewer.snapshot()).convert("RGB")
            after = web.json("GET", "/api/state")[1]
            if after["pictures_shown"] == before["pictures_shown"]:
                return frame, before
        self.fail("the screen never held still for a snapshot")

    def health(self):
        env = dict(os.environ, VISTARO_SETTINGS_DB=os.path.join(self.workdir, "settings.db"))
        out = subprocess.run([VISTARO, "--health"], cwd=self.workdir, env=env, capture_output=True, text=True,
                             timeout=20)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout


def metric(text, name, camera_id):
    m = re.search(r'^%s\{id="%s",[^}]*\} (\S+)$' % (name, camera_id), text, re.M)
    return m.group(1) if m else None


class CutPictures(TruthCase):
    def test_a_picture_cut_before_its_data_is_a_failure_everywhere_and_one_cut_inside_is_shown_incomplete(self):
        write_catalogue(os.path.join(self.workdir, "image.dat"),
                        [("Good Cam", self.cams.url("/colour-e0c040.jpg")),
                         ("Cut Before Cam", self.cams.url("/cut-before.jpg")),
                         ("Cut Inside Cam", self.cams.url("/cut-inside.jpg"))])
        v = self.start("-d1", "-g2", "--min-interval=1")
        web = self.paired(v)
        wait_for(lambda: self.cams.count("/cut-before.jpg") >= 1 and self.cams.count("/cut-inside.jpg") >= 3, 60,
                 what="the cut cameras asked")
        time.sleep(2)
        cams = self.cameras_by_name(web)
        before, inside = cams["Cut Before Cam"], cams["Cut Inside Cam"]

        # The health records.
        self.assertEqual(before["health"]["state"], "failing")
        self.assertEqual(before["health"]["message"], "file cannot be opened, read or created")
        self.assertEqual(inside["health"]["state"], "ok")
        self.assertTrue(inside["health"]["incomplete"])
        self.assertIn("picture incomplete", inside["health"]["message"])
        self.assertFalse(cams["Good Cam"]["health"]["incomplete"])

        # The thumbnails.
        self.assertEqual(web.request("GET", "/api/cameras/%s/picture" % before["id"])[0], 404)
        status, headers, jpeg = web.request("GET", "/api/cameras/%s/picture" % inside["id"])
        self.assertEqual(status, 200)
        self.assertEqual(Image.open(io.BytesIO(jpeg)).format, "JPEG")

        # Try says the same about the same bytes.
        status, r = web.json("POST", "/api/cameras/test", {"url": self.cams.url("/cut-before.jpg")})
        self.assertEqual((status, r["ok"], r["message"]), (200, False, "file cannot be opened, read or created"))
        status, r = web.json("POST", "/api/cameras/test", {"url": self.cams.url("/cut-inside.jpg")})
        self.assertTrue(r["ok"])
        self.assertIn("picture incomplete", r["message"])

        # The metrics.
        text = self.metrics(web)
        self.assertEqual(metric(text, "vistaro_camera_up", before["id"]), "0")
        self.assertEqual(metric(text, "vistaro_camera_up", inside["id"]), "1")
        self.assertEqual(metric(text, "vistaro_camera_picture_incomplete", inside["id"]), "1")
        self.assertEqual(metric(text, "vistaro_camera_picture_incomplete", before["id"]), "0")

        # The screen: the undecodable camera is never in it, and no cell of
        # the grid is black.
        frame, state = self.steady_screen(v, web)
        frame = frame.convert("L")
        self.assertNotIn(before["id"], state["cameras"])
        self.assertIn(inside["id"], state["cameras"])
        w, h = frame.size
        for i in range(2):
            for j in range(2):
                cell = frame.crop((j * w // 2 + 20, i * h // 2 + 40, (j + 1) * w // 2 - 20, (i + 1) * h // 2 - 20))
                level = sum(cell.getdata()) / (cell.size[0] * cell.size[1])
                self.assertGreater(level, 40, "cell %d,%d is black" % (i, j))
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)


class StillCameras(TruthCase):
    def test_cameras_whose_pictures_do_not_change_keep_their_cells_beside_one_that_moves(self):
        still = [("Still %d" % n, self.cams.url("/still-%d.jpg" % n)) for n in (1, 2)]
        still.append(("Still 304", self.cams.url("/still-304-3.jpg")))
        write_catalogue(os.path.join(self.workdir, "image.dat"), [("Moving", self.cams.url("/moving.jpg"))] + still)
        v = self.start("-d1", "-g2", "--min-interval=1")
        web = self.paired(v)
        wait_for(lambda: all(self.cams.count(p) >= 5 for p in ("/moving.jpg", "/still-1.jpg", "/still-2.jpg",
                                                                 "/still-304-3.jpg")), 90,
                 what="every camera asked five times")
        ids = {name: c["id"] for name, c in self.cameras_by_name(web).items()}
        # Several compositions in a row: each shows all four cameras.
        seen = 0
        deadline = time.time() + 30
        while seen < 4 and time.time() < deadline:
            state = web.json("GET", "/api/state")[1]
            self.assertEqual(sorted(state["cameras"]), sorted(ids.values()), state)
            n = state["pictures_shown"]
            wait_for(lambda: web.json("GET", "/api/state")[1]["pictures_shown"] > n, 20, what="the next picture")
            seen += 1
        self.assertEqual(seen, 4)
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)


class RestoredPictures(TruthCase):
    def cell_colours(self, viewer, web):
        """The camera id and brightest channel of each cell on screen."""
        frame, state = self.steady_screen(viewer, web, cells=1)
        w, h = frame.size
        cells = []
        for k, camera_id in enumerate(state["cameras"][:4]):
            i, j = divmod(k, 2)
            r = frame.crop((j * w // 2 + 20, i * h // 2 + 40, (j + 1) * w // 2 - 20, (i + 1) * h // 2 - 20))
            means = [sum(band.getdata()) / (r.size[0] * r.size[1]) for band in r.split()]
            cells.append((camera_id, means.index(max(means))))
        return cells

    def test_a_picture_restored_after_the_catalogue_changed_keeps_its_own_caption(self):
        red, blue = self.cams.url("/colour-e02020.jpg"), self.cams.url("/colour-2020e0.jpg")
        green = self.cams.url("/colour-20e020.jpg")
        catalogue = os.path.join(self.workdir, "image.dat")
        write_catalogue(catalogue, [("Red Cam", red), ("Blue Cam", blue)])
        v = self.start("-d1", "-g2", "--min-interval=1")
        web = self.paired(v)
        wait_for(lambda: self.cams.count("/colour-e02020.jpg") >= 2 and self.cams.count("/colour-2020e0.jpg") >= 2,
                 60, what="both cameras shown")
        colour = {c["id"]: channel for c, channel in
                  ((self.cameras_by_name(web)["Red Cam"], 0), (self.cameras_by_name(web)["Blue Cam"], 2))}
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)

        # The catalogue replaced while the viewer was off: Blue Cam now has
        # the first place, and with it Red Cam's file number.
        write_catalogue(catalogue, [("Blue Cam", blue), ("Green Cam", green)])
        v = self.start("-d1", "-g2", "--min-interval=1")
        web = self.paired(v)
        colour[self.cameras_by_name(web)["Green Cam"]["id"]] = 1
        wait_for(lambda: self.cams.count("/colour-20e020.jpg") >= 3, 60, what="the new camera asked")
        # Every cell's picture is its caption's camera's, whichever camera
        # it is (a restored picture of a removed camera may still be shown).
        for _ in range(3):
            for camera_id, channel in self.cell_colours(v, web):
                self.assertIn(camera_id, colour)
                self.assertEqual(channel, colour[camera_id], "a cell holds another camera's picture")
            n = web.json("GET", "/api/state")[1]["pictures_shown"]
            wait_for(lambda: web.json("GET", "/api/state")[1]["pictures_shown"] > n, 20, what="the next picture")
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)


class HonestMetrics(TruthCase):
    def test_only_cameras_asked_and_active_report_up_or_down(self):
        inactive = [("Shelved Cam", self.cams.url("/nothing.jpg"))]
        write_catalogue(os.path.join(self.workdir, "image.dat"),
                        [("Good Cam", self.cams.url("/colour-e0c040.jpg")),
                         ("Down Cam", self.cams.url("/missing.jpg"))], inactive=inactive)
        v = self.start("-d1", "--min-interval=1")
        web = self.paired(v)
        wait_for(lambda: self.cams.count("/missing.jpg") >= 1, 60, what="the missing camera asked")
        time.sleep(1)
        cams = self.cameras_by_name(web)
        text = self.metrics(web)
        self.assertEqual(metric(text, "vistaro_camera_up", cams["Good Cam"]["id"]), "1")
        self.assertEqual(metric(text, "vistaro_camera_up", cams["Down Cam"]["id"]), "0")
        self.assertIsNone(metric(text, "vistaro_camera_up", cams["Shelved Cam"]["id"]), text)
        self.assertRegex(text, r'vistaro_camera_state\{id="%s",[^}]*state="inactive"\} 1' % cams["Shelved Cam"]["id"])
        self.assertRegex(text, r'vistaro_camera_state\{id="%s",[^}]*state="failing"\} 1' % cams["Down Cam"]["id"])
        # The README's alert rule, evaluated on this scrape, fires for the
        # camera that is down and no other.
        firing = re.findall(r'^vistaro_camera_up\{id="([^"]+)",[^}]*\} 0$', text, re.M)
        self.assertEqual(firing, [cams["Down Cam"]["id"]])
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
