"""Finding cameras with ONVIF, through the real program: its routes against
device simulators (tests/e2e/onvifsim.py), then the page's flow in Chromium
at phone size. The viewer, the simulators and the browser run in a network
namespace of the test's own, whose loopback carries the multicast of the
search: nothing is ever sent on the machine's own interfaces."""
import os
import shutil
import socket
import subprocess
import sys
import time
import unittest

from pagetest import PHONE, Box, PageTestCase, set_size, wait_for

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from onvifsim import IPV6_DEVICE, OnvifSim, private_network_script  # noqa: E402

PASSWORD = "s3cret"
DEVICES = {}


def start_devices():
    """One simulator per case, each on a loopback address of its own."""
    if DEVICES:
        return DEVICES
    specs = {
        "front": dict(host="127.0.0.2", name="Front door", colour=(0xc0, 0x20, 0xc0)),
        "clock": dict(host="127.0.0.3", name="Garden", clock_offset=3600, media2=True),
        "digest": dict(host="127.0.0.4", name="Garage", digest_only=True, get_services=False),
        "device_only": dict(host="127.0.0.5", name="Porch", probe_types=("Device",)),
        "nat": dict(host="127.0.0.6", name="Drive", nat_host="192.168.77.7", stream_host="10.1.2.3", stream_port=8554),
        "garbage": dict(host="127.0.0.7", discovery="garbage"),
        "big": dict(host="127.0.0.8", name="Big answer", discovery="oversized"),
        "spoofed": dict(host="127.0.0.9", name="Spoofer", discovery="spoofed"),
        "ipv6": dict(host="127.0.0.10", name="Attic", ipv4=False, ipv6_host=IPV6_DEVICE),
    }
    for key, spec in specs.items():
        DEVICES[key] = OnvifSim(password=PASSWORD, **spec).start()
    return DEVICES


def stop_devices():
    for d in DEVICES.values():
        d.stop()
    DEVICES.clear()


