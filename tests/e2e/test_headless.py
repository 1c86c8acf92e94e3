"""The real viewer, headless, on simulated cameras: pictures, keys, grid,
faults and exit, checked on the presented frame and the files it writes."""
import os
import signal
import sqlite3
import time
import unittest

from PIL import Image

from vistaro_e2e import (ViewerTestCase, as_shown, letterbox, mean_colour, mean_difference, mean_level,
                         read_camera_list, wait_for)

# Icon corner on a 1280 x 720 screen, and the pause icon inside it.
ICON_X, ICON_Y = 1132, 601
PAUSE_ICON_BOX = (ICON_X + 25, ICON_Y + 15, ICON_X + 25 + 38, ICON_Y + 15 + 44)


class Slideshow(ViewerTestCase):
    camsim_args = ("--no-faults", "--cameras", "6", "--width", "640", "--height", "480")

    def test_pictures_follow_one_another_and_reach_the_screen(self):
        v = self.start("-d1", "-u-")
        v.wait_log_count("Showing image...", 3, timeout=40)
        frame = Image.open(v.snapshot())
        self.assertEqual(frame.size, (1280, 720))
        prepared = Image.open(os.path.join(self.workdir, "tmp-full.img"))
        self.assertEqual(prepared.size, (640, 480))
        # The scaler shows the prepared picture as large as fits, aspect kept.
        # A picture may have changed between the two reads, so compare with
        # a retry rather than once.
        def matches():
            f = Image.open(v.snapshot())
            try:
                p = as_shown(Image.open(os.path.join(self.workdir, "tmp-full.img")))
            except OSError:  # being written
                return False
            return mean_difference(f, p, (200, 40, 1080, 560)) < 12
        wait_for(matches, 20, step=0.3, what="presented frame showing tmp-full.img")
        for index in range(3):
            self.assertTrue(os.path.exists(os.path.join(self.workdir, "tmp.%04d.img" % index)))
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)
        self.assertIn("Vistaro main thread stopping", v.log_text())

    def test_next_camera_within_a_second_and_pause(self):
        v = self.start("-d30", "-u-")
        v.wait_log_count("Showing image...", 1, timeout=30)
        time.sleep(2)  # the next picture is prepared and waits its turn
        start = time.monotonic()
        v.key("ff")
        v.wait_log_count("Showing image...", 2, timeout=5)
        self.assertLess(time.monotonic() - start, 2.5)

        v.key("play")
        wait_for(lambda: v.count("Toggling pause state") >= 1, 5, what="pause")
        time.sleep(0.5)
        frame = Image.open(v.snapshot())
        prepared = as_shown(Image.open(os.path.join(self.workdir, "tmp-full.img")))
        self.assertGreater(mean_difference(frame, prepared, PAUSE_ICON_BOX), 20, "pause icon over the picture")
        shown = v.count("Showing image...")
        v.key("ff")  # cuts the hold, but the next picture waits for the pause
        time.sleep(3.5)
        self.assertEqual(v.count("Showing image..."), shown)
        v.key("play")
        v.wait_log_count("Showing image...", shown + 1, timeout=5)
        frame = Image.open(v.snapshot())
        prepared = as_shown(Image.open(os.path.join(self.workdir, "tmp-full.img")))
        self.assertLess(mean_difference(frame, prepared, PAUSE_ICON_BOX), 20, "pause icon gone")
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)


