#!/usr/bin/env python3
"""Writes the game's low-poly glTF 2.0 models into a folder (the committed copy lives in assets/Models).

Usage: python3 tools/models/generate_models.py OUTPUT_FOLDER

The camera looks at the city from the -X/-Z side (yaw 225 degrees), so fronts with doors and most
windows face -Z and -X; the other sides get plainer detail.
"""

import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from meshkit import (Mesh, add, centroid, gltf_text, lerp, normalised, polygon_normal, rectangle, ring,  # noqa: E402
                     scale)

# Palette, as display colours.
CANVAS = (0.96, 0.94, 0.88)
CANVAS_STRIPE = (0.86, 0.22, 0.2)
CANVAS_FLAP = (0.8, 0.7, 0.56)
CREAM = (0.96, 0.89, 0.72)
BROWN_ROOF = (0.58, 0.36, 0.22)
YELLOW = (0.98, 0.8, 0.3)
RED_ROOF = (0.82, 0.26, 0.2)
BRICK = (0.66, 0.36, 0.3)
BLUE_WALL = (0.42, 0.6, 0.86)
GREY_ROOF = (0.5, 0.53, 0.58)
TERRACOTTA = (0.82, 0.44, 0.3)
TEAL_GLASS = (0.2, 0.66, 0.68)
SILVER_BLUE = (0.64, 0.75, 0.88)
SILVER_LINE = (0.48, 0.58, 0.74)
WHITE_STONE = (0.95, 0.94, 0.9)
STONE_SHADE = (0.84, 0.82, 0.77)
GOLD = (0.96, 0.76, 0.24)
TRIM = (0.97, 0.96, 0.92)
CONCRETE = (0.84, 0.86, 0.86)
WINDOW = (0.62, 0.8, 0.94)
WINDOW_WARM = (0.99, 0.9, 0.6)
DOOR = (0.52, 0.33, 0.2)
GRASS = (0.49, 0.76, 0.36)
GRASS_DARK = (0.4, 0.67, 0.31)
GRASS_SIDE = (0.42, 0.66, 0.3)
EARTH = (0.58, 0.43, 0.3)
EARTH_DARK = (0.5, 0.37, 0.26)
FRAME_TOP = (0.94, 0.91, 0.83)
FRAME_SIDE = (0.84, 0.8, 0.72)
WOOD_LIGHT = (0.8, 0.66, 0.48)
STONE_LIGHT = (0.88, 0.85, 0.78)
SLOT = (0.8, 0.76, 0.68)
PINE = (0.22, 0.55, 0.32)
PINE_TOP = (0.28, 0.62, 0.35)
LEAVES = (0.42, 0.7, 0.3)
LEAVES_TOP = (0.5, 0.78, 0.34)
TRUNK = (0.52, 0.35, 0.22)
ROCK = (0.62, 0.62, 0.64)
ROCK_DARK = (0.52, 0.52, 0.56)
ROAD = (0.46, 0.47, 0.51)
ROAD_LINE = (0.96, 0.95, 0.86)
WATER = (0.34, 0.62, 0.9)
SAND = (0.86, 0.79, 0.56)
HILL = (0.52, 0.78, 0.38)
HILL_TOP = (0.58, 0.82, 0.42)

VISIBLE_SIDES = ("-z", "-x")
ALL_SIDES = ("-z", "-x", "+z", "+x")


# ----------------------------------------------------------------------------------------------------
# Building parts


def side_length(bounds, side):
    x0, x1, z0, z1 = bounds
    return (z1 - z0) if side in ("-x", "+x") else (x1 - x0)


def window(mesh, bounds, side, center_u, y0, y1, width, glass=WINDOW, frame=TRIM):
    """A framed window: a frame panel with a smaller glass panel just in front of it."""
    mesh.wall_panel(side, bounds, center_u, y0, y1, width, frame, proud=0.003)
    border = min(0.012, width * 0.15)
    mesh.wall_panel(side, bounds, center_u, y0 + border, y1 - border, width - 2 * border, glass, proud=0.006)