class OnvifRoutesTest(unittest.TestCase):
    """POST /api/onvif/discover and /api/onvif/profiles, case by case."""

    @classmethod
    def setUpClass(cls):
        # A short download time-out, which bounds the whole exchange.
        os.environ["VISTARO_DOWNLOAD_TIMEOUT"] = "4"
        try:
            cls.box = Box(cameras=[], viewer_args=("-u-", "-d2", "-l+"))
        finally:
            del os.environ["VISTARO_DOWNLOAD_TIMEOUT"]
        cls.api = cls.box.client()
        # Before any device is there: the search finds nothing, and says so.
        cls.empty = cls.api.call("POST", "/api/onvif/discover", {})
        cls.devices = start_devices()

    @classmethod
    def tearDownClass(cls):
        cls.box.stop()

    def log(self):
        with open(os.path.join(self.box.workdir, "vx.log"), errors="replace") as f:
            return f.read() + self.box.viewer.output()

    def profiles(self, xaddr, password=PASSWORD, user="admin"):
        return self.api.call("POST", "/api/onvif/profiles", {"xaddr": xaddr, "user": user, "password": password})

    def test_no_device_at_all(self):
        self.assertEqual(self.empty, (200, {"devices": []}))

    def test_discovery_lists_each_device_once_on_the_host_that_answered(self):
        status, body = self.api.call("POST", "/api/onvif/discover", {})
        self.assertEqual(status, 200, body)
        found = body["devices"]
        by_address = {d["address"]: d for d in found}
        self.assertEqual(len(found), len(by_address), found)  # answers to both probes, merged
        d = self.devices
        # The Device-only camera is found; garbage and a third host are not.
        # UDP carries at most 65,507 bytes, under the 64 KiB cap: the largest
        # answer is read whole (larger texts are refused: the unit tests).
        self.assertEqual(sorted(by_address), sorted([d[k].host for k in ("front", "clock", "digest", "device_only", "nat", "big")]
                                                    + [IPV6_DEVICE]))
        self.assertEqual(by_address[IPV6_DEVICE]["xaddr"], d["ipv6"].xaddr6)  # found by ff02::c alone
        self.assertNotIn("127.0.0.250", str(found))
        front = by_address["127.0.0.2"]
        self.assertEqual(front, {"xaddr": d["front"].xaddr, "address": "127.0.0.2", "name": "Front door",
                                 "hardware": "SIM-1", "known": False})
        self.assertEqual(by_address["127.0.0.8"]["name"], "Big answer")
        for key in ("front", "device_only"):
            self.assertGreater(d[key].probes, 1)  # probed more than once
        log = self.log()
        self.assertIn("ONVIF discovery: an answer from 127.0.0.9 naming no address on 127.0.0.9 was left out", log)
        self.assertIn("ONVIF discovery: an answer from 127.0.0.7 that is no ProbeMatches was left out", log)

    def test_profiles_of_each_kind_of_camera(self):
        d = self.devices
        front, clock, digest, nat = d["front"], d["clock"], d["digest"], d["nat"]
        cases = [
            # (what, xaddr, expected profile tokens, a profile's stream and snapshot)
            ("plain", front.xaddr, ["main", "sub"],
             ("rtsp://127.0.0.2:554/main", "http://127.0.0.2:%d/snapshot/main.jpg" % front.port)),
            ("clock an hour off, Media2", clock.xaddr, ["hevc", "main", "sub"],
             ("rtsp://127.0.0.3:554/hevc", "http://127.0.0.3:%d/snapshot/hevc.jpg" % clock.port)),
            ("HTTP Digest only, no GetServices", digest.xaddr, ["main", "sub"],
             ("rtsp://127.0.0.4:554/main", "http://127.0.0.4:%d/snapshot/main.jpg" % digest.port)),
            ("another host and port in its addresses", nat.xaddr, ["main", "sub"],
             ("rtsp://127.0.0.6:8554/main", "http://127.0.0.6:%d/snapshot/main.jpg" % nat.port)),
            ("IPv6 only", d["ipv6"].xaddr6, ["main", "sub"],
             ("rtsp://[%s]:554/main" % IPV6_DEVICE,
              "http://[%s]:%d/snapshot/main.jpg" % (IPV6_DEVICE, d["ipv6"].server6.server_address[1]))),
            ("typed by hand as HOST:PORT", "127.0.0.2:%d" % front.port, ["main", "sub"],
             ("rtsp://127.0.0.2:554/main", "http://127.0.0.2:%d/snapshot/main.jpg" % front.port)),
        ]
        for what, xaddr, tokens, (stream, snapshot) in cases:
            with self.subTest(what):
                status, body = self.profiles(xaddr)
                self.assertEqual(status, 200, body)
                self.assertEqual([p["token"] for p in body["profiles"]], tokens)
                self.assertEqual(body["profiles"][0]["stream_url"], stream)
                self.assertEqual(body["profiles"][0]["snapshot_url"], snapshot)
                self.assertEqual(body["device"]["maker"], "Simulated")
        status, body = self.profiles(clock.xaddr)
        self.assertEqual(body["profiles"][0], {"token": "hevc", "name": "HEVC main", "encoding": "H265", "width": 2560,
                                               "height": 1440, "stream_url": "rtsp://127.0.0.3:554/hevc",
                                               "snapshot_url": "http://127.0.0.3:%d/snapshot/hevc.jpg" % clock.port})
        # Signed with a UsernameToken where taken; Digest where not.
        self.assertTrue(any(signed for _, action, _, signed in front.calls() if action == "GetProfiles"))
        self.assertTrue(any((auth or "").startswith("Digest ") for _, action, auth, _ in digest.calls()
                            if action == "GetProfiles"))
        self.assertTrue(any(action == "GetCapabilities" for _, action, _, _ in digest.calls()))
        # Nothing went to the hosts the camera named.
        self.assertNotIn("192.168.77.7", self.log())

    def test_errors_say_what_happened(self):
        d = self.devices
        cases = [
            (d["front"].xaddr, "wrong", 502, "The camera refused the user name or password"),
            (d["digest"].xaddr, "wrong", 502, "The camera refused the user name or password"),
            (d["clock"].xaddr, "wrong", 502, "The camera's clock is 60 minutes off and it refused the request"),
            ("127.0.0.44:9", PASSWORD, 502, "No ONVIF service answers at 127.0.0.44:9"),
            ("http://127.0.0.2:%d/snapshot/main.jpg" % d["front"].port, PASSWORD, 502,
             "No ONVIF service answers at 127.0.0.2:%d" % d["front"].port),
            ("rtsp://127.0.0.2/", PASSWORD, 400, "Only http and https device addresses are used"),
            ("http://admin:x@127.0.0.2/", PASSWORD, 400,
             "Put the user name and password in their own fields, not in the address"),
            ("", PASSWORD, 400, "xaddr is missing: the camera's address"),
        ]
        for xaddr, password, status, message in cases:
            with self.subTest(xaddr=xaddr, password=password):
                self.assertEqual(self.profiles(xaddr, password), (status, {"error": message}))
        self.assertEqual(self.api.call("POST", "/api/onvif/profiles", {"xaddr": "x", "pin": 1}),
                         (400, {"error": "Unknown field: pin"}))
        self.assertEqual(self.api.call("POST", "/api/onvif/discover", {"all": True}),
                         (400, {"error": "Unknown field: all"}))
        # The routes want the session and the CSRF token as any change.
        self.api.csrf, csrf = "", self.api.csrf
        try:
            self.assertEqual(self.api.call("POST", "/api/onvif/discover", {})[0], 403)
        finally:
            self.api.csrf = csrf
        # A service that takes the connection and never answers.
        with socket.socket() as silent:
            silent.bind(("127.0.0.45", 0))
            silent.listen(4)
            started = time.monotonic()
            self.assertEqual(self.profiles("127.0.0.45:%d" % silent.getsockname()[1]),
                             (502, {"error": "No ONVIF service answers at 127.0.0.45:%d" % silent.getsockname()[1]}))
            self.assertLess(time.monotonic() - started, 4 + 3)
        log = self.log()
        self.assertIn("ONVIF: The camera refused the user name or password", log)
        self.assertNotIn(PASSWORD, log)


