"""The real viewer in a real X server (Xvfb), driven by real key presses
(xdotool) and checked on X screenshots, as a person at the TV would."""
import os
import shutil
import subprocess
import time
import unittest

from PIL import Image

from vistaro_e2e import ViewerTestCase, as_shown, mean_difference, mean_level, wait_for

ICON_X, ICON_Y = 1132, 601
PAUSE_ICON_BOX = (ICON_X + 25, ICON_Y + 15, ICON_X + 63, ICON_Y + 59)
MENU_BAND = (290, 530, 990, 665)
HELP_CENTRE = (540, 300, 740, 420)

HAVE_X = all(shutil.which(p) for p in ("Xvfb", "xdotool", "import"))


class XServer:
    def __init__(self):
        for n in range(90, 140):
            if not os.path.exists("/tmp/.X%d-lock" % n) and not os.path.exists("/tmp/.X11-unix/X%d" % n):
                self.display = ":%d" % n
                break
        self.proc = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1280x720x24", "-nolisten", "tcp"],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: subprocess.run(["xdotool", "getmouselocation"], env=self.env(),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0,
                 20, what="Xvfb")

    def env(self):
        e = dict(os.environ)
        e["DISPLAY"] = self.display
        return e

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env(), check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return Image.open(path).convert("RGB")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


@unittest.skipUnless(HAVE_X, "Xvfb, xdotool and ImageMagick are needed")
class RemoteControlUnderX(ViewerTestCase):
    camsim_args = ("--no-faults", "--cameras", "8", "--width", "640", "--height", "480")

    def setUp(self):
        super().setUp()
        self.x = XServer()
        self.shots = 0

    def tearDown(self):
        super().tearDown()
        self.x.stop()

    def shot(self):
        self.shots += 1
        return self.x.screenshot(os.path.join(self.workdir, "x-%02d.png" % self.shots))

    def press(self, key):
        self.x.xdotool("key", key)

    def prepared(self):
        return Image.open(os.path.join(self.workdir, "tmp-full.img")).convert("RGB")

    def test_a_person_with_the_remote(self):
        v = self.start("-d4", "-u-", display=self.x.display, env={"VISTARO_WINDOW": "1280x720"})
        v.wait_log_count("Showing image...", 1, timeout=40)
        window = wait_for(lambda: self.x.xdotool("search", "--name", "Vistaro").split(), 20, what="window")[0]
        self.x.xdotool("windowfocus", "--sync", window)

        # The picture is on the X screen, its aspect ratio kept.
        def full_screen():
            return mean_difference(self.shot(), as_shown(self.prepared()), (0, 0, 1000, 560)) < 14
        wait_for(full_screen, 20, step=0.5, what="the picture on the X screen")

        # Space pauses: the pause icon shows and no new picture comes.
        self.press("space")
        v.wait_log_count("Play/Pause button pressed.  Toggling pause state.", 1, timeout=5)
        time.sleep(0.5)
        paused = self.shot()
        self.assertGreater(mean_difference(paused, as_shown(self.prepared()), PAUSE_ICON_BOX), 20)
        shown = v.count("Showing image...")
        time.sleep(5)
        self.assertEqual(v.count("Showing image..."), shown, "no new picture while paused")
        self.press("space")
        v.wait_log_count("Showing image...", shown + 1, timeout=6)

        # Right: ten cameras on, next picture within a second or so.
        shown = v.count("Showing image...")
        self.press("Right")
        v.wait_log_count("East button pressed.  Going forward ten cameras.", 1, timeout=5)
        v.wait_log_count("Showing image...", shown + 1, timeout=8)

        # M opens the menu near the bottom over a dark blue band.
        self.press("m")
        v.wait_log_count("Menu button pressed.  Showing menu.", 1, timeout=5)
        time.sleep(0.7)
        menu = self.shot()
        band = menu.crop(MENU_BAND)
        r, g, b = [sum(c) / len(c) for c in zip(*band.getdata())]
        self.assertGreater(b, r + 15, "the band is blue")
        self.assertGreater(b, g + 15)
        # Up: "Simultaneous Cameras"; Right: "4"; Enter applies it.
        self.press("Up")
        self.press("Right")
        time.sleep(0.3)
        self.press("Return")
        v.wait_log_count("Pasting image in mosaic", 1, timeout=20)
        pastes = v.count("Pasting image in mosaic")
        v.wait_log_count("Showing image...", v.count("Showing image...") + 1, timeout=20)
        grid = self.prepared()
        self.assertEqual(grid.size, (1280, 720))
        # 4:3 tiles in 16:9 cells: black margin at the right of each cell.
        self.assertLess(mean_level(grid, (490, 10, 630, 350)), 12)
        self.assertGreaterEqual(pastes, 1)
        menu_gone = self.shot()
        self.assertLess(mean_difference(menu_gone, as_shown(grid), MENU_BAND), 20, "menu closed")

        # I prints the usage text and opens the help dialog; any key closes it.
        self.press("i")
        v.wait_log_count("Info button pressed.  Showing help.", 1, timeout=5)
        time.sleep(0.7)
        helpshot = self.shot()
        self.assertGreater(mean_difference(helpshot, as_shown(self.prepared()), HELP_CENTRE), 20)
        self.assertIn("Usage:", v.output())
        self.press("space")
        time.sleep(0.7)
        closed = self.shot()
        self.assertLess(mean_difference(closed, as_shown(self.prepared()), HELP_CENTRE), 20)

        # The other buttons: F, R and Left step through the cameras; M twice
        # opens and closes the menu without applying; any other key opens
        # the help dialog.
        for key, line in (("f", "Fast Forward button pressed.  Advancing to next camera."),
                          ("r", "Rewind button pressed.  Going back one camera."),
                          ("Left", "West button pressed.  Going back ten cameras.")):
            self.press(key)
            v.wait_log_count(line, 1, timeout=5)
        self.press("m")
        v.wait_log_count("Menu button pressed.  Showing menu.", 2, timeout=5)
        self.press("Down")
        self.press("m")  # closes, the shown choice not applied
        time.sleep(0.7)
        self.assertLess(mean_difference(self.shot(), as_shown(self.prepared()), MENU_BAND), 20)
        self.press("z")
        wait_for(lambda: "Unhandled key pressed.  key code=" in v.log_text(), 5, what="unhandled key")
        time.sleep(0.7)
        self.assertGreater(mean_difference(self.shot(), as_shown(self.prepared()), HELP_CENTRE), 20)
        self.press("Return")
        time.sleep(0.7)

        # Escape: stop icon, then the program ends with status 0.
        self.press("Escape")
        self.assertEqual(v.wait_exit(20), 0)
        self.assertIn("Exit button pressed.  Vistaro is shutting down.", v.log_text())


if __name__ == "__main__":
    unittest.main()