class Grids(ViewerTestCase):
    camsim_args = ("--no-faults", "--cameras", "20", "--width", "640", "--height", "480")

    def cells_ok(self, frame, g):
        # 4:3 pictures fitted into 16:9 cells keep their aspect ratio: the
        # picture fills the left of each cell, the right of it stays black.
        cw, ch = 1280 // g, 720 // g
        pw = ch * 4 // 3
        problems = []
        for i in range(g):
            for j in range(g):
                x, y = j * cw, i * ch
                picture = (x + 4, y + ch // 4, x + pw - 4, y + 3 * ch // 4)
                black = (x + pw + 6, y + 4, x + cw - 4, y + ch - 4)
                if mean_level(frame, picture) <= 25:
                    problems.append("cell %d,%d has no picture" % (i, j))
                if mean_level(frame, black) >= 12:
                    problems.append("cell %d,%d margin not black" % (i, j))
        return problems

    def check_grid(self, g):
        v = self.start("-g%d" % g, "-d2", "-t2", "-u-")
        # Once g * g downloads are in, every cell has a picture.
        v.wait_log_count("Pasting image in mosaic", g * g, timeout=90)
        v.wait_log_count("Showing image...", g * g + 1, timeout=90)
        problems = []

        def grid_on_screen():
            problems[:] = self.cells_ok(Image.open(v.snapshot()), g)
            return not problems
        try:
            wait_for(grid_on_screen, 20, step=0.5, what="a %d x %d grid on screen" % (g, g))
        except AssertionError:
            self.fail("; ".join(problems))
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)

    def test_two_by_two(self):
        self.check_grid(2)

    def test_four_by_four(self):
        self.check_grid(4)


class Stretch(ViewerTestCase):
    camsim_args = ("--no-faults", "--cameras", "3", "--width", "352", "--height", "288")

    def test_small_picture_is_stretched_and_smoothed(self):
        v = self.start("-s+", "-d1", "-u-")
        v.wait_log_count("Showing image...", 1, timeout=30)
        self.assertIn("Smoothing image complete", v.log_text())
        prepared = Image.open(os.path.join(self.workdir, "tmp-full.img"))
        # 352 x 288 into 1280 x 720 keeping the aspect ratio.
        self.assertEqual(prepared.size, (880, 720))
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)


class MenuChange(ViewerTestCase):
    camsim_args = ("--no-faults", "--cameras", "6", "--width", "640", "--height", "480")

    def test_a_new_layout_shows_at_once_and_is_held(self):
        v = self.start("-d120", "-u-")
        v.wait_log_count("Showing image...", 1, timeout=40)
        # Held for two minutes; more downloads are saved meanwhile.
        wait_for(lambda: sum(os.path.exists(os.path.join(self.workdir, "tmp.%04d.img" % i)) for i in range(6)) >= 2,
                 60, what="a second download")
        shown = v.count("Showing image...")
        # "Simultaneous Cameras" -> "4", applied.
        for key in ("menu", "up", "east", "select"):
            v.key(key)
        # A picture composed before the change may show first, but only
        # for a moment: the grid follows at once, not after the hold.
        def grid_on_screen():
            try:
                if Image.open(os.path.join(self.workdir, "tmp-full.img")).size != (1280, 720):
                    return False
            except OSError:
                return False
            return mean_level(Image.open(v.snapshot()), (0, 0, 400, 300)) > 25
        wait_for(grid_on_screen, 30, step=0.3, what="the grid at once")
        self.assertIn("Pasting image in mosaic", v.log_text())
        # Its hold starts afresh: no other picture for a while.
        time.sleep(1)
        shown = v.count("Showing image...")
        time.sleep(6)
        self.assertEqual(v.count("Showing image..."), shown, "the new layout is held")
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)


