"""Show a camera now through the real program's API: the camera takes the
screen at once, the screen goes back to the same grid, rotation place and
pause after the seconds; a new show replaces one, DELETE and any key end it;
control and metrics tokens are each refused where the other is allowed."""
import json
import os
import time
import unittest

from PIL import Image

import test_web as tw
from test_headless import PAUSE_ICON_BOX
from test_xvfb import MENU_BAND
from vistaro_e2e import as_shown, mean_difference, wait_for


class ShowCase(tw.WebCase):
    def state(self, web):
        return web.json("GET", "/api/state")[1]

    def camera_ids(self, web):
        listed = web.json("GET", "/api/cameras")[1]
        return [c["id"] for c in listed["active"]], listed

    def wait_grid_of(self, web, n):
        return wait_for(lambda: (lambda s: s if len(s["cameras"]) == n else None)(self.state(web)), 60,
                        what="a grid of %d on screen" % n)


class ShowByApi(ShowCase):
    def test_show_takes_the_screen_and_gives_back_the_same_grid_and_pause(self):
        self.start_web("-g2")
        web = self.paired()
        ids, _ = self.camera_ids(web)
        before = self.wait_grid_of(web, 4)
        self.assertEqual(web.json("POST", "/api/remote", {"key": "pause"})[0], 200)
        wait_for(lambda: self.state(web)["paused"], 10, what="paused")
        before = self.state(web)
        shown = [i for i in ids if i not in before["cameras"]] or ids
        target = shown[0]

        asked = time.monotonic()
        status, reply = web.json("POST", "/api/show", {"camera": target, "seconds": 5})
        self.assertEqual(status, 200, reply)
        on = wait_for(lambda: (lambda s: s if s["cameras"] == [target] else None)(self.state(web)), 5,
                      step=0.05, what="the shown camera on screen")
        self.assertLess(time.monotonic() - asked, 1.5, "the camera's picture within a second")
        self.assertEqual(on["show"]["camera"], target)
        self.assertGreaterEqual(on["show"]["until"], int(time.time()) + 2)
        self.assertTrue(on["paused"], "a show leaves the pause as it was")

        back = wait_for(lambda: (lambda s: s if s["show"] is None else None)(self.state(web)), 15,
                        what="the show's end")
        self.assertEqual(back["cameras"], before["cameras"], "the same grid comes back")
        self.assertTrue(back["paused"])
        self.assertEqual(back["grid"], 2)
        # Paused, the grid stays as it was.
        time.sleep(3)
        self.assertEqual(self.state(web)["cameras"], before["cameras"])

    def test_replace_end_keys_and_bad_requests(self):
        self.start_web("-g1", "-d3")
        web = self.paired()
        ids, _ = self.camera_ids(web)
        self.wait_grid_of(web, 1)
        for body, status in [({"camera": ids[0], "seconds": 4}, 400), ({"camera": ids[0], "seconds": 3601}, 400),
                             ({"camera": ids[0], "seconds": "60"}, 400), ({"seconds": 60}, 400),
                             ({"camera": ids[0], "volume": 3}, 400), ({"camera": "0123456789abcdef"}, 404),
                             ("{\"camera\":", 400)]:
            self.assertEqual(web.json("POST", "/api/show", body, headers={"Content-Type": "application/json"})[0],
                             status, body)
        self.assertIsNone(self.state(web)["show"])

        self.assertEqual(web.json("POST", "/api/show", {"camera": ids[0]})[0], 200)
        first = wait_for(lambda: (lambda s: s if s["show"] else None)(self.state(web)), 5, what="a show")
        self.assertEqual(first["show"]["camera"], ids[0])
        self.assertGreaterEqual(first["show"]["until"] - int(time.time()), 55, "60 s unless told")
        # A new show replaces the one on screen.
        self.assertEqual(web.json("POST", "/api/show", {"camera": ids[1], "seconds": 600})[0], 200)
        # (The rotation's picture may be of that camera too: the show and the
        # screen are waited for together.)
        wait_for(lambda: (lambda s: s["show"] and s["show"]["camera"] == ids[1] and s["cameras"] == [ids[1]])(
            self.state(web)), 5, what="the second camera shown")
        # DELETE ends it at once.
        self.assertEqual(web.json("DELETE", "/api/show")[1], {"ended": True})
        wait_for(lambda: self.state(web)["show"] is None, 3, what="the end of the show")
        self.assertEqual(web.json("DELETE", "/api/show")[1], {"ended": False})
        # Any key of the remote ends one too, and does nothing else.
        self.assertEqual(web.json("POST", "/api/show", {"camera": ids[2], "seconds": 600})[0], 200)
        wait_for(lambda: self.state(web)["show"] is not None, 3, what="a show")
        paused = self.state(web)["paused"]
        self.viewer.key("play")
        wait_for(lambda: self.state(web)["show"] is None, 5, what="a key ending the show")
        self.assertEqual(self.state(web)["paused"], paused, "the key only ended the show")
        # And the rotation goes on.
        self.assert_still_showing(web)

    def pause_icon_shown(self):
        """Whether the pause icon is over the picture on screen; None while
        the picture file is being rewritten."""
        frame = Image.open(self.viewer.snapshot())
        try:
            shown = as_shown(Image.open(os.path.join(self.workdir, "tmp-full.img")))
        except OSError:
            return None
        return mean_difference(frame, shown, PAUSE_ICON_BOX) > 20

    def test_the_pause_icon_waits_out_a_show_and_a_key_ends_one_over_the_menu(self):
        self.start_web("-g1", "-d3")
        web = self.paired()
        ids, _ = self.camera_ids(web)
        self.wait_grid_of(web, 1)
        self.assertEqual(web.json("POST", "/api/remote", {"key": "pause"})[0], 200)
        wait_for(lambda: self.pause_icon_shown() is True, 10, step=0.3, what="the pause icon")
        time.sleep(3.5)  # the hold over, the next picture waits for the pause's end

        # The show is not the paused rotation: no pause icon over it, and
        # the icon is back with the rotation's picture.
        self.assertEqual(web.json("POST", "/api/show", {"camera": ids[1], "seconds": 5})[0], 200)
        wait_for(lambda: self.state(web)["cameras"] == [ids[1]], 5, what="the show on screen")
        wait_for(lambda: self.pause_icon_shown() is False, 5, step=0.3, what="no pause icon over the show")
        # The rotation's next picture, waiting for the pause's end, gives its
        # turn to the show's pictures instead of being held beside them.
        self.viewer.wait_log_count("The picture gives way to the show", 1, timeout=5)
        wait_for(lambda: self.state(web)["show"] is None, 15, what="the show's end")
        wait_for(lambda: self.pause_icon_shown() is True, 5, step=0.3, what="the pause icon back")

        # With the menu open the first key ends the show, does nothing else
        # (the menu would have ended the pause) and leaves the menu open.
        self.viewer.key("menu")
        self.viewer.wait_log_count("Menu button pressed.  Showing menu.", 1, timeout=10)
        self.assertEqual(web.json("POST", "/api/show", {"camera": ids[2], "seconds": 600})[0], 200)
        wait_for(lambda: self.state(web)["cameras"] == [ids[2]], 5, what="a show over the menu")
        self.viewer.key("play")
        wait_for(lambda: self.state(web)["show"] is None, 5, what="the key ending the show over the menu")
        self.assertEqual(self.viewer.count("ended the show"), 1)
        self.assertTrue(self.state(web)["paused"], "the key only ended the show")
        band = Image.open(self.viewer.snapshot()).convert("RGB").crop(MENU_BAND)
        r, g, b = [sum(c) / len(c) for c in zip(*band.getdata())]
        self.assertGreater(b, max(r, g) + 15, "the menu is still open")
        # The next key is the menu's again: it closes and the pause ends.
        self.viewer.key("menu")
        wait_for(lambda: not self.state(web)["paused"], 5, what="the menu's key after the show")

    def test_an_inactive_camera_can_be_shown_and_the_event_stream_says_so(self):
        self.start_web("-g1")
        web = self.paired()
        ids, listed = self.camera_ids(web)
        status, moved = web.json("PATCH", "/api/cameras/" + ids[0], {"list": "inactive"},
                                 headers={"If-Match": str(listed["version"])})
        self.assertEqual(status, 200, moved)
        import http.client
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        conn.request("GET", "/api/events", headers={"Host": "127.0.0.1:%d" % self.port, "Cookie": web.cookie})
        stream = conn.getresponse()
        self.assertEqual(web.json("POST", "/api/show", {"camera": ids[0], "seconds": 5})[0], 200)
        seen = b""
        deadline = time.monotonic() + 15
        while b"event: show\ndata: null" not in seen and time.monotonic() < deadline:
            seen += stream.fp.read1(4096)
        conn.close()
        self.assertIn(b"event: show\ndata: {\"camera\":\"%s\"" % ids[0].encode(), seen)
        self.assertIn(b"event: show\ndata: null", seen)


