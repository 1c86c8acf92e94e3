"""Cameras through the page: Try before Add (a picture, a 404, a certificate
the box does not trust), adding and seeing the camera on the TV, editing
with the password kept, moving and removing, a stale edit from a second
window, a hostile name shown as text, search, and a long list kept to the
rows in view."""
import os
import re
import unittest

from pagetest import (COLOURS, PHONE, PageTestCase, UntrustedTlsCamera, chromium, quit_browser, set_size,
                      wait_for)

HOSTILE = "<img src=x onerror=alert(1)>"


class CamerasTest(PageTestCase):
    @classmethod
    def box_options(cls):
        return dict(cameras=[("Grey", cls.cams.url("/606060.jpg")), ("White", cls.cams.url("/ffffff.jpg"))],
                    viewer_args=("-u-", "-d1", "-g1"))

    def setUp(self):
        super().setUp()
        self.client = self.box.client()
        self.pair()
        self.view("cameras")

    # ------------------------------------------------------------ helpers

    def type_into(self, field_id, text, driver=None):
        field = self.find("#" + field_id, driver=driver)
        field.clear()
        if text:
            field.send_keys(text)

    def open_add_form(self):
        self.find("#add-camera").click()
        wait_for(lambda: self.visible("#cam-form"), 10, what="the camera form")

    def row_id(self, name, driver=None):
        """The id of the row of the camera so named, once it is in the list."""
        return wait_for(lambda: self.js(
            "for (const r of document.querySelectorAll('#cam-list .cam'))"
            "  if (r.querySelector('.name').textContent === arguments[0]) return r.dataset.id;"
            "return null;", name, driver=driver), 30, what="a row for %r" % name)

    def row_button(self, cam_id, act, driver=None):
        return self.find("#cam-list .cam[data-id='%s'] button[data-act=%s]" % (cam_id, act), driver=driver)

    def camera(self, name):
        cams = self.client.get("/api/cameras")
        for where in ("active", "inactive"):
            for c in cams[where]:
                if c["name"] == name:
                    return dict(c, list=where)
        return None

    def add_by_api(self, name, url, where="active"):
        version = self.client.get("/api/cameras")["version"]
        status, body = self.client.call("POST", "/api/cameras",
                                        {"name": name, "url": url, "page": "", "longitude": 0, "list": where},
                                        {"If-Match": str(version)})
        self.assertEqual(status, 201, body)
        return body["id"]

    def show_list(self, which):
        self.find("#cam-which input[value=%s]" % which).find_element("xpath", "..").click()

    # ------------------------------------------------------------ cases

    def test_try_then_add_and_the_tv_shows_it(self):
        self.open_add_form()
        self.assertEqual(self.axe(), [])
        self.type_into("f-name", "Magenta")
        self.type_into("f-url", self.cams.url("/c020c0.jpg"))
        self.assertFalse(self.find("#cam-save").is_enabled(), "Add before a try")
        self.find("#try-button").click()
        self.wait_text("#try-text", r"640 × 360")
        self.assertEqual(self.nearest(self.page_picture_colour("#try-picture")), "c020c0")
        self.assertIsNone(self.camera("Magenta"), "a try saved the camera")
        self.assertTrue(self.find("#cam-save").is_enabled())
        self.assertEqual(self.axe(), [])
        self.find("#cam-save").click()
        self.wait_text("#cam-msg", r"Added “Magenta”")
        self.row_id("Magenta")
        self.assertEqual(self.camera("Magenta")["list"], "active")
        self.wait_tv("c020c0", timeout=90)

    def test_try_says_what_went_wrong_and_a_failing_camera_is_added_with_one_confirmation(self):
        tls = UntrustedTlsCamera()
        self.addCleanup(tls.stop)
        cases = (
            (self.cams.url("/nothing-here.jpg"), r"^The camera answered 404: no picture at this address"),
            (tls.url, r"^Certificate not trusted"),
        )
        self.open_add_form()
        self.type_into("f-name", "Broken")
        for url, says in cases:
            with self.subTest(url=url):
                self.type_into("f-url", url)
                self.find("#try-button").click()
                self.wait_text("#try-text", says)
                self.assertFalse(self.visible("#try-picture"))
                self.assertEqual(self.find("#cam-save").text, "Add anyway")
        # The last failing one is added on purpose: "Add anyway" is the one
        # confirmation.
        self.find("#cam-save").click()
        self.wait_text("#cam-msg", r"Added “Broken”")
        self.assertEqual(self.camera("Broken")["url"], tls.url)
        # Changing the URL after a try asks for a new try.
        self.open_add_form()
        self.type_into("f-url", self.cams.url("/20b040.jpg"))
        self.find("#try-button").click()
        self.wait_text("#try-text", r"works")
        self.find("#f-url").send_keys("x")
        self.assertFalse(self.find("#cam-save").is_enabled())
        self.find("#cam-cancel").click()

    def test_edit_keeps_the_password_unseen(self):
        cam_id = self.add_by_api("Locked", "http://cam:s3cret@127.0.0.1:%d/auth/20c0c0.jpg" % self.cams.port)
        self.browser.refresh()
        self.view("cameras")
        self.row_id("Locked")
        self.row_button(cam_id, "edit").click()
        wait_for(lambda: self.visible("#cam-form"), 10, what="the edit form")
        self.assertEqual(self.find("#f-url").get_attribute("value"), self.cams.url("/auth/20c0c0.jpg"))
        self.assertEqual(self.find("#f-user").get_attribute("value"), "cam")
        self.assertEqual(self.find("#f-pass").get_attribute("value"), "")
        self.assertIn("***", self.find("#f-pass").get_attribute("placeholder"))
        self.assertEqual(self.find("#f-pass").get_attribute("type"), "password")
        page = self.js("return document.documentElement.outerHTML + "
                       "[...document.querySelectorAll('input')].map(i => i.value).join(' ')")
        self.assertNotIn("s3cret", page)
        self.type_into("f-name", "Locked, renamed")
        self.find("#cam-save").click()
        self.wait_text("#cam-msg", r"Saved “Locked, renamed”")
        cam = self.camera("Locked, renamed")
        self.assertEqual(cam["url"], "http://cam:***@127.0.0.1:%d/auth/20c0c0.jpg" % self.cams.port)
        with open(os.path.join(self.box.workdir, "image.dat")) as f:
            self.assertIn("http://cam:s3cret@127.0.0.1:%d/auth/20c0c0.jpg" % self.cams.port, f.read())
        # A password typed in again: the try uses it, and so does the save.
        self.row_button(cam["id"], "edit").click()
        self.type_into("f-pass", "wrong")
        self.find("#try-button").click()
        self.wait_text("#try-text", r"refused the user name or password|answered 401")
        self.type_into("f-pass", "s3cret")
        self.find("#try-button").click()
        self.wait_text("#try-text", r"works")
        self.type_into("f-pass", "n3w p@ss")
        self.find("#cam-save").click()
        self.wait_text("#cam-msg", r"Saved")
        with open(os.path.join(self.box.workdir, "image.dat")) as f:
            self.assertIn("http://cam:n3w%20p%40ss@127.0.0.1", f.read())

    def test_move_and_remove_from_the_list(self):
        cam_id = self.add_by_api("Mover", self.cams.url("/e0c020.jpg"))
        self.row_id("Mover")
        self.row_button(cam_id, "move").click()
        wait_for(lambda: (self.camera("Mover") or {}).get("list") == "inactive", 20, what="moved to inactive")
        self.show_list("inactive")
        self.row_id("Mover")
        self.row_button(cam_id, "move").click()
        wait_for(lambda: (self.camera("Mover") or {}).get("list") == "active", 20, what="moved back")
        self.show_list("active")
        self.row_id("Mover")
        # Remove asks first; Cancel keeps the camera.
        self.row_button(cam_id, "remove").click()
        wait_for(lambda: self.js("return document.getElementById('confirm').open"), 10, what="the confirm")
        self.assertIn("Mover", self.text("#confirm-text"))
        self.assertEqual(self.axe(), [])
        self.find("#confirm-no").click()
        self.assertIsNotNone(self.camera("Mover"))
        self.row_button(cam_id, "remove").click()
        wait_for(lambda: self.js("return document.getElementById('confirm').open"), 10, what="the confirm")
        self.find("#confirm-yes").click()
        wait_for(lambda: self.camera("Mover") is None, 20, what="the camera removed")
        wait_for(lambda: not self.js("return !!document.querySelector(\"#cam-list .cam[data-id='%s']\")" % cam_id),
                 20, what="the row gone")

    def test_stale_edit_from_a_second_window_keeps_what_was_typed(self):
        cam_id = self.add_by_api("Shared", self.cams.url("/2040d0.jpg"))
        other = chromium()
        self.addCleanup(quit_browser, other)
        self.pair(driver=other)
        self.browser.refresh()
        for d in (self.browser, other):
            self.view("cameras", driver=d)
            self.row_id("Shared", driver=d)
            self.row_button(cam_id, "edit", driver=d).click()
        self.type_into("f-name", "Shared, from here")
        self.type_into("f-page", "http://127.0.0.1:9/here.html")
        self.type_into("f-name", "Shared, from there", driver=other)
        self.find("#cam-save", driver=other).click()
        self.wait_text("#cam-msg", r"Saved", driver=other)
        self.find("#cam-save").click()
        # Both values, and the question; nothing saved meanwhile.
        wait_for(lambda: self.visible("#cam-conflict"), 20, what="the conflict shown")
        self.assertRegex(self.text("#cam-conflict-list"), r"Name: now “Shared, from there” on the box; yours “Shared, from here”")
        self.assertIsNotNone(self.camera("Shared, from there"))
        # The list is fresh, the form as typed.
        self.type_into("cam-search", "Shared")
        self.row_id("Shared, from there")
        self.assertEqual(self.find("#f-name").get_attribute("value"), "Shared, from here")
        self.assertEqual(self.find("#f-page").get_attribute("value"), "http://127.0.0.1:9/here.html")
        self.find("#cam-conflict-mine").click()
        self.wait_text("#cam-msg", r"Saved “Shared, from here”")
        cam = self.camera("Shared, from here")
        self.assertEqual(cam["page"], "http://127.0.0.1:9/here.html")
        self.type_into("cam-search", "")

    def test_hostile_name_is_shown_as_text(self):
        cam_id = self.add_by_api(HOSTILE, self.cams.url("/ffffff-hostile.jpg"))
        self.browser.refresh()
        for view in ("cameras", "health"):
            self.view(view)
            shown = wait_for(lambda: self.js(
                "return [...document.querySelectorAll('.vlist .name')].map(n => n.textContent)"
                ".find(t => t.includes(arguments[0]))", HOSTILE), 30, what="the hostile name in " + view)
            self.assertIn(HOSTILE, shown)
            self.assertEqual(self.js("return document.querySelectorAll(\"img[src='x']\").length"), 0)
        self.view("cameras")
        self.row_button(cam_id, "edit").click()
        self.assertIn(HOSTILE, self.text("#cam-form-title"))
        self.find("#cam-cancel").click()
        self.row_button(cam_id, "remove").click()
        self.assertIn(HOSTILE, self.text("#confirm-text"))
        self.find("#confirm-no").click()
        self.assertFalse(self.alerts_seen())

    def test_keyboard_reaches_a_row_and_opens_its_form(self):
        from selenium.webdriver.common.keys import Keys
        self.row_id("Grey")
        self.find("#cam-search").click()
        for _ in range(12):
            self.browser.switch_to.active_element.send_keys(Keys.TAB)
            if self.js("return document.activeElement.dataset.act === 'edit'"):
                break
        else:
            self.fail("Tab never reached a row's Edit button")
        self.browser.switch_to.active_element.send_keys(Keys.ENTER)
        wait_for(lambda: self.visible("#cam-form"), 10, what="the edit form")
        self.assertEqual(self.js("return document.activeElement.id"), "f-name")
        # Escape closes the form and leads back to the row's Edit button.
        self.browser.switch_to.active_element.send_keys(Keys.ESCAPE)
        wait_for(lambda: not self.visible("#cam-form"), 10, what="the form closed")
        wait_for(lambda: self.js("return document.activeElement.dataset.act === 'edit'"), 10, what="focus on the row")

    def test_search_and_phone_size(self):
        self.add_by_api("Harbour West", self.cams.url("/20b040-west.jpg"))
        self.add_by_api("Harbour East", self.cams.url("/20b040-east.jpg"))
        self.browser.refresh()
        self.view("cameras")
        self.row_id("Harbour East")
        self.type_into("cam-search", "harBOUR")
        wait_for(lambda: sorted(self.js("return [...document.querySelectorAll('#cam-list .cam .name')]"
                                        ".map(n => n.textContent)")) == ["Harbour East", "Harbour West"],
                 10, what="the search result")
        self.assertIn("2 of", self.text("#cam-summary"))
        set_size(self.browser, PHONE)
        for form_open in (False, True):
            with self.subTest(form_open=form_open):
                if form_open:
                    self.open_add_form()
                width, client = self.no_horizontal_scroll()
                self.assertLessEqual(width, client)
                self.assertEqual(self.small_targets(), [])
                self.assertEqual(self.axe(), [])
        self.find("#cam-cancel").click()
        self.type_into("cam-search", "")


