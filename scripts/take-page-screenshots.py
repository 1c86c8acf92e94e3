#!/usr/bin/python3
"""Retakes the README's screenshots of the box's page (docs/) in headless
Chromium, against the real viewer on the camera simulator: the cameras list
at phone size and now showing at laptop size.

    scripts/take-page-screenshots.py [build folder]   (default: build)
"""
import os
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
os.environ["VISTARO_BUILD_DIR"] = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
sys.path.insert(0, os.path.join(ROOT, "tests", "page"))

from pagetest import LAPTOP, PHONE, Box, chromium, quit_browser, set_size, wait_for  # noqa: E402

box = Box(camsim_args=("--cameras", "8", "--width", "640", "--height", "360"), viewer_args=("-u-", "-d3", "-g2"),
          screen="1280x720")
browser = chromium(LAPTOP)
try:
    browser.get(box.base + "/#pair=" + box.code())
    wait_for(lambda: browser.execute_script("return document.getElementById('nav').hidden === false"), 30,
             what="paired")
    # Long enough for every camera to have been tried and the grid filled.
    time.sleep(25)
    shots = ((LAPTOP, "now", "page-laptop.png"), (PHONE, "cameras", "page-phone.png"),
             (PHONE, "health", "page-phone-health.png"))
    for size, view, target in shots:
        set_size(browser, size)
        browser.execute_script("location.hash = arguments[0]", view)
        wait_for(lambda: browser.execute_script(
            "return !document.getElementById('view-' + arguments[0]).hidden", view), 20, what=view)
        time.sleep(3)  # thumbnails and the TV's picture
        browser.execute_script("window.scrollTo(0, 0)")
        if not browser.save_screenshot(os.path.join(ROOT, "docs", target)):
            raise SystemExit("could not write docs/" + target)
        print("docs/" + target)
finally:
    quit_browser(browser)
    box.stop()