def window_row(mesh, bounds, sides, count, y0, y1, width, glass=WINDOW, frame=TRIM, skip=None):
    """count evenly spaced windows across each of the given walls; skip maps a side to indices left out."""
    for side in sides:
        span = side_length(bounds, side)
        for index in range(count):
            if skip and index in skip.get(side, ()):
                continue
            center_u = span * ((index + 0.5) / count - 0.5)
            window(mesh, bounds, side, center_u, y0, y1, width, glass, frame)


def door(mesh, bounds, side, center_u, height, width):
    mesh.wall_panel(side, bounds, center_u, 0.0, height + 0.012, width + 0.024, TRIM, proud=0.003)
    mesh.wall_panel(side, bounds, center_u, 0.0, height, width, DOOR, proud=0.006)


def gable_roof(mesh, bounds, eave, ridge, overhang, thickness, roof_color, wall_color):
    """A pitched roof with its ridge along x: gable triangles in the wall colour and two roof slabs.

    ridge is the height of the roof's top surface at the ridge line.
    """
    x0, x1, z0, z1 = bounds
    middle = (z0 + z1) / 2.0
    for x, outward in ((x0, -1.0), (x1, 1.0)):
        mesh.polygon([(x, eave, z0), (x, eave, z1), (x, ridge - thickness, middle)], wall_color, (outward, 0.0, 0.0))
    slope = (ridge - eave) / (middle - z0)
    low = eave - overhang * slope + thickness
    underside = tuple(c * 0.82 for c in roof_color)
    for z_eave in (z0 - overhang, z1 + overhang):
        top = [(x0 - overhang, low, z_eave), (x1 + overhang, low, z_eave), (x1 + overhang, ridge, middle),
               (x0 - overhang, ridge, middle)]
        bottom = [(x, y - thickness, z) for (x, y, z) in top]
        faces = [top, bottom]
        colors = [roof_color, underside]
        for index in range(4):
            following = (index + 1) % 4
            faces.append([top[index], top[following], bottom[following], bottom[index]])
            colors.append(underside)
        mesh.solid(faces, colors)


def walls(mesh, bounds, y0, y1, color):
    """The upright walls of a block; its top is left out, as a roof, ledge or cornice always covers it."""
    x0, x1, z0, z1 = bounds
    mesh.prism(rectangle(x0, x1, z0, z1, y0), rectangle(x0, x1, z0, z1, y1), color)


def tent():
    mesh = Mesh()
    # A round canvas tent: a cone reads as a triangle from wherever the camera looks.
    radius, apex, sides = 0.3, 0.25, 8
    phase = math.pi / 8  # puts one face square to the camera, for the door flap
    origin = (0.0, 0.0, 0.0)

    def level(y):
        return ring(origin, radius * (1.0 - y / apex), radius * (1.0 - y / apex), y, sides, phase)

    band_low, band_high = 0.07, 0.115
    mesh.prism(level(0.0), level(band_low), CANVAS)
    mesh.prism(level(band_low), level(band_high), CANVAS_STRIPE)
    mesh.prism(level(band_high), [(0.0, apex, 0.0)], CANVAS)
    # The door flap on the face towards the camera (the one around -X -Z).
    base = level(0.0)
    front_left, front_right = base[2], base[3]
    tip = (0.0, apex, 0.0)
    normal = normalised(polygon_normal([front_left, front_right, tip]))
    if normal[0] > 0.0:
        normal = scale(normal, -1.0)
    middle = scale(add(front_left, front_right), 0.5)
    flap = [add(point, scale(normal, 0.004)) for point in (lerp(front_left, front_right, 0.22),
                                                             lerp(front_left, front_right, 0.78),
                                                             lerp(middle, tip, 0.6))]
    mesh.polygon(flap, CANVAS_FLAP, normal)
    # Poles cross at the top and stick out of it.
    for index in range(3):
        angle = phase + 2.0 * math.pi * index / 3
        foot = ring((0.0, 0.0, 0.0), 0.012, 0.012, apex - 0.04, 4, angle)
        lean = (0.035 * math.cos(angle), 0.0, -0.035 * math.sin(angle))
        head = ring(lean, 0.01, 0.01, 0.28, 4, angle)
        mesh.prism(foot, head, DOOR, DOOR)
    return mesh, CANVAS


