"""Daylight rotation through the real program: a catalogue whose longitudes
are picked from the clock when the test runs, so that some cameras are at
their solar noon and some at their solar midnight (hours from either edge of
the day window). Only the cameras in their day are requested (counted on the
simulator) and shown, Next skips the others, and with every camera in its
night pictures still come, after a notice that says so."""
import os
import re
import sqlite3
import subprocess
import time
import unittest

from test_web import Web
from vistaro_e2e import VISTARO, ViewerTestCase, free_port, mean_level, wait_for

from PIL import Image


def longitude_at_solar_hour(hour):
    """The longitude where the mean solar time is now about hour:00."""
    offset = ((hour * 3600 - int(time.time()) % 86400) % 86400) / 240.0
    return offset - 360 if offset > 180 else offset


class Daylight(ViewerTestCase):
    camsim_args = ("--no-faults", "--cameras", "6", "--width", "320", "--height", "240", "--verbose")

    def catalogue(self, hours):
        """image.dat: one simulated camera per solar hour given, in order."""
        good = [c for c in self.sim.manifest() if c["role"] == "good"]
        self.assertGreaterEqual(len(good), len(hours))
        self.cameras = []
        with open(os.path.join(self.workdir, "image.dat"), "w") as f:
            f.write("1.000000\n")
            for i, hour in enumerate(hours):
                name = "%s Cam %d" % ("Noon" if hour == 12 else "Midnight", i)
                url = good[i]["url"]
                f.write("%s\n%s\nhttp://127.0.0.1:9/page.html\n%f\n" % (name, url, longitude_at_solar_hour(hour)))
                self.cameras.append(dict(name=name, path=re.sub(r"^http://[^/]+", "", url), day=hour == 12))

    def requested(self):
        """How often each camera was asked, as the simulator logged it."""
        with open(os.path.join(self.workdir, "camsim.out"), errors="replace") as f:
            paths = re.findall(r"^camsim: GET (\S+) ", f.read(), re.M)
        return {c["name"]: paths.count(c["path"]) for c in self.cameras}

    def shown(self):
        """The cameras of the saved list: those whose pictures were shown."""
        db = sqlite3.connect(os.path.join(self.workdir, "settings.db"))
        names = {value for name, value in db.execute("SELECT name, value FROM settings")
                 if name.startswith("Camera Files/CameraName")}
        db.close()
        return names

    def test_only_cameras_in_their_day_are_asked_and_shown_and_next_skips_the_others(self):
        self.catalogue([12, 0, 12, 0, 12, 0])
        day = {c["name"] for c in self.cameras if c["day"]}
        v = self.start("-u-", "-d30", "-t2", "--daylight")
        v.wait_log_count("Showing image...", 1, timeout=60)
        # Each key ends the picture on screen and asks for the next camera
        # at once; after a camera in its day comes one in its night, so each
        # press must step over it.
        for press in range(5):
            shown_before = v.count("Showing image...")
            v.key("ff")
            v.wait_log_count("Showing image...", shown_before + 1, timeout=30)
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)

        asked = self.requested()
        self.assertTrue(all(asked[name] > 0 for name in day), asked)
        self.assertEqual({name: n for name, n in asked.items() if name not in day and n}, {},
                         "a camera in its night is never requested")
        self.assertTrue(self.shown() and self.shown() <= day, self.shown())
        self.assertNotIn("Showing notice:", v.log_text())

        # The settings were stored: the report, by itself, says which wait.
        env = dict(os.environ, VISTARO_SETTINGS_DB=os.path.join(self.workdir, "settings.db"))
        out = subprocess.run([VISTARO, "--health"], cwd=self.workdir, env=env, capture_output=True, text=True,
                             timeout=20)
        self.assertEqual(out.returncode, 0, out.stderr)
        for c in self.cameras:
            line = next(l for l in out.stdout.splitlines() if l.startswith(c["name"]))
            self.assertEqual("night until 07:00" in line, not c["day"], line)
        self.assertIn("3 in their night.", out.stdout)
        # For one report the option can be switched off again.
        out = subprocess.run([VISTARO, "--health", "--daylight-"], cwd=self.workdir, env=env, capture_output=True,
                             text=True, timeout=20)
        self.assertNotIn("night until", out.stdout)

    def test_the_web_page_shows_night_cameras_with_the_hour_their_day_starts(self):
        self.catalogue([12, 0, 12, 0])
        port = free_port()
        v = self.start("-u-", "-d30", "--daylight", "--web=127.0.0.1:%d" % port)
        wait_for(lambda: "Web page at" in v.output(), 30, what="the web page")
        web = Web(port)
        self.assertEqual(web.pair(v.pairing_code()), 201)
        wait_for(lambda: web.json("GET", "/api/cameras")[1]["version"] != 0, 60, what="the catalogue loaded")
        cams = {c["name"]: c["health"] for c in web.json("GET", "/api/cameras")[1]["active"]}
        for c in self.cameras:
            health = cams[c["name"]]
            if c["day"]:
                self.assertNotEqual(health["state"], "night", c)
                self.assertIsNone(health["day_starts_text"])
            else:
                self.assertEqual((health["state"], health["day_starts_text"]), ("night", "07:00"), c)
                self.assertGreater(health["day_starts"], time.time())
        settings = web.json("GET", "/api/settings")[1]
        self.assertEqual((settings["daylight"], settings["daylight_hours"]), (True, "07:00-19:00"))
        # Switched off from the page: every camera may be shown at once.
        status, _ = web.json("PATCH", "/api/settings", {"daylight": False})
        self.assertEqual(status, 200)
        cams = web.json("GET", "/api/cameras")[1]["active"]
        self.assertFalse([c for c in cams if c["health"]["state"] == "night"])
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)

    def test_with_every_camera_in_its_night_pictures_still_come_after_a_notice(self):
        self.catalogue([0, 0, 0])
        v = self.start("-u-", "-d1", "-t2", "--min-interval=1", "--daylight")
        v.wait_log_count("Showing notice:", 1, timeout=60)
        frame = Image.open(v.snapshot())
        v.wait_log_count("Showing image...", 4, timeout=60)
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)
        self.assertIn("Showing notice: Night at every camera.", v.log_text())
        self.assertEqual(v.count("Showing notice:"), 1, "said once")
        self.assertTrue(all(n > 0 for n in self.requested().values()), self.requested())
        self.assertEqual(len(self.shown()), 3)
        # The notice: light text on the dark grey of the status picture.
        self.assertLess(mean_level(frame), 80)
        self.assertGreater(max(frame.convert("L").getdata()), 120)

    def test_a_bad_window_is_refused_before_anything_starts(self):
        out = subprocess.run([VISTARO, "--daylight-hours=7-19"], cwd=self.workdir, capture_output=True, text=True,
                             timeout=20, env=dict(os.environ, VISTARO_SETTINGS_DB=os.path.join(self.workdir, "s.db"),
                                                  VISTARO_HEADLESS="1"))
        self.assertEqual(out.returncode, 2)
        self.assertIn("vistaro: --daylight-hours=7-19: expected HH:MM-HH:MM", out.stderr)


if __name__ == "__main__":
    unittest.main()
