"""Now showing: the TV's picture in the page, kept fresh by the event stream
(no polling), the remote's buttons changing the TV, the grid width and the
captions. Cameras are solid colours, so the TV's snapshot says which one is
on screen."""
import time
import unittest

from pagetest import COLOURS, PHONE, PageTestCase, set_size, wait_for

CAMS = COLOURS[:4]


class NowShowingTest(PageTestCase):
    @classmethod
    def box_options(cls):
        # A long hold: the TV changes only when a key asks.
        return dict(cameras=[("Cam %s" % c, cls.cams.url("/%s.jpg" % c)) for c in CAMS],
                    viewer_args=("-u-", "-d600", "-g1"))

    def setUp(self):
        super().setUp()
        self.client = self.box.client()
        self.client.call("POST", "/api/remote", {"key": "play"})
        self.client.call("PATCH", "/api/settings", {"grid": 1})
        self.pair()
        self.view("now")
        wait_for(lambda: self.tv_colour() in CAMS, 60, step=0.5, what="a camera on the TV")

    def page_colour(self):
        return self.nearest(self.page_picture_colour("#tv-picture"))

    def test_remote_buttons_change_the_tv_and_the_page_follows(self):
        for key in ("next", "previous", "forward10", "back10"):
            with self.subTest(key=key):
                shown = self.client.get("/api/state")["pictures_shown"]
                self.find("button[data-key=%s]" % key).click()
                # The key ends the hold of 600 s: a new picture reaches the
                # TV at once. (Which camera depends on what the other slot
                # had prepared, so its colour may be the one before.)
                wait_for(lambda: self.client.get("/api/state")["pictures_shown"] > shown, 30, step=0.2,
                         what="the TV to change after " + key)
                wait_for(self.tv_colour, 30, step=0.2, what="a camera on the TV after " + key)
                # The page's picture follows through the event stream.
                wait_for(lambda: self.page_colour() == self.tv_colour() is not None, 30,
                         what="the page's picture to show the TV's after " + key)
                self.assertEqual(self.find("#now-msg").text, "")

    def test_play_pause_and_no_polling_while_nothing_changes(self):
        pp = self.find("#play-pause")
        self.assertEqual(pp.text, "Pause")
        pp.click()
        wait_for(lambda: self.client.get("/api/state")["paused"] is True, 20, what="the TV paused")
        self.wait_text("#play-pause", r"^Play$")
        # Paused: no new pictures, so the page asks for nothing.
        count = ("return performance.getEntriesByType('resource')"
                 ".filter(e => /\\/api\\/(picture|state|cameras)/.test(e.name)).length")
        self.js("performance.setResourceTimingBufferSize(10000)")
        time.sleep(1)
        quiet = self.js(count)
        time.sleep(4)
        self.assertEqual(self.js(count), quiet, "the page polled while nothing changed")
        self.find("#play-pause").click()
        wait_for(lambda: self.client.get("/api/state")["paused"] is False, 20, what="the TV playing")
        self.wait_text("#play-pause", r"^Pause$")
        # A new picture (asked for with Next) reaches the page by its event.
        # (Its colour may be the one before: the camera asked for next can
        # be the one on screen, when the others wait out their interval.)
        seq = "return Number(document.getElementById('tv-picture').dataset.seq || 0)"
        shown = self.client.get("/api/state")["pictures_shown"]
        before = self.js(seq)
        self.find("button[data-key=next]").click()
        wait_for(lambda: self.client.get("/api/state")["pictures_shown"] > shown, 30, what="the next picture on the TV")
        wait_for(lambda: self.js(seq) > before, 30, what="the next picture in the page")
        self.assertGreater(self.js(count), quiet)

    def test_grid_width_and_captions(self):
        self.find("#now-form input[name=grid][value='2']").find_element("xpath", "..").click()
        wait_for(lambda: self.client.get("/api/state")["grid"] == 2, 20, what="grid width 2")

        def four_cameras():
            img = self.tv_snapshot()
            w, h = img.size
            quads = [(x + w // 8, y + h // 8, x + 3 * w // 8, y + 3 * h // 8) for x in (0, w // 2) for y in (0, h // 2)]
            from vistaro_e2e import mean_colour
            found = {self.nearest(mean_colour(img, q)) for q in quads}
            return found if len(found - {None}) >= 2 else None
        wait_for(four_cameras, 60, step=0.5, what="a grid of cameras on the TV")
        self.find("#now-form input[name=grid][value='1']").find_element("xpath", "..").click()
        wait_for(lambda: self.client.get("/api/state")["grid"] == 1, 20, what="grid width 1")

        names = self.client.get("/api/settings")["names"]
        self.find("#now-form input[name=names]").click()
        wait_for(lambda: self.client.get("/api/settings")["names"] == (not names), 20, what="the name captions")
        urls = self.client.get("/api/settings")["urls"]
        self.find("#now-form input[name=urls]").click()
        wait_for(lambda: self.client.get("/api/settings")["urls"] == (not urls), 20, what="the URL captions")

    def test_every_view_runs_without_script_errors_or_policy_refusals(self):
        self.browser.get_log("browser")  # what came before
        for view in ("now", "cameras", "health", "settings", "sessions", "now"):
            self.view(view)
            self.wait_js("return document.readyState === 'complete'")
        wait_for(lambda: self.page_colour() is not None, 30, what="the TV's picture in the page")
        bad = [e["message"] for e in self.browser.get_log("browser")
               if "Uncaught" in e["message"] or "Content Security Policy" in e["message"]
               or "Refused to" in e["message"]]
        self.assertEqual(bad, [])

    def test_fits_a_phone_and_passes_axe(self):
        for size in (PHONE, (1280, 800)):
            with self.subTest(size=size):
                set_size(self.browser, size)
                self.view("now")
                width, client = self.no_horizontal_scroll()
                self.assertLessEqual(width, client)
                self.assertEqual(self.small_targets(), [])
                self.assertEqual(self.axe(), [])


if __name__ == "__main__":
    unittest.main()
