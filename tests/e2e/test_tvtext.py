"""The TV's own screens read from across a room, in a real X server: the
status picture's text stands out at 7:1 or more, and the help dialog's key
list stays clear of the pairing card, even with the long address of a box
on IPv6 alone (the viewer in a network namespace of the test's own)."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from PIL import Image

from test_firstrun import can_make_namespaces
from test_xvfb import HAVE_X, XServer
from vistaro_e2e import VISTARO, Viewer, free_port, wait_for


def luminance(level):
    c = level / 255.0
    c = c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    return c


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)))
    return (lb + 0.05) / (la + 0.05)


@unittest.skipUnless(HAVE_X, "Xvfb, xdotool and ImageMagick are needed")
class TvText(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="vistaro-tvtext-")
        with open(os.path.join(self.workdir, "image.dat"), "w") as f:
            f.write("1.000000\n")
        self.x = XServer()
        self.viewer = None
        self.proc = None

    def tearDown(self):
        if self.viewer:
            self.viewer.close()
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(20)
        self.x.stop()
        if not os.environ.get("VISTARO_KEEP_E2E"):
            shutil.rmtree(self.workdir, ignore_errors=True)

    def test_the_status_pictures_text_stands_out_at_seven_to_one(self):
        self.viewer = Viewer(self.workdir, ["-u-", "-d1", "--web=127.0.0.1:%d" % free_port()], display=self.x.display,
                             env={"VISTARO_WINDOW": "1280x720"})
        self.viewer.wait_log_count("Showing status: ", 1, timeout=40)
        time.sleep(1.5)
        shot = self.x.screenshot(os.path.join(self.workdir, "status.png")).convert("L")
        # Each line of text on its band: the band's level and the text's.
        for top in (64, 448, 480):  # "No cameras yet", the address, the code
            band = shot.crop((200, top + 2, 1080, top + 30))
            levels = list(band.getdata())
            text = max(levels)
            ground = max(set(levels), key=levels.count)
            with self.subTest(line=top):
                self.assertGreater(text - ground, 40, "no text at %d" % top)
                self.assertGreaterEqual(contrast(text, ground), 7.0, "text %d on %d at %d" % (text, ground, top))

    @unittest.skipUnless(can_make_namespaces(), "needs root, unshare, ip and veth pairs")
    def test_the_key_list_stays_clear_of_the_pairing_card_with_a_long_address(self):
        setup = ("ip link set lo up && ip link add wlan0 type veth peer name wlan0peer"
                 " && ip link set wlan0 up && ip link set wlan0peer up"
                 " && ip -6 addr add fd00:1234:5678:9abc:def0:1234:5678:9abc/64 dev wlan0 nodad")
        env = dict(os.environ, VISTARO_SETTINGS_DB=os.path.join(self.workdir, "settings.db"), VISTARO_LOG="1",
                   VISTARO_UPDATE_HOST="127.0.0.1:9", VISTARO_SCREEN="1280x720", VISTARO_WINDOW="1280x720",
                   DISPLAY=self.x.display)
        env.pop("VISTARO_HEADLESS", None)
        env.pop("SDL_VIDEODRIVER", None)
        out = open(os.path.join(self.workdir, "vistaro.out"), "w+")
        self.proc = subprocess.Popen(["unshare", "--net", "sh", "-c", setup + ' && exec "$@"', "sh", VISTARO,
                                      "--web=8080", "-d1", "-u-"], cwd=self.workdir, env=env,
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)

        def said():
            out.flush()
            out.seek(0)
            return out.read()
        wait_for(lambda: "Web page at http://[fd00:1234:5678:9abc:def0:1234:5678:9abc]:8080/" in said()
                 or self.proc.poll() is not None, 30, what="the IPv6 address")
        self.assertIsNone(self.proc.poll(), said())
        def window_up():
            try:
                return self.x.xdotool("search", "--name", "Vistaro").split()
            except subprocess.CalledProcessError:
                return None  # not mapped yet
        window = wait_for(window_up, 60, what="window")[0]
        # Its first screen drawn before a key is pressed.
        wait_for(lambda: "Showing status: " in open(os.path.join(self.workdir, "vx.log"), errors="replace").read(), 60,
                 what="the status picture")
        time.sleep(1)
        self.x.xdotool("windowfocus", "--sync", window)
        self.x.xdotool("key", "i")
        time.sleep(2)
        shot = self.x.screenshot(os.path.join(self.workdir, "help.png"))
        w, h = shot.size
        px = shot.load()
        # The help box spans 210..1070; the card is pure white inside it.
        rows = range(260, 560)
        card_left = None
        for x in range(500, 1070):
            whites = sum(1 for y in rows if px[x, y] == (255, 255, 255))
            if whites > 100:
                card_left = x
                break
        self.assertIsNotNone(card_left, "no pairing card in the help dialog")
        text_right = max((x for x in range(220, card_left) for y in rows if sum(px[x, y]) < 200), default=0)
        self.assertGreaterEqual(card_left - text_right, 8,
                                "the key list runs into the pairing card (text to %d, card from %d)" % (text_right, card_left))
        self.x.xdotool("key", "Escape")


if __name__ == "__main__":
    unittest.main()
