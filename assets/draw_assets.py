#!/usr/bin/python3
"""Draws Vistaro's picture set: status icons, menu and button pictures, the
message box background and the logo.

Every picture is drawn at four times its size and scaled down, so edges come
out anti-aliased. The sizes are the widget rectangles the viewer gives them;
change one there and here together.

    assets/draw_assets.py [output folder]   (default: the folder of this script)
"""

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

SCALE = 4
FONT_DIR = "/usr/share/fonts/truetype/dejavu"

# One accent colour, white glyphs, dark translucent panels.
ACCENT = (63, 169, 245)
WHITE = (255, 255, 255)
PANEL = (16, 20, 28)
INK = (30, 34, 44)
# White button text needs a contrast of at least 4.5:1 on either button
# picture: the focused one is a deeper shade of the accent (5.8:1); the
# normal one is slate (8.3:1).
BUTTON_FOCUS = (20, 100, 190)


def font(size, bold=False):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size * SCALE)


class Canvas:
    """A transparent picture of w x h pixels, drawn in 1x coordinates."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * SCALE, h * SCALE), (0, 0, 0, 0))

    def layer(self):
        # Translucent shapes go on their own layer and are composited, so that
        # overlapping alpha blends instead of replacing.
        return Image.new("RGBA", self.img.size, (0, 0, 0, 0))

    def add(self, layer):
        self.img = Image.alpha_composite(self.img, layer)

    def save(self, path):
        # Premultiplied while scaling, so transparent pixels do not bleed
        # their colour into the edges.
        small = self.img.convert("RGBa").resize((self.w, self.h), Image.LANCZOS).convert("RGBA")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        small.save(path, optimize=True)
        print(f"{path}: {self.w} x {self.h}")


def s(v):
    return v * SCALE


def box(x0, y0, x1, y1):
    return [s(x0), s(y0), s(x1) - 1, s(y1) - 1]


def rounded_panel(c, x0, y0, x1, y1, radius, fill, outline=None, width=0):
    lay = c.layer()
    d = ImageDraw.Draw(lay)
    d.rounded_rectangle(box(x0, y0, x1, y1), radius=s(radius), fill=fill,
                        outline=outline, width=round(s(width)) if width else 0)
    c.add(lay)


def polygon(c, points, fill):
    lay = c.layer()
    ImageDraw.Draw(lay).polygon([(s(x), s(y)) for x, y in points], fill=fill)
    c.add(lay)


def rounded_triangle(c, points, radius, fill):
    """A triangle with rounded corners: its corners inset by radius, then
    grown back by a round-joined outline of that radius."""
    cx = sum(p[0] for p in points) / 3
    cy = sum(p[1] for p in points) / 3
    inner = []
    for x, y in points:
        dx, dy = x - cx, y - cy
        dist = math.hypot(dx, dy)
        k = (dist - radius * 2) / dist
        inner.append((cx + dx * k, cy + dy * k))
    lay = c.layer()
    d = ImageDraw.Draw(lay)
    pts = [(s(x), s(y)) for x, y in inner]
    d.polygon(pts, fill=fill)
    d.line(pts + [pts[0]], fill=fill, width=round(s(radius * 2)), joint="curve")
    for x, y in pts:
        r = s(radius)
        d.ellipse([x - r, y - r, x + r, y + r], fill=fill)
    c.add(lay)


def text(c, x, y, string, fnt, fill, anchor="la"):
    lay = c.layer()
    ImageDraw.Draw(lay).text((s(x), s(y)), string, font=fnt, fill=fill, anchor=anchor)
    c.add(lay)


def chevron(c, cx, cy, size, direction, fill, width):
    """An open arrowhead pointing left (-1) or right (+1)."""
    lay = c.layer()
    d = ImageDraw.Draw(lay)
    tip = (s(cx + direction * size / 2), s(cy))
    top = (s(cx - direction * size / 2), s(cy - size))
    bottom = (s(cx - direction * size / 2), s(cy + size))
    d.line([top, tip, bottom], fill=fill, width=round(s(width)), joint="curve")
    r = s(width) / 2
    for x, y in (top, tip, bottom):
        d.ellipse([x - r, y - r, x + r, y + r], fill=fill)
    c.add(lay)


# Status icons over the picture (bottom right of the screen).

def wait_background(path):
    # 124 x 106: holds the next / back arrows (top left) or the stop icon,
    # with a small activity ring at the bottom right.
    c = Canvas(124, 106)
    rounded_panel(c, 0, 0, 124, 106, 18, PANEL + (200,), (255, 255, 255, 50), 1)
    cx, cy, ring = 100, 82, 11
    for i in range(8):
        a = -math.pi / 2 + i * math.pi / 4
        x, y = cx + ring * math.cos(a), cy + ring * math.sin(a)
        alpha = 60 + i * 27
        r = 2.2 + i * 0.15
        lay = c.layer()
        ImageDraw.Draw(lay).ellipse([s(x - r), s(y - r), s(x + r), s(y + r)], fill=ACCENT + (alpha,))
        c.add(lay)
    c.save(path)


def pause_background(path):
    # 97 x 82: the pause bars sit at (25, 15) to (63, 59); a caption below.
    c = Canvas(97, 82)
    rounded_panel(c, 0, 0, 97, 82, 16, PANEL + (200,), (255, 255, 255, 50), 1)
    text(c, 44, 72, "PAUSED", font(10, bold=True), ACCENT + (255,), anchor="mm")
    c.save(path)


def double_arrow(path, direction):
    # 65 x 39: two solid triangles, fast-forward (+1) or rewind (-1).
    c = Canvas(65, 39)
    for i in range(2):
        left = 6 + i * 26
        right = left + 27
        if direction > 0:
            pts = [(left, 5), (right, 19.5), (left, 34)]
        else:
            pts = [(65 - left, 5), (65 - right, 19.5), (65 - left, 34)]
        rounded_triangle(c, pts, 1.6, WHITE + (255,))
    c.save(path)


def pause_icon(path):
    # 38 x 44: two rounded bars.
    c = Canvas(38, 44)
    rounded_panel(c, 7, 6, 16, 38, 3, WHITE + (255,))
    rounded_panel(c, 22, 6, 31, 38, 3, WHITE + (255,))
    c.save(path)


def rotate_ccw_icon(path):
    # 38 x 44: a counter-clockwise arrow, shown while the viewer shuts down.
    c = Canvas(38, 44)
    lay = c.layer()
    d = ImageDraw.Draw(lay)
    cx, cy, r, w = 19, 24, 12, 4
    # PIL angles run clockwise from 3 o'clock; leave a gap at the top right.
    d.arc([s(cx - r), s(cy - r), s(cx + r), s(cy + r)], start=-40, end=250,
          fill=WHITE + (255,), width=round(s(w)))
    c.add(lay)
    # Arrowhead at the arc's start (top right), pointing counter-clockwise (up and left).
    a = math.radians(-40)
    ex, ey = cx + r * math.cos(a) - w / 2 * math.cos(a), cy + r * math.sin(a) - w / 2 * math.sin(a)
    tangent = (math.sin(a), -math.cos(a))   # counter-clockwise direction
    normal = (math.cos(a), math.sin(a))
    size = 7.5
    tip = (ex + tangent[0] * size, ey + tangent[1] * size)
    b1 = (ex + normal[0] * size * 0.9, ey + normal[1] * size * 0.9)
    b2 = (ex - normal[0] * size * 0.9, ey - normal[1] * size * 0.9)
    rounded_triangle(c, [tip, b1, b2], 0.6, WHITE + (255,))
    c.save(path)


# Options menu spinner: 429 x 63, the choice text is drawn over it.

def spinner(path, highlight):
    c = Canvas(429, 63)
    if highlight:
        rounded_panel(c, 1, 1, 428, 62, 30, (28, 40, 60, 235), ACCENT + (255,), 3)
        arrows = ACCENT + (255,)
    else:
        rounded_panel(c, 1, 1, 428, 62, 30, PANEL + (215,), (255, 255, 255, 70), 2)
        arrows = (255, 255, 255, 150)
    chevron(c, 28, 31.5, 8, -1, arrows, 3.5)
    chevron(c, 401, 31.5, 8, +1, arrows, 3.5)
    c.save(path)


# Wide text button: 180 x 48, on the light message box.

def text_button(path, highlight):
    c = Canvas(180, 48)
    if highlight:
        rounded_panel(c, 0, 0, 180, 48, 24, BUTTON_FOCUS + (255,), (255, 255, 255, 255), 2)
    else:
        rounded_panel(c, 0, 0, 180, 48, 24, (70, 78, 96, 255), (255, 255, 255, 90), 1)
    c.save(path)


# Message box: 860 x 460, black text from (10, 50), logo at (550, 50),
# OK button at (130, 350).

def message_box(path):
    c = Canvas(860, 460)
    # A soft edge under the panel.
    rounded_panel(c, 0, 0, 860, 460, 30, (0, 0, 0, 70))
    rounded_panel(c, 3, 3, 857, 457, 27, (246, 247, 250, 255), (200, 205, 215, 255), 1)
    # Accent strip along the top edge.
    lay = c.layer()
    d = ImageDraw.Draw(lay)
    d.rounded_rectangle(box(3, 3, 857, 457), radius=s(27), fill=ACCENT + (255,))
    # Drawing replaces pixels on a layer: clear all but the top rows.
    d.rectangle(box(0, 15, 860, 460), fill=(0, 0, 0, 0))
    c.add(lay)
    c.save(path)


def logo(path):
    # 280 x 84, on the light message box.
    c = Canvas(280, 84)
    # Camera mark: accent rounded square with a lens.
    rounded_panel(c, 8, 8, 76, 76, 16, ACCENT + (255,))
    lay = c.layer()
    d = ImageDraw.Draw(lay)
    d.ellipse(box(22, 22, 62, 62), fill=WHITE + (255,))
    d.ellipse(box(31, 31, 53, 53), fill=INK + (255,))
    d.ellipse(box(36, 34, 43, 41), fill=WHITE + (200,))
    d.ellipse(box(62, 14, 70, 22), fill=WHITE + (230,))
    c.add(lay)
    text(c, 88, 44, "Vistaro", font(40, bold=True), INK + (255,), anchor="ls")
    text(c, 90, 66, "LIVE WEBCAMS", font(13, bold=True), ACCENT + (255,), anchor="ls")
    c.save(path)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    g = os.path.join(out, "graphics")
    wait_background(os.path.join(g, "photo", "icon-bkg-wait-32.png"))
    pause_background(os.path.join(g, "photo", "icon-bkg-32.png"))
    double_arrow(os.path.join(g, "photo", "next-24.png"), +1)
    double_arrow(os.path.join(g, "photo", "back.png"), -1)
    pause_icon(os.path.join(g, "photo", "pause-24.png"))
    rotate_ccw_icon(os.path.join(g, "photo", "rotate-CCW.png"))
    spinner(os.path.join(g, "common", "spinner-wide-normal.png"), False)
    spinner(os.path.join(g, "common", "spinner-wide-highlight.png"), True)
    text_button(os.path.join(g, "common", "textbutton-wide-normal.png"), False)
    text_button(os.path.join(g, "common", "textbutton-wide-highlight.png"), True)
    message_box(os.path.join(g, "common", "option-win.png"))
    logo(os.path.join(out, "Vistaro.roku.png"))


if __name__ == "__main__":
    main()