def pitched_house(bounds, eave, ridge, overhang, wall_color, roof_color, door_u, door_height):
    """Walls under a gable roof, with the front door on the wall the camera sees best."""
    mesh = Mesh()
    walls(mesh, bounds, 0.0, eave, wall_color)
    gable_roof(mesh, bounds, eave, ridge, overhang, 0.03, roof_color, wall_color)
    door(mesh, bounds, "-z", door_u, door_height, 0.085)
    return mesh


def cottage():
    bounds = (-0.27, 0.27, -0.22, 0.22)
    mesh = pitched_house(bounds, 0.22, 0.38, 0.045, CREAM, BROWN_ROOF, -0.09, 0.14)
    window(mesh, bounds, "-z", 0.1, 0.08, 0.16, 0.1)
    window_row(mesh, bounds, ("-x", "+x", "+z"), 1, 0.08, 0.16, 0.1)
    return mesh, CREAM


def house():
    bounds = (-0.3, 0.3, -0.25, 0.25)
    mesh = pitched_house(bounds, 0.28, 0.44, 0.05, YELLOW, RED_ROOF, 0.0, 0.17)
    # The chimney stands on the slope that faces the camera.
    mesh.box(0.12, 0.21, 0.3, 0.5, -0.17, -0.08, BRICK, STONE_SHADE)
    window_row(mesh, bounds, ("-z",), 3, 0.1, 0.2, 0.1, skip={"-z": (1,)})
    window_row(mesh, bounds, ("-x", "+x", "+z"), 2, 0.1, 0.2, 0.1)
    return mesh, YELLOW


def townhouse():
    bounds = (-0.28, 0.28, -0.3, 0.3)
    mesh = pitched_house(bounds, 0.46, 0.65, 0.04, BLUE_WALL, GREY_ROOF, 0.0, 0.16)
    # A white trim between the storeys.
    mesh.box(-0.29, 0.29, 0.22, 0.245, -0.31, 0.31, TRIM)
    for y0 in (0.07, 0.3):
        window_row(mesh, bounds, ("-z",), 3, y0, y0 + 0.1, 0.1, skip={"-z": (1,)} if y0 < 0.2 else None)
        window_row(mesh, bounds, ("-x", "+x", "+z"), 2, y0, y0 + 0.1, 0.1)
    return mesh, BLUE_WALL


def apartment_block():
    mesh = Mesh()
    half = 0.34
    bounds = (-half, half, -half, half)
    storey = 0.2
    top = storey * 4
    walls(mesh, bounds, 0.0, top, TERRACOTTA)
    # Flat roof with a light parapet and a stair house.
    mesh.box(-half - 0.015, half + 0.015, top, top + 0.04, -half - 0.015, half + 0.015, TRIM, STONE_SHADE)
    mesh.box(0.04, 0.24, top + 0.04, 0.9, 0.04, 0.24, TRIM, STONE_SHADE)
    door(mesh, bounds, "-z", 0.0, 0.14, 0.1)
    for level in range(4):
        y0 = level * storey + 0.06
        skip = {"-z": (1,)} if level == 0 else None
        window_row(mesh, bounds, ALL_SIDES, 3, y0, y0 + 0.1, 0.11, skip=skip)
    # Balconies under the middle windows of the upper storeys, on the two sides the camera sees.
    for level in range(1, 4):
        y = level * storey
        mesh.box(-0.1, 0.1, y, y + 0.05, -half - 0.06, -half, TRIM)
        mesh.box(-half - 0.06, -half, y, y + 0.05, -0.1, 0.1, TRIM)
    return mesh, TERRACOTTA


def office_tower():
    mesh = Mesh()
    half = 0.26
    storey = 0.155
    for level in range(7):
        y = level * storey
        # Glass band, then a slim concrete band that stands a little proud of it.
        walls(mesh, (-half, half, -half, half), y, y + storey - 0.03, TEAL_GLASS)
        mesh.box(-half - 0.012, half + 0.012, y + storey - 0.03, y + storey, -half - 0.012, half + 0.012,
                 CONCRETE)
    # Corner columns tie the bands together.
    for x in (-1.0, 1.0):
        for z in (-1.0, 1.0):
            cx, cz = x * (half + 0.002), z * (half + 0.002)
            mesh.box(cx - 0.025, cx + 0.025, 0.0, 7 * storey, cz - 0.025, cz + 0.025, CONCRETE)
    roof = 7 * storey
    mesh.box(-0.16, 0.16, roof, roof + 0.07, -0.16, 0.16, CONCRETE, STONE_SHADE)
    mesh.box(-0.03, 0.03, roof + 0.07, 1.22, -0.03, 0.03, STONE_SHADE)
    return mesh, TEAL_GLASS