class LongListTest(PageTestCase):
    """Thousands of cameras: only the rows in view are in the page."""

    @classmethod
    def box_options(cls):
        return dict(cameras=[("Camera %05d" % i, cls.cams.url("/%s.jpg" % COLOURS[i % 4])) for i in range(3000)],
                    viewer_args=("-u-", "-d30", "-g1"))

    def test_rows_are_windowed_and_reach_the_end(self):
        self.pair()
        self.view("cameras")
        self.wait_text("#cam-summary", r"^3000 active cameras")
        rows = self.js("return document.querySelectorAll('#cam-list .cam').length")
        self.assertTrue(0 < rows < 40, rows)
        self.assertLess(self.js("return document.querySelectorAll('#cam-list img').length"), 40)
        self.js("window.scrollTo(0, document.body.scrollHeight)")
        wait_for(lambda: self.js("return [...document.querySelectorAll('#cam-list .cam .name')]"
                                 ".some(n => n.textContent === 'Camera 02999')"), 10, what="the last camera")
        self.assertLess(self.js("return document.querySelectorAll('#cam-list .cam').length"), 40)
        self.js("window.scrollTo(0, 0)")
        wait_for(lambda: self.js("return [...document.querySelectorAll('#cam-list .cam .name')]"
                                 ".some(n => n.textContent === 'Camera 00000')"), 10, what="the first camera")
        self.assertEqual(self.axe(), [])


if __name__ == "__main__":
    unittest.main()
