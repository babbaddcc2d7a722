#!/usr/bin/env python3
"""Draws models as the game's camera sees them into one PNG, for a quick look while editing them.

Usage: python3 tools/models/preview.py OUT.png [--scale PIXELS_PER_UNIT] [--columns N] MODEL.gltf...
       python3 tools/models/preview.py OUT.png --scene [--scale PIXELS_PER_UNIT] MODEL.gltf@X,Y,Z...

The first form draws each model in a cell of its own; the second places all models, each at its offset,
in one picture (a board with its buildings, say).

Orthographic, yaw 225 and pitch 35 degrees as in the game, flat shading with light from the upper
left and back faces culled (a face wound the wrong way shows as a hole). All models share one scale,
so heights compare across the sheet.
"""

import math
import os
import struct
import sys
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from meshkit import add, cross, dot, load_gltf, normalised, sub  # noqa: E402

PITCH = math.radians(35.0)
RIGHT = (-math.sqrt(0.5), 0.0, math.sqrt(0.5))
UP = (math.sin(PITCH) * math.sqrt(0.5), math.cos(PITCH), math.sin(PITCH) * math.sqrt(0.5))
FORWARD = normalised(cross(UP, RIGHT))
LIGHT = normalised((-0.6 * RIGHT[0] + 0.8 * UP[0] - 0.5 * FORWARD[0],
                    -0.6 * RIGHT[1] + 0.8 * UP[1] - 0.5 * FORWARD[1],
                    -0.6 * RIGHT[2] + 0.8 * UP[2] - 0.5 * FORWARD[2]))
AMBIENT = 0.55
BACKGROUND = (143, 204, 242)


def project(point):
    return dot(point, RIGHT), dot(point, UP), dot(point, FORWARD)


def write_png(path, width, height, pixels):
    rows = b"".join(b"\x00" + bytes(pixels[y * width * 3:(y + 1) * width * 3]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as handle:
        handle.write(b"\x89PNG\r\n\x1a\n")
        handle.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        handle.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        handle.write(chunk(b"IEND", b""))


def draw(model, pixels, depth, width, origin_x, origin_y, scale, offset=(0.0, 0.0, 0.0), owners=None):
    """Rasterises the model; each pixel it wins gets its shaded colour and, where owners is given, the
    index of the triangle that shows there."""
    for index in range(model.triangle_count()):
        corners = [add(corner, offset) for corner in model.positions[index * 3:index * 3 + 3]]
        normal = model.normals[index * 3]
        if dot(normal, FORWARD) >= 0.0:
            continue
        shade = AMBIENT + (1.0 - AMBIENT) * max(0.0, dot(normal, LIGHT))
        color = model.colors[index * 3]
        rgb = [min(255, int(round(255 * c * shade))) for c in color[:3]]
        screen = []
        for corner in corners:
            x, y, z = project(corner)
            screen.append((origin_x + x * scale, origin_y - y * scale, z))
        (x0, y0, z0), (x1, y1, z1), (x2, y2, z2) = screen
        area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)
        if abs(area) < 1e-9:
            continue
        left, right = int(max(0, math.floor(min(x0, x1, x2)))), int(min(width - 1, math.ceil(max(x0, x1, x2))))
        top = int(max(0, math.floor(min(y0, y1, y2))))
        bottom = int(min(len(depth) // width - 1, math.ceil(max(y0, y1, y2))))
        for py in range(top, bottom + 1):
            cy = py + 0.5
            for px in range(left, right + 1):
                cx = px + 0.5
                w0 = ((x1 - cx) * (y2 - cy) - (x2 - cx) * (y1 - cy)) / area
                w1 = ((x2 - cx) * (y0 - cy) - (x0 - cx) * (y2 - cy)) / area
                w2 = 1.0 - w0 - w1
                if w0 < 0.0 or w1 < 0.0 or w2 < 0.0:
                    continue
                z = w0 * z0 + w1 * z1 + w2 * z2
                slot = py * width + px
                if z < depth[slot]:
                    depth[slot] = z
                    if pixels is not None:
                        pixels[slot * 3:slot * 3 + 3] = rgb
                    if owners is not None:
                        owners[slot] = index


# Pixels per unit on the game's reference canvas (1920 pixels over an orthographic height of 15).
CANVAS_SCALE = 128.0


def color_coverage(model, scale=CANVAS_SCALE):
    """How many pixels of each colour the model shows through the game's camera."""
    screen = [project(point) for point in model.positions]
    left, top = min(p[0] for p in screen), max(p[1] for p in screen)
    width = int((max(p[0] for p in screen) - left) * scale) + 2
    height = int((top - min(p[1] for p in screen)) * scale) + 2
    depth = [float("inf")] * (width * height)
    owners = [-1] * (width * height)
    draw(model, None, depth, width, -left * scale, top * scale, scale, owners=owners)
    counts = {}
    for owner in owners:
        if owner >= 0:
            color = model.colors[owner * 3][:3]
            counts[color] = counts.get(color, 0) + 1
    return counts


def draw_scene(output, scale, placements):
    models = []
    for placement in placements:
        path, _, where = placement.partition("@")
        offset = tuple(float(v) for v in where.split(",")) if where else (0.0, 0.0, 0.0)
        models.append((load_gltf(path), offset))
    screen = [project(add(point, offset)) for model, offset in models for point in model.positions]
    margin = 8
    left, right = min(p[0] for p in screen), max(p[0] for p in screen)
    low, high = min(p[1] for p in screen), max(p[1] for p in screen)
    width, height = int((right - left) * scale) + 2 * margin, int((high - low) * scale) + 2 * margin
    pixels = bytearray(BACKGROUND * (width * height))
    depth = [float("inf")] * (width * height)
    for model, offset in models:
        draw(model, pixels, depth, width, margin - left * scale, margin + high * scale, scale, offset)
    write_png(output, width, height, pixels)
    return 0


def main(arguments):
    if len(arguments) < 3:
        sys.stderr.write(__doc__)
        return 2
    output = arguments[1]
    scale = 160.0
    columns = 4
    paths = []
    scene = False
    index = 2
    while index < len(arguments):
        if arguments[index] == "--scene":
            scene = True
            index += 1
        elif arguments[index] == "--scale":
            scale = float(arguments[index + 1])
            index += 2
        elif arguments[index] == "--columns":
            columns = int(arguments[index + 1])
            index += 2
        else:
            paths.append(arguments[index])
            index += 1
    if scene:
        return draw_scene(output, scale, paths)
    models = [load_gltf(path) for path in paths]
    # One cell size for every model, from the largest projected extent.
    extent_x = extent_up = extent_down = 0.0
    for model in models:
        for point in model.positions:
            x, y, _ = project(point)
            extent_x = max(extent_x, abs(x))
            extent_up = max(extent_up, y)
            extent_down = max(extent_down, -y)
    margin = 8
    cell_width = int(2 * extent_x * scale) + 2 * margin
    cell_height = int((extent_up + extent_down) * scale) + 2 * margin
    columns = min(columns, len(models))
    rows = (len(models) + columns - 1) // columns
    width, height = cell_width * columns, cell_height * rows
    pixels = bytearray(BACKGROUND * (width * height))
    depth = [float("inf")] * (width * height)
    for number, model in enumerate(models):
        column, row = number % columns, number // columns
        origin_x = column * cell_width + cell_width / 2.0
        origin_y = row * cell_height + margin + extent_up * scale
        draw(model, pixels, depth, width, origin_x, origin_y, scale)
    write_png(output, width, height, pixels)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