class Faults(ViewerTestCase):
    camsim_args = ("--cameras", "3", "--slow-seconds", "8")

    def test_stale_slow_broken_and_missing_cameras_are_never_shown(self):
        cams = read_camera_list(os.path.join(self.workdir, "image.dat"))
        roles = {row["url"]: row["role"] for row in self.sim.manifest()}
        v = self.start("-d0", "-t1", "-u-", env={"VISTARO_DOWNLOAD_TIMEOUT": "3"})
        # One pass over the whole catalogue, one camera at a time.
        v.wait_log_count("about to SaveImageURLToFile", len(cams) + 1, timeout=90)
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)

        # One slot: each download is shown (or not) before the next starts,
        # and the cameras come in list order.
        shown_roles, fetched_roles = [], []
        current = None
        for line in v.log_text().splitlines():
            if line.endswith(": about to SaveImageURLToFile"):
                # After the first pass the cameras waiting out a back-off
                # are passed over, so only the first pass maps to the list.
                current = roles[cams[len(fetched_roles)][1]] if len(fetched_roles) < len(cams) else None
                fetched_roles.append(current)
            elif line.endswith(": Showing image...") and current is not None:
                shown_roles.append(current)
        self.assertGreater(len(shown_roles), 0)
        for role in shown_roles:
            self.assertIn(role, ("good", "removable"))
        good_fetches = sum(1 for r in fetched_roles[:len(cams)] if r in ("good", "removable"))
        self.assertGreaterEqual(len(shown_roles), good_fetches, "every good camera of the first pass was shown")
        # The broken camera answers 200 with a JPEG cut before its picture:
        # bytes nothing can show are never kept as its picture.
        broken = [i for i, c in enumerate(cams) if roles[c[1]] == "broken"]
        self.assertFalse(os.path.exists(os.path.join(self.workdir, "tmp.%04d.img" % broken[0])))
        self.assertIn("file cannot be opened, read or created", v.log_text())
        for i, c in enumerate(cams):
            if roles[c[1]] in ("stale", "slow"):
                self.assertFalse(os.path.exists(os.path.join(self.workdir, "tmp.%04d.img" % i)))
        log = v.log_text()
        self.assertTrue("Camera Image is too old" in log, "stale cameras refused")
        self.assertTrue("has exceeded the timeout of 3 seconds" in log, "slow camera cut at the time-out")


class Signals(ViewerTestCase):
    camsim_args = ("--no-faults", "--cameras", "3", "--width", "640", "--height", "480")

    def test_terminate_signal_ends_the_program_at_once_with_the_settings_saved(self):
        # A service manager stops the viewer with SIGTERM: it must end
        # promptly, cleanly, and keep what the command line set.
        v = self.start("-d37", "-g2", "-u-")
        v.wait_log_count("Pasting image in mosaic", 1, timeout=30)
        v.proc.send_signal(signal.SIGTERM)
        self.assertEqual(v.wait_exit(5), 0)
        log = v.log_text()
        self.assertIn("Exiting on signal 15", log)
        self.assertIn("Saving settings before stopping", log)
        db = sqlite3.connect(os.path.join(self.workdir, "settings.db"))
        stored = dict(db.execute("SELECT name, value FROM settings WHERE name IN ('Update/Change Interval', 'Options/Camera Grid Width')"))
        db.close()
        self.assertEqual({k: int(v_) for k, v_ in stored.items()}, {"Update/Change Interval": 37, "Options/Camera Grid Width": 2})


class Restart(ViewerTestCase):
    camsim_args = ("--no-faults", "--cameras", "6", "--width", "640", "--height", "480")

    def test_settings_position_and_last_picture_survive_a_restart(self):
        v = self.start("-s+", "-d5", "-u-")
        v.wait_log_count("Showing image...", 2, timeout=40)
        # Through the menu: "Simultaneous Cameras" -> "4".
        for key in ("menu", "up", "east", "select"):
            v.key(key)
            time.sleep(0.3)
        v.wait_log_count("Pasting image in mosaic", 1, timeout=20)
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)

        db = sqlite3.connect(os.path.join(self.workdir, "settings.db"))
        stored = {name: value for section, name, value in db.execute("SELECT section, name, value FROM settings")}
        db.close()
        def value(key):
            for name, v_ in stored.items():
                if name.endswith(key):
                    return int(v_)
            self.fail("%s not stored: %s" % (key, sorted(stored)))
        self.assertEqual(value("Camera Grid Width"), 2, "menu choice stored")
        self.assertEqual(value("Stretch Image To Fill Desktop"), 1, "command-line override stored")
        self.assertEqual(value("Change Interval"), 5)
        self.assertGreater(value("Image Source Index"), 0, "position stored")

        # Second run with no camera server at all: the only picture it can
        # show is the last one, re-shown at start-up without the delay.
        self.sim.stop()
        offset = len(v.log_text())
        v2 = self.start(env={"VISTARO_UPDATE_HOST": "127.0.0.1:9"})
        started = time.monotonic()
        wait_for(lambda: "Showing image..." in v2.log_text()[offset:], 10, what="the last picture re-shown")
        self.assertLess(time.monotonic() - started, 5)
        self.assertIn("Pasting image in mosaic", v2.log_text()[offset:], "stored grid width in force")
        v2.key("exit")
        self.assertEqual(v2.proc.wait(20), 0)
        self.assertIn("restoring preference for camera", v2.output())
        v2.close()