def skyscraper():
    mesh = Mesh()
    tiers = ((0.36, 0.0, 0.62), (0.28, 0.62, 1.02), (0.2, 1.02, 1.3))
    for half, y0, y1 in tiers:
        bounds = (-half, half, -half, half)
        walls(mesh, bounds, y0, y1, SILVER_BLUE)
        # Floor lines across the glass.
        y = y0 + 0.09
        while y < y1 - 0.04:
            for side in ALL_SIDES:
                mesh.wall_panel(side, bounds, 0.0, y, y + 0.014, 2 * half - 0.03, SILVER_LINE)
            y += 0.09
        # A light ledge where the tower steps back.
        mesh.box(-half - 0.012, half + 0.012, y1 - 0.025, y1, -half - 0.012, half + 0.012, CONCRETE, STONE_SHADE)
    mesh.box(-0.12, 0.12, 1.3, 1.4, -0.12, 0.12, SILVER_LINE, CONCRETE)
    mesh.box(-0.014, 0.014, 1.4, 1.52, -0.014, 0.014, CONCRETE)
    mesh.box(-0.026, 0.026, 1.52, 1.55, -0.026, 0.026, CANVAS_STRIPE)
    return mesh, SILVER_BLUE


def landmark():
    mesh = Mesh()
    # Stepped plinth.
    mesh.box(-0.39, 0.39, 0.0, 0.04, -0.39, 0.39, STONE_SHADE, WHITE_STONE)
    mesh.box(-0.35, 0.35, 0.04, 0.08, -0.35, 0.35, STONE_SHADE, WHITE_STONE)
    # The hall with a colonnade on the two sides the camera sees.
    hall = (-0.27, 0.27, -0.27, 0.27)
    walls(mesh, hall, 0.08, 0.5, WHITE_STONE)
    for side in VISIBLE_SIDES:
        for u in (-0.18, 0.0, 0.18):
            mesh.wall_panel(side, hall, u, 0.16, 0.42, 0.07, WINDOW_WARM)
    for u in (-0.27, -0.09, 0.09, 0.27):
        mesh.box(u - 0.025, u + 0.025, 0.08, 0.5, -0.33, -0.28, TRIM)
        mesh.box(-0.33, -0.28, 0.08, 0.5, u - 0.025, u + 0.025, TRIM)
    mesh.box(-0.34, 0.34, 0.5, 0.55, -0.34, 0.34, GOLD, WHITE_STONE)
    # Tower.
    tower = (-0.17, 0.17, -0.17, 0.17)
    walls(mesh, tower, 0.55, 1.12, WHITE_STONE)
    for side in ALL_SIDES:
        mesh.wall_panel(side, tower, 0.0, 0.7, 1.02, 0.09, WINDOW_WARM)
    # The golden crown: a band with points, and the spire rising out of it.
    band_low = ring((0.0, 0.0, 0.0), 0.23, 0.23, 1.12, 8, math.pi / 8)
    band_high = ring((0.0, 0.0, 0.0), 0.23, 0.23, 1.2, 8, math.pi / 8)
    mesh.prism(band_low, band_high, GOLD, GOLD)
    for index in range(8):
        angle = math.pi / 8 + 2.0 * math.pi * index / 8
        cx, cz = 0.2 * math.cos(angle), -0.2 * math.sin(angle)
        base = ring((cx, 0.0, cz), 0.035, 0.035, 1.2, 4, math.pi / 4 + angle)
        mesh.prism(base, [(cx, 1.31, cz)], GOLD)
    spire_base = ring((0.0, 0.0, 0.0), 0.15, 0.15, 1.2, 8, 0.0)
    spire_top = (0.0, 1.8, 0.0)
    mesh.prism(spire_base, [spire_top], WHITE_STONE)
    # A golden finial on the tip.
    finial_ring = ring((0.0, 0.0, 0.0), 0.035, 0.035, 1.84, 4, math.pi / 4)
    mesh.prism(finial_ring, [(0.0, 1.9, 0.0)], GOLD)
    mesh.prism(finial_ring, [(0.0, 1.77, 0.0)], GOLD)
    return mesh, WHITE_STONE


