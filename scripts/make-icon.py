#!/usr/bin/env python3
"""Draws the game's icon, a house on a grass tile seen through the game's camera, from the committed
models: python3 scripts/make-icon.py [OUT.png] (default assets/Pictures/Icon.png, 256 x 256)."""

import os
import sys

sys.dont_write_bytecode = True
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "models"))

import preview  # noqa: E402
from meshkit import load_gltf  # noqa: E402

SIZE = 256


def main(arguments):
    output = arguments[1] if len(arguments) > 1 else os.path.join(ROOT, "assets", "Pictures", "Icon.png")
    models = [load_gltf(os.path.join(ROOT, "assets", "Models", name + ".gltf")) for name in ("GrassTile", "House")]
    pixels = bytearray(preview.BACKGROUND * (SIZE * SIZE))
    depth = [float("inf")] * (SIZE * SIZE)
    for model in models:
        preview.draw(model, pixels, depth, SIZE, SIZE / 2.0, SIZE * 0.66, 170.0)
    preview.write_png(output, SIZE, SIZE, pixels)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
