"""An empty box on a phone: the new owner is led to "Add your first camera"
from Now showing and from Cameras, and no broken picture is ever shown."""
import unittest

from pagetest import PHONE, PageTestCase, set_size, wait_for


class FirstRunTest(PageTestCase):
    @classmethod
    def box_options(cls):
        return dict(cameras=[], viewer_args=("-u-", "-d1", "-g1"))

    def setUp(self):
        super().setUp()
        set_size(self.browser, PHONE)
        self.pair()

    def no_broken_picture(self):
        return self.js("return [...document.querySelectorAll('img')].every(i => "
                       "i.hidden || i.closest('[hidden]') || !i.getAttribute('src') || (i.complete && i.naturalWidth > 0))")

    def test_an_empty_box_leads_to_the_first_camera(self):
        self.view("now")
        wait_for(lambda: self.visible("#first-camera"), 20, what="the way to the first camera")
        self.assertEqual(self.find("#first-camera-add").text, "Add your first camera")
        self.wait_text("#tv-caption", r"^The TV waits for its first camera")
        wait_for(lambda: self.visible("#tv-none"), 10, what="the empty TV frame")
        self.assertTrue(self.no_broken_picture(), "a broken-image icon on Now showing")
        self.assertEqual(self.axe(), [])
        width, client = self.no_horizontal_scroll()
        self.assertLessEqual(width, client)

        self.find("#first-camera-add").click()
        wait_for(lambda: self.visible("#cam-form"), 10, what="the add form")
        self.assertEqual(self.text("#cam-form-title"), "Add a camera")
        self.assertEqual(self.js("return document.activeElement.id"), "f-name")
        self.find("#cam-cancel").click()
        self.assertTrue(self.visible("#cam-empty"))
        self.assertFalse(self.visible("#cam-summary"), "no '0 active cameras'")
        self.assertEqual(self.find("#cam-empty-add").text, "Add your first camera")
        self.assertEqual(self.axe(), [])

        # The first camera added: the way in gives way to the list.
        version = self.box.client().get("/api/cameras")["version"]
        status, body = self.box.client().call("POST", "/api/cameras", {"name": "First", "url": self.cams.url("/40a040.jpg")},
                                              {"If-Match": str(version)})
        self.assertEqual(status, 201, body)
        wait_for(lambda: not self.visible("#cam-empty"), 20, what="the list shown")
        self.assertTrue(self.visible("#cam-summary"))


if __name__ == "__main__":
    unittest.main()