BUILDINGS = (
    ("Tent", tent),
    ("Cottage", cottage),
    ("House", house),
    ("Townhouse", townhouse),
    ("ApartmentBlock", apartment_block),
    ("OfficeTower", office_tower),
    ("Skyscraper", skyscraper),
    ("Landmark", landmark),
)


# ----------------------------------------------------------------------------------------------------
# Board pieces


def grass_tile():
    mesh = Mesh()
    inner = 0.465
    mesh.prism(rectangle(-0.5, 0.5, -0.5, 0.5, -0.05), rectangle(-0.5, 0.5, -0.5, 0.5, 0.05), EARTH)
    # The top: grass in the middle and a slightly darker rim, so neighbouring tiles read apart.
    mesh.polygon(rectangle(-inner, inner, -inner, inner, 0.05), GRASS, (0.0, 1.0, 0.0))
    outer = rectangle(-0.5, 0.5, -0.5, 0.5, 0.05)
    inside = rectangle(-inner, inner, -inner, inner, 0.05)
    for index in range(4):
        following = (index + 1) % 4
        mesh.polygon([outer[index], outer[following], inside[following], inside[index]], GRASS_DARK,
                     (0.0, 1.0, 0.0))
    return mesh, GRASS


def border():
    mesh = Mesh()
    inner, outer = 2.5, 2.62
    for sign in (-1.0, 1.0):
        z0, z1 = sorted((sign * inner, sign * outer))
        mesh.box(-outer, outer, -0.05, 0.05, z0, z1, FRAME_SIDE, FRAME_TOP)
        x0, x1 = sorted((sign * inner, sign * outer))
        mesh.box(x0, x1, -0.05, 0.05, -inner, inner, FRAME_SIDE, FRAME_TOP)
    return mesh, FRAME_TOP


def pedestal():
    mesh = Mesh()
    mesh.prism(rectangle(-0.42, 0.42, -1.46, 1.46, -0.25), rectangle(-0.42, 0.42, -1.46, 1.46, -0.05), WOOD_LIGHT)
    mesh.prism(rectangle(-0.45, 0.45, -1.5, 1.5, -0.05), rectangle(-0.45, 0.45, -1.5, 1.5, 0.0), STONE_SHADE)
    # The top: one marked place for each of the three queued buildings, and the stone between them,
    # side by side in one plane so that nothing overlaps.
    up = (0.0, 1.0, 0.0)
    slot = 0.36
    for z in (-1.0, 0.0, 1.0):
        mesh.polygon(rectangle(-slot, slot, z - slot, z + slot, 0.0), SLOT, up)
    for x0, x1 in ((-0.45, -slot), (slot, 0.45)):
        mesh.polygon(rectangle(x0, x1, -1.5, 1.5, 0.0), STONE_LIGHT, up)
    for z0, z1 in ((-1.5, -1.0 - slot), (-1.0 + slot, -slot), (slot, 1.0 - slot), (1.0 + slot, 1.5)):
        mesh.polygon(rectangle(-slot, slot, z0, z1, 0.0), STONE_LIGHT, up)
    return mesh, STONE_LIGHT


# ----------------------------------------------------------------------------------------------------
# Scenery


CHUNK_TOP = 0.75
CHUNK_BOTTOM = 0.6
CHUNK_DEPTH = -0.6
GRASS_LAYER = -0.08


def ground_chunk(mesh, with_top=True):
    """A floating chunk of land: a grass layer over earth that narrows towards the bottom."""
    top = rectangle(-CHUNK_TOP, CHUNK_TOP, -CHUNK_TOP, CHUNK_TOP, 0.0)
    layer = rectangle(-CHUNK_TOP, CHUNK_TOP, -CHUNK_TOP, CHUNK_TOP, GRASS_LAYER)
    middle_half = CHUNK_TOP - 0.06
    middle = rectangle(-middle_half, middle_half, -middle_half, middle_half, -0.3)
    bottom = rectangle(-CHUNK_BOTTOM, CHUNK_BOTTOM, -CHUNK_BOTTOM, CHUNK_BOTTOM, CHUNK_DEPTH)
    mesh.prism(layer, top, GRASS_SIDE, GRASS if with_top else None)
    mesh.prism(middle, layer, EARTH)
    mesh.prism(bottom, middle, EARTH_DARK)