class OnvifPageTest(PageTestCase):
    box_args = dict(cameras=[], viewer_args=("-u-", "-d2"))

    @classmethod
    def setUpClass(cls):
        start_devices()
        super().setUpClass()

    def screenshot(self, name):
        """VISTARO_SCREENSHOT_DIR=docs retakes the README's pictures."""
        if os.environ.get("VISTARO_SCREENSHOT_DIR"):
            self.browser.save_screenshot(os.path.join(os.environ["VISTARO_SCREENSHOT_DIR"], name))

    def test_find_sign_in_pick_try_add_and_the_tv_shows_it(self):
        front = DEVICES["front"]
        set_size(self.browser, PHONE)
        self.pair()
        self.view("cameras")
        self.find("#add-camera").click()
        wait_for(lambda: self.visible("#cam-form"), 10, what="the camera form")
        self.find("#onvif-open").click()
        self.wait_text("#onvif-msg", r"^Found \d+ cameras", timeout=30)
        names = self.js("return [...document.querySelectorAll('#onvif-devices button')].map(b => b.textContent)")
        self.assertIn("Front door at 127.0.0.2SIM-1", names)
        self.screenshot("page-phone-onvif-found.png")
        self.assertEqual(self.no_horizontal_scroll()[0], self.no_horizontal_scroll()[1])
        self.assertEqual(self.small_targets(), [])
        self.js("[...document.querySelectorAll('#onvif-devices button')]"
                ".find(b => b.textContent.startsWith('Front door')).click()")
        wait_for(lambda: self.visible("#onvif-user"), 10, what="the sign-in fields")
        self.find("#onvif-user").send_keys("admin")
        self.find("#onvif-pass").send_keys("wrong")
        self.find("#onvif-list-button").click()
        self.wait_text("#onvif-msg", r"^The camera refused the user name or password$")
        self.find("#onvif-pass").clear()
        self.find("#onvif-pass").send_keys(PASSWORD)
        self.find("#onvif-list-button").click()
        self.wait_text("#onvif-msg", r"^Signed in to Simulated SIM-1\.")
        rows = self.js("return [...document.querySelectorAll('#onvif-profiles .onvif-profile p')].map(p => p.textContent)")
        self.assertEqual(rows, ["Main stream: H264, 1920 × 1080", "Sub stream: JPEG, 640 × 360"])
        self.assertEqual(self.small_targets(), [])
        self.assertEqual(self.axe(), [])
        self.screenshot("page-phone-onvif-profiles.png")
        self.find("#onvif-profiles button[data-kind='snapshot']").click()
        wait_for(lambda: not self.js("return document.getElementById('onvif').open"), 10, what="the dialog closed")
        self.assertEqual(self.find("#f-url").get_attribute("value"),
                         "http://127.0.0.2:%d/snapshot/main.jpg" % front.port)
        self.assertEqual(self.find("#f-user").get_attribute("value"), "admin")
        self.assertEqual(self.find("#f-pass").get_attribute("value"), PASSWORD)
        self.assertEqual(self.find("#f-name").get_attribute("value"), "Front door")
        self.assertEqual(self.find("#onvif-pass").get_attribute("value"), "")
        self.find("#try-button").click()
        self.wait_text("#try-text", r"^The camera works: a picture of 640 × 360 pixels\.", timeout=60)
        self.find("#cam-save").click()
        self.wait_text("#cam-msg", r"^Added “Front door”")
        self.wait_tv("c020c0")
        # Found again, it is known now.
        self.find("#add-camera").click()
        self.find("#onvif-open").click()
        self.wait_text("#onvif-msg", r"^Found \d+ cameras", timeout=30)
        self.assertTrue(self.js("return [...document.querySelectorAll('#onvif-devices button')]"
                                ".some(b => b.textContent.startsWith('Front door') && b.textContent.includes('already in your list'))"))
        self.find("#onvif-close").click()


class PrivateNetworkTest(unittest.TestCase):
    def test_in_a_network_namespace_of_its_own(self):
        if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("ip"):
            self.skipTest("needs root, unshare and ip for a private network")
        script = private_network_script() + ' || { echo "no private network"; exit 77; }; exec "$1" "$2" inside -v'
        run = subprocess.run(["unshare", "--net", "sh", "-c", script, "sh", sys.executable, os.path.abspath(__file__)],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=500, text=True)
        if run.returncode == 77 or "unshare failed" in run.stdout:
            self.skipTest("no private network here: " + run.stdout.strip()[-300:])
        print(run.stdout)
        self.assertEqual(run.returncode, 0, run.stdout[-6000:])


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "inside":
        del sys.argv[1]
        try:
            prog = unittest.main(defaultTest=["OnvifRoutesTest", "OnvifPageTest"], exit=False)
        finally:
            stop_devices()
        sys.exit(0 if prog.result.wasSuccessful() else 1)
    else:
        unittest.main(defaultTest="PrivateNetworkTest")
