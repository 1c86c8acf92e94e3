"""The real viewer in a real X server (Xvfb), driven by real key presses
(xdotool) and checked on X screenshots, as a person at the TV would.

Every check on the screen waits for its condition with a generous time-out:
the suite runs in parallel and a loaded machine may take seconds to draw."""
import ctypes
import os
import shutil
import subprocess
import time
import unittest

from PIL import Image

from vistaro_e2e import ViewerTestCase, as_shown, mean_difference, mean_level, wait_for

ICON_X, ICON_Y = 1132, 601
PAUSE_ICON_BOX = (ICON_X + 25, ICON_Y + 15, ICON_X + 63, ICON_Y + 59)
STOP_ICON_BOX = (ICON_X + 18, ICON_Y + 15, ICON_X + 56, ICON_Y + 59)
MENU_BAND = (290, 530, 990, 665)
HELP_CENTRE = (540, 300, 740, 420)
PICTURE_AREA = (200, 40, 1080, 560)  # inside a 4:3 picture shown on 16:9
SCREEN_WAIT = 40

HAVE_X = all(shutil.which(p) for p in ("Xvfb", "xdotool", "import"))


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_close_request(display, window):
    """What a window manager sends when the window's close button is
    pressed: WM_PROTOCOLS / WM_DELETE_WINDOW."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(display.encode())
    if not d:
        raise AssertionError("cannot open display " + display)
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        if not x.XSendEvent(d, window, 0, 0, ctypes.byref(event)):
            raise AssertionError("XSendEvent failed")
        x.XFlush(d)
    finally:
        x.XCloseDisplay(d)


class XServer:
    def __init__(self):
        # The server picks a free display itself and writes its number to
        # the pipe: two tests starting at once never share one.
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x720x24",
                                      "-nolisten", "tcp"], pass_fds=(write_end,),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        self.display = ":" + number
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
class UnderX(ViewerTestCase):
    camsim_args = ("--no-faults", "--cameras", "8", "--width", "640", "--height", "480")

    def setUp(self):
        super().setUp()
        self.x = XServer()
        self.shots = 0

    def tearDown(self):
        super().tearDown()
        self.x.stop()

    def start_x(self, *args):
        v = self.start(*args, display=self.x.display, env={"VISTARO_WINDOW": "1280x720"})
        v.wait_log_count("Showing image...", 1, timeout=40)
        self.window = wait_for(lambda: self.x.xdotool("search", "--name", "Vistaro").split(), 20, what="window")[0]
        self.x.xdotool("windowfocus", "--sync", self.window)
        return v

    def shot(self):
        self.shots += 1
        return self.x.screenshot(os.path.join(self.workdir, "x-%02d.png" % self.shots))

    def press(self, *keys):
        self.x.xdotool("key", *keys)

    def prepared(self):
        return Image.open(os.path.join(self.workdir, "tmp-full.img")).convert("RGB")

    def difference(self, box, *more):
        """How far the X screen is, in box, from the prepared picture as it
        is shown; None while the picture file is being rewritten. With more
        boxes, a list for all of them, from one screenshot."""
        shot = self.shot()
        try:
            expected = as_shown(self.prepared())
        except OSError:  # being written
            return None
        if more:
            return [mean_difference(shot, expected, b) for b in (box,) + more]
        return mean_difference(shot, expected, box)

    def until_picture(self, box, what, limit=20):
        """Nothing over the picture in box."""
        wait_for(lambda: (lambda d: d is not None and d < limit)(self.difference(box)), SCREEN_WAIT, step=0.3,
                 what=what)

    def until_covered(self, box, what, limit=20):
        """Something drawn over the picture in box."""
        wait_for(lambda: (lambda d: d is not None and d > limit)(self.difference(box)), SCREEN_WAIT, step=0.3,
                 what=what)

    def test_a_person_with_the_remote(self):
        v = self.start_x("-d4", "-u-")
        self.until_picture(PICTURE_AREA, "the picture on the X screen", limit=14)

        # Space pauses: the pause icon shows and no new picture comes.
        self.press("space")
        v.wait_log_count("Play/Pause button pressed.  Toggling pause state.", 1, timeout=10)
        self.until_covered(PAUSE_ICON_BOX, "the pause icon")
        shown = v.count("Showing image...")
        time.sleep(5)
        self.assertEqual(v.count("Showing image..."), shown, "no new picture while paused")
        self.press("space")
        v.wait_log_count("Showing image...", shown + 1, timeout=15)

        # Right: ten cameras on, next picture within a second or so.
        shown = v.count("Showing image...")
        self.press("Right")
        v.wait_log_count("East button pressed.  Going forward ten cameras.", 1, timeout=10)
        v.wait_log_count("Showing image...", shown + 1, timeout=15)

        # M opens the menu near the bottom over a dark blue band.
        self.press("m")
        v.wait_log_count("Menu button pressed.  Showing menu.", 1, timeout=10)

        def blue_band():
            r, g, b = [sum(c) / len(c) for c in zip(*self.shot().crop(MENU_BAND).getdata())]
            return b > r + 15 and b > g + 15
        wait_for(blue_band, SCREEN_WAIT, step=0.3, what="the menu's blue band")
        # Down: the next option, "Simultaneous Cameras"; Right: "4"; Enter
        # applies it.
        self.press("Down", "Right", "Return")
        v.wait_log_count("Pasting image in mosaic", 1, timeout=30)

        def grid_prepared():
            try:
                picture = self.prepared()
            except OSError:  # being written
                return None
            return picture if picture.size == (1280, 720) else None
        grid = wait_for(grid_prepared, SCREEN_WAIT, step=0.3, what="the grid")
        # 4:3 tiles in 16:9 cells: black margin at the right of each cell.
        self.assertLess(mean_level(grid, (490, 10, 630, 350)), 12)
        self.until_picture(MENU_BAND, "the menu closed")

        # I prints the usage text and opens the help dialog; any key closes it.
        self.press("i")
        v.wait_log_count("Info button pressed.  Showing help.", 1, timeout=10)
        self.until_covered(HELP_CENTRE, "the help dialog")
        self.assertIn("Usage:", v.output())
        self.press("space")
        self.until_picture(HELP_CENTRE, "the help dialog closed")

        # The other buttons: F, R and Left step through the cameras; M twice
        # opens and closes the menu without applying; any other key opens
        # the help dialog.
        for key, line in (("f", "Fast Forward button pressed.  Advancing to next camera."),
                          ("r", "Rewind button pressed.  Going back one camera."),
                          ("Left", "West button pressed.  Going back ten cameras.")):
            self.press(key)
            v.wait_log_count(line, 1, timeout=10)
        self.press("m")
        v.wait_log_count("Menu button pressed.  Showing menu.", 2, timeout=10)
        self.press("Down", "m")  # closes, the shown choice not applied
        self.until_picture(MENU_BAND, "the menu closed without applying")
        self.press("z")
        wait_for(lambda: "Unhandled key pressed.  key code=" in v.log_text(), 10, what="unhandled key")
        self.until_covered(HELP_CENTRE, "the help dialog for an unmapped key")
        self.press("Return")
        self.until_picture(HELP_CENTRE, "the help dialog closed by Enter")

        # Escape: the stop icon shows over the picture while the program
        # shuts down, then it ends with status 0.
        self.press("Escape")
        stop_seen = False
        while v.proc.poll() is None and not stop_seen:
            d = self.difference(STOP_ICON_BOX, PICTURE_AREA)
            stop_seen = d is not None and d[0] > 20 and d[1] < 14
        self.assertTrue(stop_seen, "the stop icon was on the screen before the window went")
        self.assertEqual(v.wait_exit(30), 0)
        self.assertIn("Exit button pressed.  Vistaro is shutting down.", v.log_text())

    def check_close_request_ends_the_program(self, key, box, what):
        v = self.start_x("-d30", "-u-")
        self.until_picture(PICTURE_AREA, "the picture on the X screen", limit=14)
        if key:
            self.press(key)
            self.until_covered(box, what)
        send_close_request(self.x.display, int(self.window))
        self.assertEqual(v.wait_exit(30), 0, "one close request ends the program")

    def test_a_close_request_ends_the_program_with_the_menu_open(self):
        self.check_close_request_ends_the_program("m", MENU_BAND, "the menu")

    def test_a_close_request_ends_the_program_with_the_help_dialog_open(self):
        self.check_close_request_ends_the_program("i", HELP_CENTRE, "the help dialog")

    def test_held_keys_repeat_for_navigation_only(self):
        v = self.start_x("-d30", "-u-")
        # Held: an unmapped key opens the help dialog once, however long.
        self.x.xdotool("keydown", "z")
        time.sleep(2)
        self.x.xdotool("keyup", "z")
        self.until_covered(HELP_CENTRE, "the help dialog")
        time.sleep(0.5)
        self.assertEqual(v.count("Unhandled key pressed."), 1, "one press, however long held")
        self.press("Return")
        self.until_picture(HELP_CENTRE, "the help dialog closed")
        # Held: East goes on stepping, ten cameras at a time.
        self.x.xdotool("keydown", "Right")
        time.sleep(2)
        self.x.xdotool("keyup", "Right")
        wait_for(lambda: v.count("East button pressed.") > 1, 10, what="East repeating while held")
        v.key("exit")
        self.assertEqual(v.wait_exit(30), 0)


if __name__ == "__main__":
    unittest.main()
