#!/usr/bin/env python3
"""Draws the page's icons, the desktop icon's house on a grass tile at the sizes a web app manifest asks
for: python3 web/make-icons.py OUT_FOLDER (writes icon-192.png and icon-512.png)."""

import os
import sys

sys.dont_write_bytecode = True
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "models"))

import preview  # noqa: E402
from meshkit import load_gltf  # noqa: E402

SIZES = (192, 512)
# The desktop icon's framing (scripts/make-icon.py), 170 pixels per unit at 256 pixels.
SCALE_PER_PIXEL = 170.0 / 256.0


def main(arguments):
    folder = arguments[1]
    os.makedirs(folder, exist_ok=True)
    models = [load_gltf(os.path.join(ROOT, "assets", "Models", name + ".gltf")) for name in ("GrassTile", "House")]
    for size in SIZES:
        pixels = bytearray(preview.BACKGROUND * (size * size))
        depth = [float("inf")] * (size * size)
        for model in models:
            preview.draw(model, pixels, depth, size, size / 2.0, size * 0.66, SCALE_PER_PIXEL * size)
        preview.write_png(os.path.join(folder, "icon-%d.png" % size), size, size, pixels)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
