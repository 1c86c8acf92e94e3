#!/usr/bin/env python3
"""The composition job done with Pillow, for the comparison in compare.py.

  pillow_compose.py single OUT IN
  pillow_compose.py grid OUT IN1 .. IN16 [--draft]   (--draft: DCT-scaled decoding)
"""
import sys

from PIL import Image, ImageDraw, ImageFilter

WIDTH, HEIGHT = 1920, 1080


def caption(image, x, y, text, cell_w, cell_h):
    # A band darkened to half under light text, as the viewer draws it.
    box = (x, y, min(image.width, x + len(text) * cell_w), min(image.height, y + cell_h))
    band = image.crop(box).point(lambda v: v // 2)
    image.paste(band, box)
    ImageDraw.Draw(image).text((x, y), text, fill=(255, 255, 255))


def single(out, path):
    image = Image.open(path).convert("RGB")
    image = image.resize((WIDTH, HEIGHT), Image.NEAREST)
    image = image.filter(ImageFilter.BoxBlur(2))
    caption(image, 24, 48, "Harbour webcam, north pier", 24, 48)
    image.save(out, quality=100)


def grid(out, paths, draft):
    canvas = Image.new("RGB", (WIDTH, HEIGHT))
    cw, ch = WIDTH // 4, HEIGHT // 4
    for k, path in enumerate(paths[:16]):
        tile = Image.open(path)
        if draft:
            tile.draft("RGB", (cw, ch))
        tile = tile.convert("RGB").resize((cw, ch), Image.NEAREST)
        caption(tile, 8, 16, "Camera", 8, 16)
        canvas.paste(tile, (cw * (k % 4), ch * (k // 4)))
    canvas.save(out, quality=100)


if __name__ == "__main__":
    if sys.argv[1] == "single":
        single(sys.argv[2], sys.argv[3])
    else:
        args = [a for a in sys.argv[3:] if a != "--draft"]
        grid(sys.argv[2], args, "--draft" in sys.argv)
