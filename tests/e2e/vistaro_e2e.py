"""Drives the real vistaro program for end-to-end tests.

The viewer runs headless (SDL's offscreen driver) or under a real X server
(Xvfb), in a temporary working directory, on cameras played by camsim on
127.0.0.1. Keys and snapshots of the presented frame go through the
platform's control FIFO; under X, real key presses go through xdotool.
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

BUILD = os.path.abspath(os.environ.get("VISTARO_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build")))
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
VISTARO = os.path.join(BUILD, "program", "vistaro")
CAMSIM = os.path.join(BUILD, "tools", "camsim", "camsim")

KEY = {
    "select": 0x1000B, "up": 0x1000C, "down": 0x1000D, "west": 0x1000E, "east": 0x1000F,
    "play": 0x10018, "ff": 0x1001B, "rew": 0x1001C, "menu": 0x10020, "info": 0x10021,
    "exit": 0x10022,
}


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on right now."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout, step=0.1, what="condition"):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise AssertionError("timed out after %.0fs waiting for %s" % (timeout, what))


class CamSim:
    """The camera simulator, writing image.dat and inactive.dat into workdir."""

    def __init__(self, workdir, *args):
        self.log = open(os.path.join(workdir, "camsim.out"), "w+")
        port_file = os.path.join(workdir, "camsim.port")
        self.manifest_path = os.path.join(workdir, "cameras.tsv")
        self.proc = subprocess.Popen(
            [CAMSIM, "--port", "0", "--dir", workdir, "--port-file", port_file,
             "--manifest", self.manifest_path, "--parent-pid", str(os.getpid())] + list(args),
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)

        def port():
            if self.proc.poll() is not None:
                raise AssertionError("camsim ended: " + open(self.log.name).read())
            try:
                with open(port_file) as f:
                    text = f.read().strip()
                return int(text) if text else None
            except FileNotFoundError:
                return None
        self.port = wait_for(port, 20, what="camsim port")

    def manifest(self):
        """Every camera: id, role, width, height, format, URL, name."""
        rows = []
        with open(self.manifest_path) as f:
            for line in f:
                cam_id, role, w, h, fmt, url, name = line.rstrip("\n").split("\t")
                rows.append(dict(id=int(cam_id), role=role, width=int(w), height=int(h), format=fmt, url=url, name=name))
        return rows

    @property
    def host(self):
        return "127.0.0.1:%d" % self.port

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


class Viewer:
    def __init__(self, workdir, args=(), env=None, display=None, screen="1280x720", web_as_stored=False):
        self.workdir = workdir
        self.fifo = os.path.join(workdir, "control.fifo")
        if not os.path.exists(self.fifo):
            os.mkfifo(self.fifo)
        full_env = dict(os.environ)
        full_env.update({
            "VISTARO_CONTROL_FIFO": self.fifo,
            "VISTARO_SETTINGS_DB": os.path.join(workdir, "settings.db"),
            "VISTARO_SCREEN": screen,
            "VISTARO_LOG": "1",
            "VISTARO_UPDATE_HOST": "127.0.0.1:9",
        })
        if display:
            full_env["DISPLAY"] = display
            full_env.pop("VISTARO_HEADLESS", None)
            full_env.pop("SDL_VIDEODRIVER", None)
        else:
            full_env["VISTARO_HEADLESS"] = "1"
            full_env.pop("DISPLAY", None)
        full_env.update(env or {})
        self.out = open(os.path.join(workdir, "vistaro.out"), "w+")
        args = list(args)
        # The web page is on by default on port 8080 of every interface:
        # tests that want it say where (a free loopback port), the others
        # leave every port alone (web_as_stored: what the settings say).
        if not web_as_stored and not any(a == "--web-" or a.startswith("--web=") for a in args):
            args.append("--web-")
        self.proc = subprocess.Popen([VISTARO] + args, cwd=workdir, env=full_env,
                                     stdin=subprocess.DEVNULL, stdout=self.out, stderr=subprocess.STDOUT)
        self._control = None
        self._snap = 0

    def control(self, line):
        if self._control is None:
            def try_open():
                try:
                    return os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK)
                except OSError:
                    if self.proc.poll() is not None:
                        raise AssertionError("vistaro ended early: %s" % self.output())
                    return None
            self._control = wait_for(try_open, 20, what="control FIFO reader")
        os.write(self._control, (line + "\n").encode())

    def key(self, name):
        self.control("key 0x%x" % KEY.get(name, name) if isinstance(name, str) else "key 0x%x" % name)

    def pairing_code(self):
        """As someone at the TV: the code of the open pairing window, a new
        window opened when none is (8 digits)."""
        self._snap += 1
        path = os.path.join(self.workdir, "pairing-%03d.txt" % self._snap)
        self.control("pairing " + path)
        wait_for(lambda: os.path.exists(path), 20, what="the pairing code in " + path)
        with open(path) as f:
            code = f.read().strip()
        os.remove(path)
        return code

    def snapshot(self):
        self._snap += 1
        path = os.path.join(self.workdir, "frame-%03d.png" % self._snap)
        if os.path.exists(path):  # an earlier viewer's, in the same directory
            os.remove(path)
        self.control("snapshot " + path)
        wait_for(lambda: os.path.exists(path), 20, what="snapshot " + path)
        return path

    def log_text(self):
        try:
            with open(os.path.join(self.workdir, "vx.log"), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def count(self, text):
        return self.log_text().count(text)

    def wait_log_count(self, text, n, timeout=30):
        return wait_for(lambda: self.count(text) >= n, timeout, what="%d x %r in vx.log" % (n, text))

    def output(self):
        self.out.flush()
        self.out.seek(0)
        return self.out.read()

    def wait_exit(self, timeout=20):
        try:
            return self.proc.wait(timeout)
        finally:
            self.close()

    def close(self):
        if self._control is not None:
            os.close(self._control)
            self._control = None
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()


class ViewerTestCase(unittest.TestCase):
    """A temporary working directory with the simulator's catalogue in it."""

    camsim_args = ()

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="vistaro-e2e-")
        self.sim = CamSim(self.workdir, *self.camsim_args)
        logo = os.path.join(SOURCE, "assets", "Vistaro.roku.png")
        if os.path.exists(logo):
            shutil.copy(logo, self.workdir)
        self.viewer = None

    def start(self, *args, **kw):
        env = kw.pop("env", {})
        env.setdefault("VISTARO_UPDATE_HOST", self.sim.host)
        self.viewer = Viewer(self.workdir, args, env=env, **kw)
        return self.viewer

    def tearDown(self):
        if self.viewer is not None:
            self.viewer.close()
        self.sim.stop()
        if os.environ.get("VISTARO_KEEP_E2E"):
            print("kept", self.workdir)
        else:
            shutil.rmtree(self.workdir, ignore_errors=True)


