"""Pairing through the page: the code typed, the QR code's #pair= address,
a wrong code, a locked-out address; the session and its CSRF token surviving
a reload."""
import re
import unittest

from pagetest import PHONE, ApiClient, Box, PageTestCase, set_size, wait_for


class PairingTest(PageTestCase):
    box_args = dict(cameras=[])

    def fresh_page(self):
        self.open_page()
        self.browser.delete_all_cookies()
        self.js("sessionStorage.clear();")
        self.open_page()
        self.wait_js("return !document.getElementById('view-pair').hidden", what="the pairing view")

    def assert_can_change_things(self):
        """The session's CSRF token is there: a change from the page goes through."""
        client = self.box.client()
        before = client.get("/api/settings")["names"]
        self.view("now")
        box = self.find("#now-form input[name=names]")
        wait_for(lambda: box.is_selected() == before, 20, what="the caption box to show the setting")
        box.click()
        wait_for(lambda: client.get("/api/settings")["names"] == (not before), 20, what="the caption change")

    def test_typed_code_pairs_and_survives_a_reload(self):
        self.fresh_page()
        self.assertEqual(self.axe(), [])
        code = self.box.code()
        field = self.find("#pair-code")
        field.send_keys(code[:4] + "-" + code[4:])
        self.find("#pair-submit").click()
        self.wait_js("return !document.getElementById('view-now').hidden", what="now showing")
        self.assertFalse(self.js("return document.getElementById('nav').hidden"))
        self.assert_can_change_things()
        # The cookie keeps the session; the token comes back with the tab.
        self.browser.refresh()
        self.wait_js("return !document.getElementById('view-now').hidden", what="now showing after a reload")
        self.assert_can_change_things()
        # A new tab has no token of its own: the session gives it again.
        self.js("sessionStorage.clear();")
        self.browser.refresh()
        self.wait_js("return !document.getElementById('view-now').hidden", what="now showing in a new tab")
        self.assert_can_change_things()

    def test_qr_code_address_pairs_without_typing(self):
        self.fresh_page()
        code = self.box.code()
        self.open_page("#pair=" + code)
        self.wait_js("return !document.getElementById('view-now').hidden", what="now showing")
        # The code does not stay in the address bar or the history.
        self.assertNotIn(code, self.browser.current_url)
        self.assertNotIn(code, self.js("return location.href + document.body.textContent"))
        self.assert_can_change_things()

    def test_a_closed_window_says_how_to_open_one(self):
        # The code paired once (a photo of the QR code, later): the window is
        # closed, and the page says to press Info on the remote.
        code = self.box.code()
        ApiClient(self.box.base).pair(code)
        self.fresh_page()
        self.open_page("#pair=" + code)
        said = self.wait_text("#pair-msg", r"Press Info on the TV's remote")
        self.assertIn("pairs once", said)
        self.assertTrue(self.js("return document.getElementById('nav').hidden"))

    def test_wrong_codes_say_so(self):
        code = self.box.code()
        wrong = str((int(code) + 1) % 10 ** 8).zfill(8)
        for typed, says in ((wrong, r"not the code the TV shows"),
                            ("1234", r"8 digits"),
                            ("", r"8 digits")):
            with self.subTest(typed=typed):
                self.fresh_page()
                self.find("#pair-code").send_keys(typed)
                self.find("#pair-submit").click()
                self.wait_text("#pair-msg", says)
                self.assertTrue(self.visible("#view-pair"))
                self.assertTrue(self.js("return document.getElementById('nav').hidden"))
        # A stale QR code (the TV made a new code) says so too.
        self.fresh_page()
        self.open_page("#pair=" + wrong)
        self.wait_text("#pair-msg", r"not the TV's code")

    def test_a_box_that_does_not_answer_says_so(self):
        box = Box(cameras=[])
        self.addCleanup(box.stop)
        self.browser.get(box.base + "/")
        self.wait_js("return !document.getElementById('view-pair').hidden", what="the pairing view")
        code = box.code()
        box.viewer.close()
        self.find("#pair-code").send_keys(code)
        self.find("#pair-submit").click()
        self.wait_text("#pair-msg", r"The box does not answer")
        self.assertTrue(self.js("return document.getElementById('nav').hidden"))

    def test_locked_out_address_says_for_how_long(self):
        # A viewer of its own: the lock-out holds the address for a minute.
        box = Box(cameras=[])
        self.addCleanup(box.stop)
        base = self.box
        type(self).box = box
        self.addCleanup(setattr, type(self), "box", base)
        set_size(self.browser, PHONE)
        self.fresh_page()
        wrong = str((int(box.code()) + 1) % 10 ** 8).zfill(8)
        for attempt in range(8):
            self.find("#pair-code").clear()
            self.find("#pair-code").send_keys(wrong)
            self.find("#pair-submit").click()
            said = self.wait_text("#pair-msg", r"not the code|Try again in")
            if "Try again in" in said:
                break
        else:
            self.fail("no lock-out after 8 wrong codes")
        self.assertGreaterEqual(attempt, 4, "locked out after %d wrong codes" % (attempt + 1))
        seconds = int(re.search(r"Try again in (\d+) seconds", said).group(1))
        self.assertTrue(1 <= seconds <= 60, said)
        self.assertFalse(self.find("#pair-submit").is_enabled())
        # Even the right code is refused until the time is up, and it says so.
        self.open_page("#pair=" + box.code())
        self.wait_text("#pair-msg", r"Try again in \d+ (seconds|minute)")
        width, client = self.no_horizontal_scroll()
        self.assertLessEqual(width, client)


if __name__ == "__main__":
    unittest.main()
