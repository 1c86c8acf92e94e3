#!/usr/bin/python3
"""Retakes the README's screenshots (docs/) from the real viewer, headless,
on the camera simulator: paused with the options menu open on its longest
option name, the help dialog over a 2 x 2 grid (with and without the web
page's card), the notice of daylight rotation when it is night at every
camera, the screen of a fresh install and the status picture of cameras
that do not answer.

    scripts/take-screenshots.py [build folder] [file name ...]

The build folder is build by default; file names (such as
screenshot-menu.png) retake only those.
"""
import os
import shutil
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
os.environ["VISTARO_BUILD_DIR"] = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import vistaro_e2e as e2e  # noqa: E402


WANTED = sys.argv[2:]


def take(args, keys, ready, target, prepare=None):
    if WANTED and target not in WANTED:
        return
    case = e2e.ViewerTestCase()
    case.camsim_args = ("--no-faults", "--cameras", "8", "--width", "640", "--height", "480")
    case.setUp()
    try:
        if prepare:
            prepare(case)
        v = case.start("-u-", *args)
        ready(v)
        for key in keys:
            v.key(key)
        time.sleep(0.5)
        shutil.copy(v.snapshot(), os.path.join(ROOT, "docs", target))
        print("docs/" + target)
        if keys:
            v.key("select")  # closes what is open
        v.key("exit")
        v.wait_exit(30)
    finally:
        case.tearDown()


take(("-d30",), ("menu", "down"), lambda v: v.wait_log_count("Showing image...", 1, timeout=60),
     "screenshot-menu.png")
def full_grid(v):
    from PIL import Image
    cells = [(x + 60, y + 60, x + 420, y + 300) for x in (0, 640) for y in (0, 360)]
    e2e.wait_for(lambda: all(e2e.mean_level(Image.open(v.snapshot()), c) > 25 for c in cells), 120, step=1,
                 what="four pictures in the grid")


take(("-d5", "-g2", "-t4"), ("info",), full_grid, "screenshot-help.png")


def every_camera_at_midnight(case):
    """The simulator's catalogue moved to where it is now solar midnight."""
    path = os.path.join(case.workdir, "image.dat")
    cams = e2e.read_camera_list(path)
    longitude = ((0 - int(time.time()) % 86400) % 86400) / 240.0
    longitude = longitude - 360 if longitude > 180 else longitude
    with open(path, "w") as f:
        f.write("1.000000\n")
        for name, url, page, _ in cams:
            f.write("%s\n%s\n%s\n%f\n" % (name, url, page, longitude))


take(("-d5", "--daylight"), (), lambda v: v.wait_log_count("Showing notice:", 1, timeout=60),
     "screenshot-daylight-notice.png", prepare=every_camera_at_midnight)


def empty_catalogue(case):
    """A fresh install: no cameras at all."""
    with open(os.path.join(case.workdir, "image.dat"), "w") as f:
        f.write("1.000000\n")


def refused_cameras(case):
    """Cameras that do not answer: the status picture says so."""
    path = os.path.join(case.workdir, "image.dat")
    with open(path, "w") as f:
        f.write("1.000000\n")
        for i in range(3):
            f.write("Harbour Cam %d\nhttp://127.0.0.1:9/cam%d.jpg\nhttp://127.0.0.1:9/\n0.000000\n" % (i, i))


def wrong_codes(v):
    """Ten wrong codes from two addresses close the window; a key the
    remote does not use then shows the help dialog with the way to open
    another."""
    full_grid(v)
    from test_web import Web
    e2e.wait_for(lambda: "Pairing code:" in v.output(), 30, what="the pairing code")
    for i in range(10):
        Web(web_page.port, "127.0.0.%d" % (2 + i // 5)).pair("0000-0000")
    time.sleep(0.5)


def web_page(port=[0]):
    port[0] = e2e.free_port()
    web_page.port = port[0]
    return "--web=127.0.0.1:%d" % port[0]


take(("-d5", web_page()), (), lambda v: v.wait_log_count("Showing status:", 1, timeout=60),
     "screenshot-pairing.png", prepare=empty_catalogue)
take(("-d5",), (), lambda v: v.wait_log_count("Showing status:", 1, timeout=60),
     "screenshot-status.png", prepare=refused_cameras)
take(("-d5", "-g2", "-t4", web_page()), ("info",), full_grid, "screenshot-help-pairing.png")
take(("-d5", "-g2", "-t4", web_page()), (0x61,), wrong_codes, "screenshot-pairing-closed.png")