class LogAndUpdate(ViewerTestCase):
    camsim_args = ("--no-faults", "--cameras", "4", "--verbose")

    def test_log_stays_empty_and_update_removes_cameras(self):
        before = read_camera_list(os.path.join(self.workdir, "image.dat"))
        inactive_before = read_camera_list(os.path.join(self.workdir, "inactive.dat"))
        removable = [r for r in self.sim.manifest() if r["role"] == "removable"]
        self.assertTrue(removable)
        v = self.start("-d1", env={"VISTARO_LOG": "0"})
        wait_for(lambda: os.path.exists(os.path.join(self.workdir, "tmp-full.img")), 40, what="a picture")
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)
        self.assertEqual(os.path.getsize(os.path.join(self.workdir, "vx.log")), 0)
        self.assertFalse(os.path.exists(os.path.join(self.workdir, "default.log")))

        after = read_camera_list(os.path.join(self.workdir, "image.dat"))
        urls = {c[1] for c in after}
        for r in removable:
            self.assertNotIn(r["url"], urls)
        self.assertEqual(len(after), len(before) - len([r for r in removable if r["url"] in {c[1] for c in before}]))
        longitudes = [c[3] for c in after]
        self.assertEqual(longitudes, sorted(longitudes), "written sorted by longitude")
        self.assertEqual(len(read_camera_list(os.path.join(self.workdir, "inactive.dat"))), len(inactive_before))
        # Only the remaining cameras were fetched.
        with open(self.sim.log.name) as f:
            requests = f.read()
        self.assertIn("GET /Vistaro/sw/removelist.dat", requests)
        for r in removable:
            self.assertNotIn("GET /cam/%d." % r["id"], requests)
        self.assertIn("GET /cam/", requests)