def pine(mesh, x, z, height, radius, phase=0.0):
    trunk_top = height * 0.25
    mesh.prism(ring((x, 0.0, z), 0.035, 0.035, 0.0, 5, phase), ring((x, 0.0, z), 0.03, 0.03, trunk_top, 5, phase),
               TRUNK)
    lower = ring((x, 0.0, z), radius, radius, trunk_top, 6, phase)
    mesh.prism(lower, [(x, trunk_top + height * 0.5, z)], PINE)
    upper = ring((x, 0.0, z), radius * 0.72, radius * 0.72, trunk_top + height * 0.32, 6, phase + 0.5)
    mesh.prism(upper, [(x, height, z)], PINE_TOP)


def round_tree(mesh, x, z, height, radius, phase=0.0):
    trunk_top = height * 0.35
    mesh.prism(ring((x, 0.0, z), 0.04, 0.04, 0.0, 5, phase), ring((x, 0.0, z), 0.035, 0.035, trunk_top, 5, phase),
               TRUNK)
    low = ring((x, 0.0, z), radius * 0.6, radius * 0.6, trunk_top - 0.02, 7, phase)
    wide = ring((x, 0.0, z), radius, radius, trunk_top + (height - trunk_top) * 0.4, 7, phase + 0.45)
    high = ring((x, 0.0, z), radius * 0.55, radius * 0.55, height, 7, phase + 0.9)
    mesh.prism(low, wide, LEAVES)
    mesh.prism(wide, high, LEAVES, LEAVES_TOP)


# Fixed wobble factors, so that rocks look hewn and the output stays the same on every run.
ROCK_WOBBLE = (1.0, 0.86, 1.08, 0.92, 1.12, 0.84, 1.02, 0.95)


def rock(mesh, x, z, radius, height, phase, start):
    def wobbly_ring(scale, y, shift):
        points = []
        for index in range(7):
            factor = ROCK_WOBBLE[(index + start + shift) % len(ROCK_WOBBLE)]
            angle = phase + 2.0 * math.pi * index / 7
            points.append((x + radius * scale * factor * math.cos(angle), y,
                           z - radius * scale * factor * math.sin(angle)))
        return points

    base = wobbly_ring(1.0, -0.01, 0)
    waist = wobbly_ring(0.88, height * 0.6, 3)
    cap = wobbly_ring(0.48, height, 5)
    mesh.prism(base, waist, ROCK)
    mesh.prism(waist, cap, ROCK_DARK)
    # The cap is fanned from its centre, which stays inside even where the wobble bends the outline.
    middle = centroid(cap)
    for index in range(len(cap)):
        mesh.polygon([middle, cap[index], cap[(index + 1) % len(cap)]], ROCK, (0.0, 1.0, 0.0))


def hill():
    mesh = Mesh()
    ground_chunk(mesh)
    center = (0.05, 0.0, 0.04)
    rings = [ring(center, 0.64, 0.56, 0.0, 10, 0.2), ring(center, 0.48, 0.42, 0.15, 10, 0.45),
             ring(center, 0.27, 0.24, 0.27, 10, 0.7), ring(center, 0.1, 0.09, 0.31, 10, 0.95)]
    mesh.prism(rings[0], rings[1], HILL)
    mesh.prism(rings[1], rings[2], HILL_TOP)
    mesh.prism(rings[2], rings[3], HILL, HILL_TOP)
    rock(mesh, -0.5, -0.52, 0.07, 0.07, 0.3, 2)
    return mesh, GRASS


def tree_group():
    mesh = Mesh()
    ground_chunk(mesh)
    pine(mesh, -0.3, -0.2, 0.62, 0.2, 0.1)
    pine(mesh, 0.28, -0.32, 0.5, 0.17, 0.6)
    pine(mesh, 0.05, 0.35, 0.72, 0.22, 0.3)
    return mesh, GRASS


