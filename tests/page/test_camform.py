"""The camera form on a phone as a new owner meets it: Try and Add take
exactly what the box's API takes and refuse in the same words, a failing
camera is added with one confirmation, messages are one plain sentence, a
waiting Try can be stopped, a camera removed meanwhile is said in words,
Enter saves, Escape closes and an edit far down a long list returns to its
row."""
import socket
import threading
import time
import unittest

from pagetest import PHONE, PageTestCase, set_size, wait_for


class SilentCamera:
    """A loopback port that takes connections and never answers."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.held = []
        self.stopping = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
                self.held.append(conn)
            except OSError:
                return

    def url(self):
        return "http://127.0.0.1:%d/cam.jpg" % self.port

    def stop(self):
        self.stopping = True
        self.sock.close()
        for c in self.held:
            c.close()


class CamFormTest(PageTestCase):
    @classmethod
    def box_options(cls):
        cams = [("Camera %04d" % i, cls.cams.url("/%02x8080-%d.jpg" % (i % 200, i))) for i in range(600)]
        return dict(cameras=cams, viewer_args=("-u-", "-d30", "-g1"))

    def setUp(self):
        super().setUp()
        set_size(self.browser, PHONE)
        self.client = self.box.client()
        self.pair()
        self.view("cameras")
        self.wait_text("#cam-summary", r"^60\d active cameras")

    def type_into(self, field_id, text):
        field = self.find("#" + field_id)
        field.clear()
        if text:
            field.send_keys(text)

    def open_add_form(self):
        self.find("#add-camera").click()
        wait_for(lambda: self.visible("#cam-form"), 10, what="the camera form")

    def camera(self, name):
        cams = self.client.get("/api/cameras")
        for c in cams["active"] + cams["inactive"]:
            if c["name"] == name:
                return c
        return None

    def api_add(self, name, url):
        version = self.client.get("/api/cameras")["version"]
        return self.client.call("POST", "/api/cameras", {"name": name, "url": url}, {"If-Match": str(version)})

    def test_add_takes_what_the_api_takes_and_refuses_in_the_same_words(self):
        cases = (
            # (url typed, the API's status for it)
            ("rtsp://127.0.0.1:9/stream", 201),
            ("127.0.0.1:%d/101010.jpg" % self.cams.port, 201),
            ("ftp://127.0.0.1/cam.jpg", 400),
        )
        for n, (url, api_status) in enumerate(cases):
            with self.subTest(url=url):
                name = "Form %d" % n
                # The API's answer for the same form of address (one URL
                # is in the catalogue once only).
                status, body = self.api_add("Api %d" % n, url + "?api")
                self.assertEqual(status, api_status, body)
                self.open_add_form()
                self.type_into("f-name", name)
                self.type_into("f-url", url)
                self.find("#try-button").click()
                wait_for(lambda: self.text("#try-text") and not self.text("#try-text").startswith("Waiting"), 30,
                         what="the try's answer")
                tried = self.text("#try-text")
                self.assertTrue(self.find("#cam-save").is_enabled())
                self.find("#cam-save").click()
                if api_status == 201:
                    self.wait_text("#cam-msg", "Added “%s”" % name)
                    self.assertIsNotNone(self.camera(name))
                else:
                    refused = self.wait_text("#cam-form-msg", r"\S")
                    self.assertIsNone(self.camera(name))
                    # The same sentence from Try, from Add and for the API's words.
                    self.assertEqual(refused.rstrip("."), tried.rstrip("."))
                    self.assertEqual(refused.rstrip("."), self.js("return humanMessage(arguments[0], arguments[1])",
                                                                  body["error"], url + "?api"))
                    self.assertNotIn("(", refused, "one plain sentence, no internal words")
                    self.find("#cam-cancel").click()

    def test_messages_are_plain_sentences(self):
        cases = (
            ("file is neither GIF nor JPEG", "This address gives a web page, not a picture"),
            ("Camera Image is too old (3 days old)", "The camera's picture is 3 days old"),
            ("Grew tired waiting for data", "The camera stopped sending"),
            ("Could not connect", "Nothing answers at 127.0.0.1"),
            ("file cannot be opened, read or created", "The camera's picture arrived broken: none of it can be shown"),
        )
        for said, shown in cases:
            self.assertEqual(self.js("return humanMessage(arguments[0], 'http://127.0.0.1:9/x.jpg')", said), shown)

    def test_a_waiting_try_says_so_and_can_be_stopped(self):
        silent = SilentCamera()
        self.addCleanup(silent.stop)
        self.open_add_form()
        self.type_into("f-name", "Silent")
        self.type_into("f-url", silent.url())
        self.find("#try-button").click()
        self.wait_text("#try-text", r"^Waiting for the camera")
        self.assertEqual(self.find("#try-button").text, "Stop trying")
        self.find("#try-button").click()
        self.wait_text("#try-text", r"^Try stopped")
        self.assertEqual(self.find("#try-button").text, "Try")
        self.find("#cam-cancel").click()

    def test_enter_saves_escape_closes_and_an_edit_returns_to_its_row(self):
        from selenium.webdriver.common.keys import Keys
        # Camera 0300, far down the list.
        target = self.camera("Camera 0300")
        self.js("window.scrollTo(0, document.getElementById('cam-list').getBoundingClientRect().top"
                " + window.scrollY + 300 * parseFloat(getComputedStyle(document.documentElement)"
                ".getPropertyValue('--row-h')) - 200)")
        button = "#cam-list .cam[data-id='%s'] button[data-act=edit]" % target["id"]
        wait_for(lambda: self.js("return !!document.querySelector(arguments[0])", button), 10, what="the row drawn")
        in_view = ("const b = document.querySelector(arguments[0]); if (!b) return false;"
                   "const r = b.getBoundingClientRect(); return r.top >= 0 && r.bottom <= window.innerHeight;")
        self.find(button).click()
        wait_for(lambda: self.visible("#cam-form"), 10, what="the edit form")
        # Escape closes it, back at the row.
        self.find("#f-name").send_keys(Keys.ESCAPE)
        wait_for(lambda: not self.visible("#cam-form"), 10, what="the form closed")
        self.wait_js(in_view, button, timeout=10, what="back at the row")
        self.assertIsNotNone(self.camera("Camera 0300"), "Escape saved nothing")
        # Enter in a field saves, and leads back to the row.
        self.find(button).click()
        wait_for(lambda: self.visible("#cam-form"), 10, what="the edit form")
        self.type_into("f-name", "Camera 0300, renamed")
        self.find("#f-name").send_keys(Keys.ENTER)
        self.wait_text("#cam-msg", r"Saved “Camera 0300, renamed”")
        self.wait_js(in_view, button, timeout=10, what="back at the row")
        wait_for(lambda: self.js("return document.activeElement.closest('.cam')?.dataset.id") == target["id"], 10,
                 what="the row's Edit button focused")

    def test_a_camera_removed_meanwhile_is_said_in_words(self):
        status, body = self.api_add("Doomed", self.cams.url("/c0c0c0-doomed.jpg"))
        self.assertEqual(status, 201)
        self.type_into("cam-search", "Doomed")
        button = "#cam-list .cam[data-id='%s'] button[data-act=edit]" % body["id"]
        wait_for(lambda: self.js("return !!document.querySelector(arguments[0])", button), 20, what="the row")
        self.find(button).click()
        wait_for(lambda: self.visible("#cam-form"), 10, what="the edit form")
        version = self.client.get("/api/cameras")["version"]
        status, _ = self.client.call("DELETE", "/api/cameras/" + body["id"], None, {"If-Match": str(version)})
        self.assertEqual(status, 200)
        self.type_into("f-name", "Doomed, renamed")
        self.find("#cam-save").click()
        said = self.wait_text("#cam-form-msg", r"was removed from the camera list meanwhile")
        self.assertNotIn(body["id"], said)
        self.assertEqual(self.find("#f-name").get_attribute("value"), "Doomed, renamed", "what was typed is kept")
        self.find("#cam-cancel").click()
        self.type_into("cam-search", "")


if __name__ == "__main__":
    unittest.main()