class StartupPicture(ViewerTestCase):
    """The previous run's picture, re-shown at start-up, with no camera
    reachable: the only thing on screen is a picture the test made."""
    camsim_args = ("--no-faults", "--cameras", "2")

    def show(self, picture, *args, screen="1280x720"):
        picture.save(os.path.join(self.workdir, "tmp-full.img"), "JPEG", quality=100, subsampling=0)
        self.sim.stop()
        v = self.start("-d30", "-u-", *args, env={"VISTARO_UPDATE_HOST": "127.0.0.1:9"}, screen=screen)
        decoded = Image.open(os.path.join(self.workdir, "tmp-full.img")).convert("RGB")
        frame = wait_for(lambda: (lambda f: f if mean_level(f) > 8 else None)(Image.open(v.snapshot()).convert("RGB")),
                         20, step=0.3, what="the picture on screen")
        return v, decoded, frame

    def test_colours_reach_the_screen_as_decoded(self):
        # Full-range levels: shadows below 16 and highlights above 235 stay
        # apart from black and white, and colours are not over-saturated.
        bands = [(8, 8, 8), (128, 128, 128), (245, 245, 245), (220, 30, 30), (30, 30, 220)]
        picture = Image.new("RGB", (1280, 720))
        for i, colour in enumerate(bands):
            picture.paste(colour, (0, i * 144, 1280, (i + 1) * 144))
        v, decoded, frame = self.show(picture)
        for i in range(len(bands)):
            box = (100, i * 144 + 30, 1180, i * 144 + 114)
            want, got = mean_colour(decoded, box), mean_colour(frame, box)
            for c in range(3):
                self.assertLessEqual(abs(want[c] - got[c]), 4, "band %d: decoded %s, on screen %s" % (i, want, got))
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)

    def test_one_status_icon_at_a_time(self):
        # No camera answers: a wait for the next or previous picture lasts.
        v, decoded, frame = self.show(Image.new("RGB", (1280, 720), (90, 120, 150)))
        group = (ICON_X, ICON_Y, ICON_X + 124, ICON_Y + 106)

        def after(key):
            v.key(key)  # the snapshot is taken after the key is handled
            return Image.open(v.snapshot()).convert("RGB").crop(group)
        nothing = Image.open(v.snapshot()).convert("RGB").crop(group)
        pause_only = after("play")
        self.assertLess(mean_difference(after("play"), nothing), 1, "pause icon gone")
        next_only = after("ff")
        back = after("rew")
        self.assertGreater(mean_difference(back, next_only), 5)
        self.assertLess(mean_difference(after("ff"), next_only), 1, "the back icon gave way to the next icon")
        self.assertLess(mean_difference(after("play"), pause_only), 1, "only the pause icon while paused")
        self.assertLess(mean_difference(after("play"), next_only), 1, "the wait shows again after the pause")
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)

    def check_aspect(self, keep, *args):
        picture = Image.new("RGB", (352, 288), (200, 160, 40))
        v, decoded, frame = self.show(picture, *args)
        x, y, w, h = letterbox((352, 288), (1280, 720))
        self.assertEqual((x, w), (200, 880))
        left, right, middle = (0, 0, x - 8, 720), (x + w + 8, 0, 1280, 720), (x + 8, 8, x + w - 8, 712)
        self.assertLess(mean_difference(frame, as_shown(decoded, keep_aspect=keep), (0, 0, 1280, 720)), 6)
        if keep:
            self.assertLess(mean_level(frame, left), 3, "black bar at the left")
            self.assertLess(mean_level(frame, right), 3, "black bar at the right")
        else:
            self.assertGreater(mean_level(frame, left), 100, "picture reaches the left edge")
            self.assertGreater(mean_level(frame, right), 100, "picture reaches the right edge")
        self.assertGreater(mean_level(frame, middle), 100)
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)

    def test_keep_aspect_shows_the_picture_between_black_bars(self):
        self.check_aspect(True)

    def test_without_keep_aspect_the_picture_fills_the_screen(self):
        self.check_aspect(False, "-a-")

def luminance(c):
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]


def contrast_ratio(a, b):
    """WCAG contrast ratio of two sRGB colours."""
    def lum(c):
        lin = [v / 12.92 if v <= 10.31475 else ((v / 255 + 0.055) / 1.055) ** 2.4 for v in c[:3]]
        lin = [v / 255 if v2 <= 10.31475 else v for v, v2 in zip(lin, c[:3])]
        return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]
    la, lb = sorted((lum(a), lum(b)))
    return (lb + 0.05) / (la + 0.05)


def runs(flags):
    """(start, end) of each run of true values."""
    out, start = [], None
    for i, f in enumerate(list(flags) + [False]):
        if f and start is None:
            start = i
        elif not f and start is not None:
            out.append((start, i - 1))
            start = None
    return out


