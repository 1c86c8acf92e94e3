#!/usr/bin/python3
"""The box's page as a person feels it, in headless Chromium against the real
viewer on loopback:

- the page's weight: every file it is made of (goal: under 150 KB);
- navigation to the cameras list shown, with 10,000 cameras (goal: under 1 s);
- pressing Next in the page to the new picture's event, at delay 0 (goal:
  under 1 s), and to the new picture loaded in the page.

    bench/page/page_bench.py [build folder] [--rounds N]
"""
import os
import statistics
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
args = [a for a in sys.argv[1:] if not a.startswith("--")]
ROUNDS = int(sys.argv[sys.argv.index("--rounds") + 1]) if "--rounds" in sys.argv else 7
if args and args[-1].isdigit():
    args.pop()
os.environ["VISTARO_BUILD_DIR"] = os.path.abspath(args[0] if args else os.path.join(ROOT, "build"))
sys.path.insert(0, os.path.join(ROOT, "tests", "page"))

import pagetest  # noqa: E402
from pagetest import COLOURS, Box, Cameras, chromium, quit_browser, wait_for  # noqa: E402


def figure(name, values, unit="ms", goal=None):
    values = sorted(values)
    text = "%-44s median %7.1f %s   max %7.1f %s" % (name, statistics.median(values), unit, values[-1], unit)
    if goal is not None:
        text += "   (goal < %g %s: %s)" % (goal, unit, "met" if values[-1] < goal else "NOT met")
    print(text, flush=True)


def weight():
    page = os.path.join(ROOT, "web", "page")
    files = sorted(f for f in os.listdir(page) if os.path.isfile(os.path.join(page, f)))
    total = 0
    for f in files:
        size = os.path.getsize(os.path.join(page, f))
        total += size
        print("  %-12s %7d bytes" % (f, size))
    print("%-44s %7.1f KB (%d bytes; goal < 150 KB: %s)" % ("page weight, all files", total / 1024, total,
                                                             "met" if total < 150 * 1024 else "NOT met"), flush=True)


def pair(browser, box):
    browser.get(box.base + "/#pair=" + box.code())
    wait_for(lambda: browser.execute_script("return document.getElementById('nav').hidden === false"), 30,
             what="paired")


def cameras_list(cams):
    box = Box(cameras=[("Camera %05d" % i, cams.url("/%s.jpg" % COLOURS[i % 4])) for i in range(10000)],
              viewer_args=("-u-", "-d30"))
    browser = chromium()
    try:
        pair(browser, box)
        times, api = [], []
        for n in range(ROUNDS + 1):
            browser.get("about:blank")
            browser.get(box.base + "/?round=%d#cameras" % n)
            shown = wait_for(lambda: browser.execute_script(
                "const m = performance.getEntriesByName('cameras-shown')[0];"
                "return m && document.querySelectorAll('#cam-list .cam').length ? m.startTime : null;"), 30,
                what="the cameras list")
            times.append(shown)
            if shown > 5000:
                print("  slow round %d: %r" % (n, browser.execute_script(
                    "return [document.getElementById('cam-msg').textContent,"
                    " performance.getEntriesByType('resource').map(e => [e.name.replace(location.origin, ''),"
                    " Math.round(e.startTime), Math.round(e.responseEnd)])]")), flush=True)
            api.append(browser.execute_script(
                "const e = performance.getEntriesByType('resource').filter(e => e.name.includes('/api/cameras'))[0];"
                "return e ? [e.responseEnd - e.requestStart, e.encodedBodySize] : [0, 0];"))
        figure("  of which the /api/cameras reply", [a[0] for a in api])
        print("  /api/cameras reply: %d bytes" % api[-1][1])
        rows = browser.execute_script("return document.querySelectorAll('#cam-list .cam').length")
        # The first load is the viewer's first look at every camera's health
        # record; it is printed by itself, and the rest are the figure.
        print("%-44s %7.1f ms (the viewer's first /api/cameras: %.1f ms)" % (
            "first navigation to 10,000 cameras shown", times[0], api[0][0]))
        print("  rounds: " + " ".join("%.0f" % t for t in times), flush=True)
        times, api = times[1:], api[1:]
        figure("navigation to 10,000 cameras shown", times, goal=1000)
        print("  rows in the page: %d of 10000" % rows)
        # Scrolling: frames while the list is scrolled from top to bottom.
        frames = browser.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const gaps = []; let last = performance.now(); const end = document.body.scrollHeight;
            let y = 0;
            function step(t) {
              gaps.push(t - last); last = t; y += 400; window.scrollTo(0, y);
              if (y < end && gaps.length < 600) requestAnimationFrame(step); else done(gaps.slice(1));
            }
            requestAnimationFrame(step);""")
        figure("frame time while scrolling the list", frames)
    finally:
        quit_browser(browser)
        box.stop()


def next_picture(cams):
    box = Box(cameras=[("Cam %s" % c, cams.url("/%s.jpg" % c)) for c in COLOURS[:4]],
              viewer_args=("-u-", "-d0", "-g1"))
    browser = chromium()
    try:
        pair(browser, box)
        browser.execute_script("location.hash = 'now'")
        browser.execute_script("""
            window.benchEvents = []; window.benchLoads = [];
            const es = new EventSource('/api/events');
            es.addEventListener('picture', () => window.benchEvents.push(performance.now()));
            document.getElementById('tv-picture').addEventListener('load', () => window.benchLoads.push(performance.now()));""")
        wait_for(lambda: browser.execute_script("return window.benchEvents.length > 0"), 60, what="pictures")
        to_event, to_page = [], []
        for _ in range(ROUNDS * 3):
            took = browser.execute_async_script("""
                const done = arguments[arguments.length - 1];
                const t0 = performance.now();
                document.querySelector('button[data-key=next]').click();
                const until = t0 + 10000;
                (function wait() {
                  const e = window.benchEvents.find(t => t > t0), l = window.benchLoads.find(t => t > (e || Infinity));
                  if (e && l) done([e - t0, l - t0]);
                  else if (performance.now() > until) done(null);
                  else setTimeout(wait, 5);
                })();""")
            if took:
                to_event.append(took[0])
                to_page.append(took[1])
            time.sleep(0.3)
        figure("Next pressed to the picture event (delay 0)", to_event, goal=1000)
        figure("Next pressed to the picture in the page", to_page)
    finally:
        quit_browser(browser)
        box.stop()


weight()
cams = Cameras()
try:
    cameras_list(cams)
    next_picture(cams)
finally:
    cams.stop()