def trees():
    mesh = Mesh()
    ground_chunk(mesh)
    round_tree(mesh, -0.26, 0.16, 0.66, 0.3, 0.2)
    round_tree(mesh, 0.32, -0.26, 0.52, 0.25, 0.8)
    return mesh, GRASS


def rocks():
    mesh = Mesh()
    ground_chunk(mesh)
    rock(mesh, -0.2, 0.05, 0.26, 0.24, 0.1, 0)
    rock(mesh, 0.32, -0.3, 0.16, 0.15, 0.5, 4)
    rock(mesh, 0.38, 0.38, 0.08, 0.07, 0.9, 1)
    return mesh, GRASS


def road():
    mesh = Mesh()
    ground_chunk(mesh)
    half_width = 0.24
    mesh.box(-CHUNK_TOP, CHUNK_TOP, 0.0, 0.012, -half_width, half_width, ROAD)
    # Dashes of the centre line.
    for index in range(4):
        x = -0.5625 + index * 0.375
        mesh.polygon(rectangle(x - 0.09, x + 0.09, -0.018, 0.018, 0.015), ROAD_LINE, (0.0, 1.0, 0.0))
    round_tree(mesh, -0.45, 0.5, 0.3, 0.12, 0.4)
    rock(mesh, 0.45, -0.5, 0.07, 0.06, 0.2, 3)
    return mesh, ROAD


def pond():
    mesh = Mesh()
    ground_chunk(mesh, with_top=False)
    sides = 16
    radius_x, radius_z = 0.5, 0.42
    water_level = -0.03
    bank_bottom = -0.045
    shore = ring((0.0, 0.0, 0.0), radius_x, radius_z, 0.0, sides)
    # Grass around the hole: each edge of the pond meets one stretch of the chunk's outline, because
    # rays at multiples of 22.5 degrees meet the square at its corners and edge middles.
    outline = []
    for index in range(sides):
        angle = 2.0 * math.pi * index / sides
        dx, dz = math.cos(angle), -math.sin(angle)
        reach = CHUNK_TOP / max(abs(dx), abs(dz))
        outline.append((dx * reach, 0.0, dz * reach))
    for index in range(sides):
        following = (index + 1) % sides
        mesh.polygon([shore[index], shore[following], outline[following], outline[index]], GRASS, (0.0, 1.0, 0.0))
    # Sandy banks face the water, and the water lies a little below the grass.
    for index in range(sides):
        following = (index + 1) % sides
        a, b = shore[index], shore[following]
        inward = (-(a[0] + b[0]), 0.0, -(a[2] + b[2]))
        mesh.polygon([a, b, (b[0], bank_bottom, b[2]), (a[0], bank_bottom, a[2])], SAND, inward)
    water = ring((0.0, 0.0, 0.0), radius_x, radius_z, water_level, sides)
    mesh.polygon(water, WATER, (0.0, 1.0, 0.0))
    rock(mesh, 0.52, 0.5, 0.07, 0.06, 0.4, 5)
    rock(mesh, -0.55, 0.45, 0.05, 0.05, 0.9, 2)
    return mesh, WATER


SCENERY = (
    ("Hill", hill),
    ("TreeGroup", tree_group),
    ("Trees", trees),
    ("Rock", rocks),
    ("Road", road),
    ("Pond", pond),
)

BOARD = (
    ("GrassTile", grass_tile),
    ("Border", border),
    ("Pedestal", pedestal),
)

MODELS = BUILDINGS + BOARD + SCENERY


def main(arguments):
    if len(arguments) != 2:
        sys.stderr.write("usage: %s OUTPUT_FOLDER\n" % arguments[0])
        return 2
    folder = arguments[1]
    os.makedirs(folder, exist_ok=True)
    for name, make in MODELS:
        mesh, main_color = make()
        extras = {"mainColor": [round(c, 4) for c in main_color] + [1.0]}
        path = os.path.join(folder, name + ".gltf")
        # Newline "\n" on every platform, so that the bytes match the committed files.
        with open(path, "w", encoding="utf-8", newline="\n") as handle:
            handle.write(gltf_text(name, mesh, extras))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
