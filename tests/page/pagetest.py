"""The box's page in a real browser: Chromium (headless) through chromedriver
and Selenium, against the real viewer serving its page on a loopback port,
with cameras played on loopback. Shared by the page's test modules.

One viewer and one browser per module: cases reuse them where that does not
weaken the case (each case pairs or changes what it needs itself).
"""
import functools
import http.client
import http.cookiejar
import http.server
import io
import json
import os
import re
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import vistaro_e2e as e2e  # noqa: E402
from vistaro_e2e import wait_for  # noqa: E402,F401

AXE = os.path.join(HERE, "node_modules", "axe-core", "axe.min.js")
PHONE = (390, 844)
# Solid camera colours, far apart.
COLOURS = ("d02020", "20b040", "2040d0", "e0c020", "c020c0", "20c0c0", "ffffff", "606060")
LAPTOP = (1280, 800)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def jpeg(colour, size=(320, 240)):
    from PIL import Image
    out = io.BytesIO()
    Image.new("RGB", size, colour).save(out, "JPEG", quality=95)
    return out.getvalue()


class Cameras:
    """A loopback HTTP server of solid-colour cameras: /COLOUR.jpg with COLOUR
    as six hex digits (or /COLOUR-WORD.jpg, for more cameras of one colour);
    /auth/COLOUR.jpg wants Basic user "cam", password "s3cret"; anything else
    is 404, and so is any path put in .failing."""

    def __init__(self):
        cams = self
        self.failing = set()
        self.requests = []
        self.lock = threading.Lock()

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                with cams.lock:
                    cams.requests.append((self.path, self.headers.get("Authorization")))
                path = self.path
                if path in cams.failing:
                    path = "/failing"
                if path.startswith("/auth/"):
                    import base64
                    want = "Basic " + base64.b64encode(b"cam:s3cret").decode()
                    if self.headers.get("Authorization") != want:
                        self.send_response(401)
                        self.send_header("WWW-Authenticate", 'Basic realm="cam"')
                        self.send_header("Content-Length", "0")
                        self.end_headers()
                        return
                    path = path[5:]
                m = re.fullmatch(r"/([0-9a-f]{6})(-\w+)?\.jpg", path)
                if not m:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                body = jpeg(tuple(int(m.group(1)[i:i + 2], 16) for i in (0, 2, 4)), (640, 360))
                self.send_response(200)
                self.send_header("Content-Type", "image/jpeg")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def write_camera_list(path, cameras):
    """A camera list file: the version line, then name, image URL, page URL
    and longitude of each camera."""
    with open(path, "w") as f:
        f.write("1.000000\n")
        for name, url in cameras:
            f.write("%s\n%s\n%s\n0.000000\n" % (name, url, url.rsplit("/", 1)[0] + "/"))


class FromAddress(urllib.request.HTTPHandler):
    """Connections from a loopback address of their own: the test's client
    does not take the browser's connection slots (a few per address)."""

    def __init__(self, source):
        super().__init__()
        self.source = source

    def http_open(self, req):
        return self.do_open(functools.partial(http.client.HTTPConnection, source_address=(self.source, 0)), req)


class ApiClient:
    """The test's own view of the API, with a session of its own."""

    def __init__(self, base, source="127.0.0.2"):
        self.base = base
        self.jar = http.cookiejar.CookieJar()
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(self.jar), FromAddress(source))
        self.csrf = ""

    def call(self, method, path, body=None, headers=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method)
        if data is not None:
            req.add_header("Content-Type", "application/json")
        if method not in ("GET", "HEAD"):
            req.add_header("X-CSRF-Token", self.csrf)
        for k, v in (headers or {}).items():
            req.add_header(k, v)
        try:
            with self.opener.open(req, timeout=30) as r:
                raw = r.read()
                return r.status, (json.loads(raw) if raw and "json" in r.headers.get("Content-Type", "") else raw)
        except urllib.error.HTTPError as e:
            raw = e.read()
            try:
                return e.code, json.loads(raw)
            except ValueError:
                return e.code, raw

    def pair(self, code):
        status, body = self.call("POST", "/api/session", {"code": code})
        if status not in (200, 201):
            raise AssertionError("pairing failed: %s %r" % (status, body))
        self.csrf = body["csrf"]
        return self

    def get(self, path):
        status, body = self.call("GET", path)
        if status != 200:
            raise AssertionError("GET %s: %s %r" % (path, status, body))
        return body