def read_camera_list(path):
    """The cameras of a camera list file: (name, url, page url, longitude)."""
    with open(path, newline="") as f:
        lines = [line.rstrip("\r\n") for line in f]
    cams = []
    i = 1
    while i + 3 < len(lines) + 1 and i < len(lines) and lines[i] != "":
        if i + 3 >= len(lines):
            break
        cams.append((lines[i], lines[i + 1], lines[i + 2], float(lines[i + 3])))
        i += 4
    return cams


def mean_difference(a, b, box=None):
    """Mean absolute difference of two RGB pictures of one size, in a box."""
    from PIL import ImageChops, ImageStat
    a = a.convert("RGB")
    b = b.convert("RGB")
    if box:
        a = a.crop(box)
        b = b.crop(box)
    return sum(ImageStat.Stat(ImageChops.difference(a, b)).mean) / 3.0


def mean_level(img, box=None):
    from PIL import ImageStat
    img = img.convert("L")
    if box:
        img = img.crop(box)
    return ImageStat.Stat(img).mean[0]


def letterbox(inner, outer):
    """The largest box of inner's aspect ratio centred in outer: (x, y, w, h)."""
    iw, ih = inner
    ow, oh = outer
    if iw * oh >= ow * ih:
        w, h = ow, min(oh, (ow * ih + iw // 2) // iw)
    else:
        w, h = min(ow, (oh * iw + ih // 2) // ih), oh
    return ((ow - w) // 2, (oh - h) // 2, w, h)


def as_shown(picture, screen=(1280, 720), keep_aspect=True):
    """A picture as the screen shows it: scaled to fill it, or with its
    aspect ratio kept, centred between black bars."""
    from PIL import Image
    picture = picture.convert("RGB")
    if not keep_aspect:
        return picture.resize(screen)
    x, y, w, h = letterbox(picture.size, screen)
    out = Image.new("RGB", screen)
    out.paste(picture.resize((w, h)), (x, y))
    return out


def mean_colour(img, box):
    from PIL import ImageStat
    return ImageStat.Stat(img.convert("RGB").crop(box)).mean