class MenuAndDialogs(ViewerTestCase):
    """The options menu and the help dialog on every screen size from
    720 x 480 up, over a plain picture (no camera answers)."""
    camsim_args = ("--no-faults", "--cameras", "2")
    SCREENS = ("720x480", "1280x720", "1920x1080")
    BACKGROUND = (90, 120, 150)

    def open_on(self, screen, *keys):
        if self.viewer is not None:  # one left by a failed case
            self.viewer.close()
        w, h = map(int, screen.split("x"))
        Image.new("RGB", (w, h), self.BACKGROUND).save(os.path.join(self.workdir, "tmp-full.img"), "JPEG", quality=95)
        self.sim.stop()
        v = self.start("-d30", "-u-", env={"VISTARO_UPDATE_HOST": "127.0.0.1:9"}, screen=screen)
        wait_for(lambda: mean_level(Image.open(v.snapshot())) > 50, 20, step=0.3, what="the picture on screen")
        for key in keys:
            v.key(key)
        frame = Image.open(v.snapshot()).convert("RGB")
        self.assertEqual(frame.size, (w, h))
        return v, frame, w, h

    def close(self, v, *keys):
        for key in keys:
            v.key(key)
        v.key("exit")
        self.assertEqual(v.wait_exit(), 0)

    def test_every_option_name_fits_its_band(self):
        for screen in self.SCREENS:
            with self.subTest(screen=screen):
                # "down" from the first option: the last and longest name.
                v, frame, w, h = self.open_on(screen, "menu", "down")
                band_x, band_top = (w - 700) // 2, int(h * 0.75) - 10
                px = frame.load()
                yellow = [x for y in range(band_top, int(h * 0.85)) for x in range(w)
                          if px[x, y][0] > 180 and px[x, y][1] > 180 and px[x, y][2] < 100]
                self.assertGreater(len(yellow), 200, "the option's name is drawn")
                self.assertGreaterEqual(min(yellow), band_x + 2, "name inside the band on the left")
                self.assertLessEqual(max(yellow), band_x + 700 - 3, "name inside the band on the right")
                self.close(v, "menu")

    def help_dialog(self, screen):
        """Opens the help dialog and measures it on the frame: the box's
        panel, the text's lines, and the OK button's fill and text colour."""
        v, frame, w, h = self.open_on(screen, "info")
        px = frame.load()
        light = lambda x, y: min(px[x, y]) > 225
        m = {"w": w, "h": h}
        # The box: its light panel, in the middle row and in a column.
        span = [x for x in range(w) if light(x, h // 2)]
        self.assertTrue(span, "the dialog is on screen")
        left, right = min(span), max(span)
        column = [y for y in range(h) if light(left + 40, y)]
        top, bottom = min(column), max(column)
        m["box"] = (left, top, right, bottom)

        # Lines of black text in the text column (the logo is to the right of
        # it); the last four are the key lines, whose descriptions start
        # after the widest gap.
        text_right = left + int((right - left) * 0.62)
        black = lambda x, y: luminance(px[x, y]) < 50
        lines = runs(any(black(x, y) for x in range(left, text_right)) for y in range(top, bottom))
        self.assertGreaterEqual(len(lines), 7, "the help text's lines: %s" % lines)
        m["second_column"] = []
        for y0, y1 in lines[-4:]:
            ink = [x for x in range(left, text_right) if any(black(x, y) for y in range(top + y0, top + y1 + 1))]
            m["second_column"].append(max((b - a, b) for a, b in zip(ink, ink[1:]))[1])

        # The focused OK button below the text: blue, white text.
        below = top + lines[-1][1] + 2
        blue = [(x, y) for y in range(below, bottom) for x in range(left, right) if px[x, y][2] > px[x, y][0] + 60]
        self.assertGreater(len(blue), 500, "the OK button")
        xs, ys = [p[0] for p in blue], [p[1] for p in blue]
        m["fill"] = sorted(px[p] for p in blue)[len(blue) // 2]
        cx, cy = (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2
        m["text"] = max((px[x, y] for x in range(cx - 25, cx + 25) for y in range(cy - 10, cy + 10)), key=luminance)
        self.close(v, "select")
        return m

    def test_help_dialog_fits_every_screen(self):
        for screen in self.SCREENS:
            with self.subTest(screen=screen):
                m = self.help_dialog(screen)
                left, top, right, bottom = m["box"]
                self.assertGreaterEqual(left, 4, "the box clear of the left edge")
                self.assertLessEqual(right, m["w"] - 5, "the box clear of the right edge")
                self.assertGreaterEqual(top, 2)
                self.assertLessEqual(bottom, m["h"] - 3)

    def test_help_text_descriptions_start_at_one_x(self):
        m = self.help_dialog("1280x720")
        self.assertLessEqual(max(m["second_column"]) - min(m["second_column"]), 1, m["second_column"])

    def test_focused_button_text_has_aa_contrast(self):
        m = self.help_dialog("1280x720")
        self.assertGreater(luminance(m["text"]), 200, "the OK text is drawn")
        self.assertGreaterEqual(contrast_ratio(m["text"], m["fill"]), 4.5, "OK %s on %s" % (m["text"], m["fill"]))

if __name__ == "__main__":
    unittest.main()