class Box:
    """The viewer with its web service on a free loopback port."""

    def __init__(self, cameras=None, inactive=(), viewer_args=("-u-", "-d2"), screen="640x360",
                 camsim_args=("--no-faults", "--cameras", "4", "--width", "640", "--height", "360")):
        """cameras: (name, url) pairs for image.dat, or None for camsim's."""
        self.workdir = tempfile.mkdtemp(prefix="vistaro-page-")
        self.sim = None
        if cameras is None:
            self.sim = e2e.CamSim(self.workdir, *camsim_args)
        else:
            write_camera_list(os.path.join(self.workdir, "image.dat"), cameras)
            write_camera_list(os.path.join(self.workdir, "inactive.dat"), inactive)
        self.viewer = None
        for _ in range(5):
            self.port = free_port()
            env = {"VISTARO_UPDATE_HOST": self.sim.host if self.sim else "127.0.0.1:9"}
            self.viewer = e2e.Viewer(self.workdir, list(viewer_args) + ["--web=127.0.0.1:%d" % self.port],
                                     env=env, screen=screen)
            try:
                wait_for(lambda: self._serving(), 30, what="the web page at port %d" % self.port)
                break
            except AssertionError:
                self.viewer.close()
                self.viewer = None
        if self.viewer is None:
            raise AssertionError("the viewer's web service did not start")
        self.base = "http://127.0.0.1:%d" % self.port

    def _serving(self):
        if self.viewer.proc.poll() is not None:
            raise AssertionError("vistaro ended: " + self.viewer.output())
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/" % self.port, timeout=2) as r:
                return r.status == 200
        except OSError:
            return False

    def code(self):
        """As someone at the TV: the open pairing window's code (a new window
        when none is open), as 8 digits."""
        return self.viewer.pairing_code()

    def client(self):
        return ApiClient(self.base).pair(self.code())

    def stop(self):
        if self.viewer is not None:
            self.viewer.close()
        if self.sim is not None:
            self.sim.stop()
        if os.environ.get("VISTARO_KEEP_E2E"):
            print("kept", self.workdir)
        else:
            shutil.rmtree(self.workdir, ignore_errors=True)


