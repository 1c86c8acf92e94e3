"""The health board (counts, a failing camera first with since-when, its last
message and its 24-hour strip), the settings with their ranges, and the
sessions: metrics tokens made and revoked, signing out here and everywhere."""
import re
import time
import unittest
import urllib.error
import urllib.request

from pagetest import PHONE, PageTestCase, set_size, wait_for


class BoardTest(PageTestCase):
    @classmethod
    def box_options(cls):
        return dict(cameras=[("Good one", cls.cams.url("/20b040.jpg")), ("Gone one", cls.cams.url("/gone.jpg")),
                             ("Flaky one", cls.cams.url("/e0c020.jpg"))],
                    viewer_args=("-u-", "-d1", "-g1", "--min-interval=1"))

    def setUp(self):
        super().setUp()
        self.client = self.box.client()
        self.pair()

    def health(self, name):
        for c in self.client.get("/api/cameras")["active"]:
            if c["name"] == name:
                return c["health"]
        return None

    def test_health_board_puts_the_failing_camera_first_with_its_strip(self):
        wait_for(lambda: (self.health("Gone one") or {}).get("state") == "failing", 90, step=0.5,
                 what="the 404 camera failing")
        wait_for(lambda: (self.health("Good one") or {}).get("state") in ("ok", "showing"), 90, step=0.5,
                 what="the good camera showing")
        wait_for(lambda: (self.health("Flaky one") or {}).get("state") in ("ok", "showing"), 90, step=0.5,
                 what="the flaky camera showing")
        self.view("health")
        self.wait_text("#n-failing", r"^1$")
        self.wait_text("#n-showing", r"^2$")
        first = self.find("#health-list .hrow")
        self.assertIn("Gone one", first.find_element("css selector", ".name").text)
        info = first.find_element("css selector", ".info").text
        # It never gave a picture: said so, not as an hour slot.
        self.assertIn("never gave a picture", info)
        self.assertNotRegex(info, r"\d\d:00–\d\d:00")
        self.assertRegex(info, r"next try \d\d:\d\d|trying again now")
        self.assertRegex(first.find_element("css selector", ".message").text,
                         r"Why: The camera answered 404: no picture at this address\.")
        cells = self.js("return [...arguments[0].querySelectorAll('.strip .cell')].map(c => c.className)", first)
        self.assertEqual(len(cells), 24)
        self.assertEqual(cells[-1], "cell bad", "this hour: every fetch failed")
        self.assertIn("all failed", self.js("return arguments[0].querySelector('.strip').getAttribute('aria-label')",
                                            first))
        good = self.js("return [...document.querySelectorAll('#health-list .hrow')]"
                       ".find(r => r.textContent.includes('Good one'))"
                       ".querySelector('.strip .cell:last-child').className")
        self.assertEqual(good, "cell good")
        # A camera that stops answering: the board follows by itself, and
        # says it has failed since its last picture.
        self.cams.failing.add("/e0c020.jpg")
        wait_for(lambda: (self.health("Flaky one") or {}).get("state") == "failing", 90, step=0.5,
                 what="the flaky camera failing")
        self.wait_text("#n-failing", r"^2$")
        self.wait_text("#n-showing", r"^1$")
        last = time.strftime("%H:%M", time.localtime(self.health("Flaky one")["last_success"]))
        flaky = wait_for(lambda: self.js("return [...document.querySelectorAll('#health-list .hrow')].slice(0, 2)"
                                         ".find(r => r.textContent.includes('Flaky one'))"), 20,
                         what="the flaky camera among the first two")
        self.assertIn("failing since " + last, flaky.find_element("css selector", ".info").text)
        for size in (PHONE, (1280, 800)):
            set_size(self.browser, size)
            width, client = self.no_horizontal_scroll()
            self.assertLessEqual(width, client)
            self.assertEqual(self.axe(), [])
            # The whole reason readable, the strip and its times inside the row.
            fit = self.js(
                "return [...document.querySelectorAll('#health-list .hrow')].map(r => {"
                "  const row = r.getBoundingClientRect(), m = r.querySelector('.message');"
                "  const strip = r.querySelector('.strip').getBoundingClientRect();"
                "  const axis = r.querySelector('.axis').getBoundingClientRect();"
                "  return [m.scrollWidth <= m.clientWidth, m.getBoundingClientRect().bottom <= row.bottom,"
                "          strip.right <= row.right, axis.bottom <= row.bottom,"
                "          r.querySelector('.axis').textContent]; })")
            for whole, inside, strip_fits, axis_fits, axis in fit:
                self.assertTrue(whole and inside, "the reason is cut off at %s" % (size,))
                self.assertTrue(strip_fits and axis_fits, "the strip overflows its row at %s" % (size,))
                self.assertRegex(axis, r"^\d\d:00\d\d:00\d\d:00\d\d:00now$")

    def test_ages_tick_a_lost_box_is_noticed_and_the_page_comes_back_by_itself(self):
        import os
        import signal
        wait_for(lambda: (self.health("Gone one") or {}).get("state") == "failing", 90, step=0.5,
                 what="the 404 camera failing")
        wait_for(lambda: (self.health("Good one") or {}).get("picture_age") is not None, 90, step=0.5,
                 what="a picture of the good camera")
        set_size(self.browser, PHONE)
        self.view("cameras")
        line = "return [...document.querySelectorAll('#cam-list .cam')].find(r => r.textContent.includes(arguments[0]))"
        wait_for(lambda: self.js(line, "Gone one"), 20, what="the failing camera's row")
        # A failing camera's thumbnail says why there is none.
        wait_for(lambda: self.js(line + "?.querySelector('.thumb-none:not([hidden])')?.textContent", "Gone one")
                 == "No picture: failing", 20, what="the placeholder")
        pid = self.box.viewer.proc.pid
        os.kill(pid, signal.SIGSTOP)
        try:
            said = self.js(line + ".querySelector('.line').textContent", "Good one")
            # The box is silent: the page says so within a few seconds...
            wait_for(lambda: self.visible("#offline"), 15, what="the lost box noticed")
            self.assertIn("does not answer", self.text("#offline"))
            # ...and the ages it shows go on meanwhile.
            self.assertNotEqual(self.js(line + ".querySelector('.line').textContent", "Good one"), said)
        finally:
            os.kill(pid, signal.SIGCONT)
        wait_for(lambda: not self.visible("#offline"), 20, what="the notice gone once the box answers")

    def set_field(self, name, value):
        field = self.find("#settings-form [name=%s]" % name)
        field.clear()
        field.send_keys(str(value))

    def set_duration(self, name, value, unit):
        self.set_field(name, value)
        self.js("const u = document.querySelector(arguments[0]); u.value = arguments[1];"
                "u.dispatchEvent(new Event('input', {bubbles: true}));", "#settings-form [name=%s_unit]" % name, unit)

    def test_settings_are_saved_within_their_ranges(self):
        self.view("settings")
        wait_for(lambda: self.find("#s-delay").get_attribute("value") != "", 20, what="the settings")
        before = self.client.get("/api/settings")
        # Durations in the units people use, with sensible ranges.
        self.assertEqual(self.find("#s-frozen-unit").get_attribute("value"), "3600", "2 hours, not 7200 seconds")
        self.assertEqual(self.find("#s-frozen").get_attribute("value"), "2")
        self.assertNotIn("315360000", self.text("#settings-form"))
        for name, bad, unit, says in (("delay", "-1", "1", r"a whole number of seconds, up to 24 hours"),
                                      ("min_interval", "abc", "60", r"a whole number of minutes"),
                                      ("frozen_after", "31", "86400", r"at most 30 days")):
            with self.subTest(name=name, value=bad):
                field = self.find("#settings-form [name=%s]" % name)
                was = (field.get_attribute("value"), self.find("#settings-form [name=%s_unit]" % name).get_attribute("value"))
                self.set_duration(name, bad, unit)
                self.find("#settings-form button[type=submit]").click()
                self.wait_text("#settings-msg", says)
                self.assertEqual(self.client.get("/api/settings"), before)
                self.set_duration(name, *was)
        self.set_duration("delay", 7, "1")
        self.set_duration("min_interval", 45, "1")
        self.set_duration("frozen_after", 2, "3600")
        advance = self.find("#s-advance")
        if advance.is_selected():
            advance.click()
        self.find("#s-grid").send_keys("2")
        restrict = self.find("#s-restrict")
        if not restrict.is_selected():
            restrict.click()
        daylight = self.find("#s-daylight")
        if not daylight.is_selected():
            daylight.click()
        for field, value in (("s-from", "08:00"), ("s-to", "17:30"), ("s-day-from", "06:30"), ("s-day-to", "20:00")):
            self.js("const f = document.getElementById(arguments[0]); f.value = arguments[1];"
                    "f.dispatchEvent(new Event('input', {bubbles: true}));", field, value)
        self.find("#settings-form button[type=submit]").click()
        self.wait_text("#settings-msg", r"Saved")
        now = self.client.get("/api/settings")
        self.assertEqual((now["delay"], now["min_interval"], now["frozen_after"], now["advance"], now["grid"]),
                         (7, 45, 7200, False, 2))
        self.assertEqual(now["hours"], {"restrict": True, "start": 800, "end": 1730})
        self.assertEqual((now["daylight"], now["daylight_hours"]), (True, "06:30-20:00"))
        # Shown back as saved, after a reload.
        self.browser.refresh()
        self.view("settings")
        wait_for(lambda: self.find("#s-from").get_attribute("value") == "08:00", 20, what="the start time")
        self.assertEqual(self.find("#s-to").get_attribute("value"), "17:30")
        self.assertTrue(self.find("#s-restrict").is_selected())
        self.assertTrue(self.find("#s-daylight").is_selected())
        self.assertEqual(self.find("#s-day-from").get_attribute("value"), "06:30")
        self.assertEqual(self.find("#s-delay").get_attribute("value"), "7")
        # At once on the TV too.
        wait_for(lambda: self.client.get("/api/state")["delay"] == 7, 20, what="the TV's delay")
        wait_for(lambda: self.client.get("/api/state")["grid"] == 2, 20, what="the TV's grid")
        for size in (PHONE, (1280, 800)):
            set_size(self.browser, size)
            width, client = self.no_horizontal_scroll()
            self.assertLessEqual(width, client)
            self.assertEqual(self.small_targets(), [])
            self.assertEqual(self.axe(), [])
            # Every time field wide enough for its whole time ("07:00", not "07:").
            narrow = self.js("return [...document.querySelectorAll('input[type=time]')]"
                             ".filter(i => i.getBoundingClientRect().width < 110).map(i => i.id)")
            self.assertEqual(narrow, [], "time fields cut at %s" % (size,))

    def scrape(self, token):
        req = urllib.request.Request(self.box.base + "/metrics", headers={"Authorization": "Bearer " + token})
        try:
            with urllib.request.urlopen(req, timeout=20) as r:
                return r.status, r.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, ""

    def test_tokens_are_shown_once_and_revoked(self):
        self.view("sessions")
        self.assertEqual(self.axe(), [])
        self.find("#make-token").click()
        wait_for(lambda: self.visible("#new-token"), 20, what="the new token")
        snippet = self.find("#token-snippet").get_attribute("value")
        token = re.search(r"credentials: (\S+)", snippet).group(1)
        self.assertIn("targets: ['127.0.0.1:%d']" % self.box.port, snippet)
        status, text = self.scrape(token)
        self.assertEqual(status, 200)
        self.assertIn("vistaro_camera_up", text)
        self.assertEqual(self.axe(), [])
        # Shown once: a reload shows the token's entry, never the token.
        self.browser.refresh()
        self.view("sessions")
        self.assertFalse(self.visible("#new-token"))
        self.assertNotIn(token, self.js("return document.documentElement.outerHTML"))
        revoke = wait_for(lambda: self.js("return document.querySelector('#token-list button')"), 20,
                          what="the token's Revoke button")
        revoke.click()
        wait_for(lambda: self.js("return document.getElementById('confirm').open"), 10, what="the confirm")
        self.find("#confirm-yes").click()
        self.wait_text("#token-msg", r"revoked")
        wait_for(lambda: self.scrape(token)[0] in (401, 403), 20, what="the token refused")

    def test_a_control_token_shows_a_camera_and_the_mqtt_field_says_its_state(self):
        self.view("sessions")
        self.find("#make-control-token").click()
        wait_for(lambda: self.visible("#new-token"), 20, what="the new control token")
        snippet = self.find("#token-snippet").get_attribute("value")
        token = re.search(r"Bearer (vst_\w+)", snippet).group(1)
        self.assertIn("rest_command:", snippet)
        self.assertIn(self.box.base + "/api/show", snippet)
        self.wait_text("#token-list", r"\(control\)")
        self.assertEqual(self.axe(), [])
        camera = self.client.get("/api/cameras")["active"][0]["id"]
        req = urllib.request.Request(self.box.base + "/api/show", method="POST",
                                     data=('{"camera":"%s","seconds":5}' % camera).encode(),
                                     headers={"Authorization": "Bearer " + token, "Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=20) as r:
            self.assertEqual(r.status, 200)
        self.assertEqual(self.scrape(token)[0], 403, "a control token reads no metrics")

        self.view("settings")
        field = self.find("#s-mqtt-url")
        self.assertEqual(field.get_attribute("value"), "")
        self.wait_text("#mqtt-status", r"^Off\.$")
        field.send_keys("http://broker.example")
        self.find("#settings-form button[type=submit]").click()
        self.wait_text("#settings-msg", r"mqtt://HOST:PORT")
        field.clear()
        # A broker on a port nobody listens on: saved, masked, and said to be down.
        field.send_keys("mqtt://tv:pa55@127.0.0.1:9")
        self.find("#settings-form button[type=submit]").click()
        self.wait_text("#settings-msg", r"Saved")
        self.assertEqual(self.client.get("/api/settings")["mqtt"]["url"], "mqtt://tv:***@127.0.0.1:9")
        self.wait_text("#mqtt-status", r"Connecting|Not connected")
        self.assertNotIn("pa55", self.js("return document.documentElement.outerHTML"))
        self.assertEqual(self.axe(), [])
        field = self.find("#s-mqtt-url")
        field.clear()
        self.find("#settings-form button[type=submit]").click()
        self.wait_text("#settings-msg", r"Saved")
        self.assertEqual(self.client.get("/api/settings")["mqtt"]["url"], "")

    def test_sign_out_here_and_everywhere(self):
        self.view("sessions")
        self.find("#sign-out").click()
        self.wait_text("#pair-msg", r"Signed out")
        self.assertEqual(self.client.call("GET", "/api/state")[0], 200, "signing out here ended another session")
        self.browser.refresh()
        self.wait_js("return !document.getElementById('view-pair').hidden", what="pairing after signing out")
        self.pair()
        # A metrics token, used once: the list says when it was made and used.
        status, made = self.client.call("POST", "/api/tokens", {})
        self.assertEqual(status, 201)
        self.assertEqual(self.scrape(made["token"])[0], 200)
        self.view("sessions")
        self.wait_text("#token-list", r"Token %s \(metrics\), made .*, last used " % made["id"])
        # Everywhere: the dialog offers to revoke the tokens too; left
        # unticked, they keep working (they are not sessions).
        self.find("#sign-out-all").click()
        wait_for(lambda: self.js("return document.getElementById('confirm').open"), 10, what="the confirm")
        self.assertTrue(self.visible("#confirm-extra"))
        self.find("#confirm-yes").click()
        self.wait_text("#pair-msg", r"Every device is signed out")
        self.assertEqual(self.client.call("GET", "/api/state")[0], 401)
        self.assertEqual(self.scrape(made["token"])[0], 200)
        # Ticked, they go with the sessions.
        self.pair()
        self.view("sessions")
        self.find("#sign-out-all").click()
        wait_for(lambda: self.js("return document.getElementById('confirm').open"), 10, what="the confirm")
        self.find("#confirm-tokens").click()
        self.find("#confirm-yes").click()
        self.wait_text("#pair-msg", r"Every device is signed out")
        self.assertEqual(self.scrape(made["token"])[0], 401)


if __name__ == "__main__":
    unittest.main()