class ControlTokens(ShowCase):
    def test_control_and_metrics_tokens_each_refused_where_the_other_is_allowed(self):
        self.start_web("-g1")
        web = self.paired()
        ids, _ = self.camera_ids(web)
        status, control = web.json("POST", "/api/tokens", {"scope": "control"})
        self.assertEqual((status, control["scope"]), (201, "control"))
        status, metrics = web.json("POST", "/api/tokens")
        self.assertEqual((status, metrics["scope"]), (201, "metrics"))
        self.assertEqual(web.json("POST", "/api/tokens", {"scope": "admin"})[0], 400)
        listed = {t["id"]: t["scope"] for t in web.json("GET", "/api/tokens")[1]["tokens"]}
        self.assertEqual(listed, {control["id"]: "control", metrics["id"]: "metrics"})

        anon = tw.Web(self.port)
        c = {"Authorization": "Bearer " + control["token"]}
        m = {"Authorization": "Bearer " + metrics["token"]}
        show = {"camera": ids[1], "seconds": 5}
        cases = [
            ("control shows", "POST", "/api/show", show, c, 200),
            ("control ends", "DELETE", "/api/show", None, c, 200),
            ("control presses", "POST", "/api/remote", {"key": "next"}, c, 200),
            ("control reads the state", "GET", "/api/state", None, c, 200),
            ("control, no metrics", "GET", "/metrics", None, c, 403),
            ("control, no cameras", "GET", "/api/cameras", None, c, 403),
            ("control, no settings", "PATCH", "/api/settings", {"grid": 2}, c, 403),
            ("control, no tokens", "POST", "/api/tokens", {"scope": "control"}, c, 403),
            ("control, no picture", "GET", "/api/picture", None, c, 403),
            ("metrics reads metrics", "GET", "/metrics", None, m, 200),
            ("metrics, no show", "POST", "/api/show", show, m, 403),
            ("metrics, no remote", "POST", "/api/remote", {"key": "next"}, m, 403),
            ("metrics, no state", "GET", "/api/state", None, m, 403),
            ("unknown token", "POST", "/api/show", show, {"Authorization": "Bearer vst_" + "0" * 64}, 401),
            ("no token, no session", "POST", "/api/show", show, {}, 401),
        ]
        for name, method, path, body, headers, expected in cases:
            status, _, data = anon.request(method, path, body, headers)
            self.assertEqual(status, expected, "%s: %s" % (name, data[:200]))
        # A revoked control token is refused.
        self.assertEqual(web.json("DELETE", "/api/tokens/" + control["id"])[0], 200)
        self.assertEqual(anon.request("GET", "/api/state", headers=c)[0], 401)


if __name__ == "__main__":
    unittest.main()