def chromium(size=LAPTOP):
    """Headless Chromium that talks to nothing but the page's host."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    profile = tempfile.mkdtemp(prefix="vistaro-chromium-")
    opts = webdriver.ChromeOptions()
    opts.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for arg in ("--headless=new", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--no-first-run", "--disable-quic", "--disable-gpu",
                "--disable-dev-shm-usage", "--disable-features=Translate,MediaRouter,OptimizationHints",
                "--user-data-dir=" + profile, "--window-size=%d,%d" % (max(size[0], 500), size[1])):
        opts.add_argument(arg)
    if os.geteuid() == 0:
        opts.add_argument("--no-sandbox")
    opts.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=opts)
    driver._vistaro_profile = profile
    set_size(driver, size)
    driver.set_script_timeout(30)
    return driver


def set_size(driver, size):
    """The viewport as a phone or a laptop has it (headless windows have a
    floor on their width, so the size is emulated)."""
    w, h = size
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": w, "height": h, "deviceScaleFactor": 1, "mobile": w < 500})


def quit_browser(driver):
    profile = getattr(driver, "_vistaro_profile", None)
    try:
        driver.quit()
    finally:
        if profile:
            shutil.rmtree(profile, ignore_errors=True)


class PageTestCase(unittest.TestCase):
    """A viewer and a browser for the module's cases."""

    box_args = {}
    box = None
    browser = None

    @classmethod
    def box_options(cls):
        """The Box's arguments; cls.cams is there to name cameras."""
        return cls.box_args

    @classmethod
    def setUpClass(cls):
        cls.cams = Cameras()
        cls.box = Box(**cls.box_options())
        try:
            cls.browser = chromium()
        except Exception:
            cls.box.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.browser is not None:
            quit_browser(cls.browser)
        if cls.box is not None:
            cls.box.stop()
        cls.cams.stop()

    def setUp(self):
        self.addCleanup(set_size, self.browser, LAPTOP)

    # ------------------------------------------------------------ helpers

    def js(self, script, *args, driver=None):
        return (driver or self.browser).execute_script(script, *args)

    def find(self, css, driver=None):
        from selenium.webdriver.common.by import By
        return (driver or self.browser).find_element(By.CSS_SELECTOR, css)

    def visible(self, css, driver=None):
        return self.js("const e = document.querySelector(arguments[0]);"
                       "return !!e && e.offsetParent !== null && !e.closest('[hidden]');", css, driver=driver)

    def text(self, css, driver=None):
        return self.js("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;",
                       css, driver=driver)

    def wait_text(self, css, pattern, timeout=30, driver=None):
        """Waits until the element's text matches (a regular expression)."""
        def match():
            t = self.text(css, driver=driver)
            return t if t is not None and re.search(pattern, t) else None
        try:
            return wait_for(match, timeout, what="%s to say %r" % (css, pattern))
        except AssertionError:
            raise AssertionError("%s says %r, not %r" % (css, self.text(css, driver=driver), pattern))

    def wait_js(self, script, *args, timeout=30, what="page condition", driver=None):
        return wait_for(lambda: self.js(script, *args, driver=driver), timeout, what=what)

    def open_page(self, fragment="", driver=None):
        (driver or self.browser).get(self.box.base + "/" + fragment)

    def pair(self, driver=None):
        """Pairs the browser through the page's own form; returns on the
        first signed-in view."""
        driver = driver or self.browser
        if driver.current_url.startswith(self.box.base):
            driver.delete_all_cookies()
            self.js("sessionStorage.clear();", driver=driver)
        self.open_page("#pair=" + self.box.code(), driver=driver)
        self.wait_js("return document.getElementById('nav').hidden === false", what="paired", driver=driver)

    def view(self, name, driver=None):
        self.js("location.hash = arguments[0];", name, driver=driver)
        wait_for(lambda: self.js("return !document.getElementById('view-' + arguments[0]).hidden", name,
                                 driver=driver), 20, what="the %s view" % name)

    def no_horizontal_scroll(self, driver=None):
        return self.js("return [document.documentElement.scrollWidth, document.documentElement.clientWidth];",
                       driver=driver)

    def small_targets(self, driver=None):
        """Visible controls smaller than 44 x 44 px (a box or radio counts by
        its label), and any that stick out of the viewport sideways."""
        return self.js("""
            const out = [];
            for (const e of document.querySelectorAll('button, a[href], input, select, textarea')) {
              if (e.offsetParent === null || e.closest('[hidden]') || e.classList.contains('skip')) continue;
              const target = (e.type === 'checkbox' || e.type === 'radio') && e.closest('label') ? e.closest('label') : e;
              const r = target.getBoundingClientRect();
              if (r.height < 44 || r.width < 44 || r.left < 0 || r.right > document.documentElement.clientWidth)
                out.push((e.id || e.name || e.textContent.trim().slice(0, 20) || e.tagName) +
                         ' ' + Math.round(r.width) + 'x' + Math.round(r.height) + '@' + Math.round(r.left));
            }
            return out;""", driver=driver)

    def page_picture_colour(self, css, driver=None):
        """The mean colour of an <img> of the page, as (r, g, b)."""
        return self.js("""
            const img = document.querySelector(arguments[0]);
            if (!img || !img.complete || !img.naturalWidth) return null;
            const c = document.createElement('canvas');
            c.width = 32; c.height = 18;
            const g = c.getContext('2d');
            g.drawImage(img, 0, 0, 32, 18);
            const d = g.getImageData(8, 4, 16, 10).data;
            const m = [0, 0, 0];
            for (let i = 0; i < d.length; i += 4) { m[0] += d[i]; m[1] += d[i + 1]; m[2] += d[i + 2]; }
            return m.map(v => v / (d.length / 4));""", css, driver=driver)

    def axe(self, driver=None):
        """Serious and critical violations axe-core finds in the page now."""
        if not os.path.exists(AXE):
            self.fail("axe-core is missing (%s): run scripts/install-deps.sh test" % AXE)
        with open(AXE) as f:
            self.js(f.read(), driver=driver)
        result = (driver or self.browser).execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "axe.run(document, {resultTypes: ['violations']}).then(r => done(r.violations), e => done(String(e)));")
        self.assertIsInstance(result, list, result)
        return ["%s (%s): %s" % (v["id"], v["impact"], "; ".join(n["target"][0] if isinstance(n["target"][0], str)
                                                                  else str(n["target"]) for n in v["nodes"][:3]))
                for v in result if v["impact"] in ("serious", "critical")]

    def alerts_seen(self, driver=None):
        from selenium.common.exceptions import NoAlertPresentException
        try:
            (driver or self.browser).switch_to.alert.dismiss()
            return True
        except NoAlertPresentException:
            return False

    def tv_snapshot(self):
        from PIL import Image
        return Image.open(self.box.viewer.snapshot()).convert("RGB")

    @staticmethod
    def nearest(mean):
        if mean is None:
            return None
        best = min(COLOURS, key=lambda c: sum((mean[i] - int(c[2 * i:2 * i + 2], 16)) ** 2 for i in range(3)))
        dist = sum((mean[i] - int(best[2 * i:2 * i + 2], 16)) ** 2 for i in range(3)) ** 0.5
        return best if dist < 40 else None

    def tv_colour(self, box=None):
        """The mean colour of the TV's picture (of a box of it), as a hex string
        of the nearest camera colour in COLOURS, or None."""
        img = self.tv_snapshot()
        w, h = img.size
        return self.nearest(e2e.mean_colour(img, box or (w // 4, h // 4, 3 * w // 4, 3 * h // 4)))

    def wait_tv(self, colour, box=None, timeout=60):
        return wait_for(lambda: self.tv_colour(box) == colour, timeout, step=0.3,
                        what="the TV to show %s" % colour)


class UntrustedTlsCamera:
    """nginx on loopback serving a picture over HTTPS with a certificate it
    signed itself, which the box does not trust."""

    def __init__(self):
        import subprocess
        self.dir = tempfile.mkdtemp(prefix="vistaro-tls-")
        d = self.dir
        with open(os.path.join(d, "cam.jpg"), "wb") as f:
            f.write(jpeg((200, 30, 30)))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", d + "/self.key", "-out", d + "/self.pem", "-days", "30",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                       check=True, capture_output=True)
        self.proc = None
        for _ in range(5):
            self.port = free_port()
            with open(d + "/nginx.conf", "w") as f:
                f.write("daemon off;\nmaster_process off;\npid %s/nginx.pid;\nerror_log %s/error.log warn;\n"
                        "events { worker_connections 32; }\n"
                        "http {\n  types { image/jpeg jpg; }\n  access_log off;\n"
                        "  client_body_temp_path %s/body;\n  proxy_temp_path %s/proxy;\n"
                        "  fastcgi_temp_path %s/fcgi;\n  uwsgi_temp_path %s/uwsgi;\n  scgi_temp_path %s/scgi;\n"
                        "  server {\n    listen 127.0.0.1:%d ssl;\n    root %s;\n"
                        "    ssl_certificate %s/self.pem;\n    ssl_certificate_key %s/self.key;\n  }\n}\n"
                        % ((d,) * 7 + (self.port, d, d, d)))
            self.proc = subprocess.Popen(["/usr/sbin/nginx", "-p", d, "-c", d + "/nginx.conf"],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)

            def listening():
                if self.proc.poll() is not None:
                    return "ended"
                with socket.socket() as s:
                    return "up" if s.connect_ex(("127.0.0.1", self.port)) == 0 else None
            if wait_for(listening, 10, what="nginx") == "up":
                break
        self.url = "https://127.0.0.1:%d/cam.jpg" % self.port

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
