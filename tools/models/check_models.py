#!/usr/bin/env python3
"""Checks a folder of models against what the renderer and the templates rely on.

Usage: python3 tools/models/check_models.py assets/Models

Prints one line per fault, naming the file, and exits 1 when there is any.
"""

import base64
import json
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from generate_models import BOARD, BUILDINGS, MODELS, SCENERY  # noqa: E402
from meshkit import GENERATOR, TRIANGLES, cross, dot, length, load_gltf, sub  # noqa: E402
from preview import UP, color_coverage  # noqa: E402

TRIANGLE_BUDGET = 400
FOOTPRINT_HALF = 0.4
# Overall heights the renderer's tests and the templates are tuned to, by building type.
BUILDING_HEIGHTS = (0.28, 0.38, 0.5, 0.65, 0.9, 1.2, 1.55, 1.9)
HEIGHT_TOLERANCE = 0.05
EPSILON = 1e-4
# A building's main colour must cover this part of its pixels on screen, so that a picture shows it.
MAIN_COLOR_SHARE = 0.25
# How much more each building type must rise on screen than the one before, in world units (about six
# pixels on the reference canvas).
SCREEN_STEP = 0.05
# The camera's ambient light keeps every face visible; a colour this dark would still read as black.
DARKEST_CHANNEL = 0.15

# Exact bounds (min, max) of the board pieces.
BOARD_BOUNDS = {
    "GrassTile": ((-0.5, -0.05, -0.5), (0.5, 0.05, 0.5)),
    "Border": ((-2.62, -0.05, -2.62), (2.62, 0.05, 2.62)),
    "Pedestal": ((-0.45, -0.25, -1.5), (0.45, 0.0, 1.5)),
}


class Report:
    def __init__(self):
        self.faults = []

    def fail(self, name, message):
        self.faults.append("%s.gltf: %s" % (name, message))


def check_structure(name, document, report):
    faults_before = len(report.faults)
    expect = [
        (document.get("asset", {}).get("version") == "2.0", "asset.version is not 2.0"),
        (document.get("asset", {}).get("generator") == GENERATOR, "asset.generator is not %r" % GENERATOR),
        (len(document.get("meshes", [])) == 1, "not exactly one mesh"),
        (len(document.get("nodes", [])) == 1 and document["nodes"][0].get("mesh") == 0, "not one node with the mesh"),
        (len(document.get("scenes", [])) == 1 and document["scenes"][0].get("nodes") == [0], "not one scene"),
        (len(document.get("materials", [])) == 1, "not exactly one material"),
        (len(document.get("buffers", [])) == 1, "not exactly one buffer"),
    ]
    for ok, message in expect:
        if not ok:
            report.fail(name, message)
    if len(report.faults) > faults_before:
        return False
    primitives = document["meshes"][0].get("primitives", [])
    if len(primitives) != 1:
        report.fail(name, "%d primitives instead of one" % len(primitives))
        return False
    primitive = primitives[0]
    if primitive.get("mode", TRIANGLES) != TRIANGLES:
        report.fail(name, "primitive mode is not TRIANGLES")
    if "indices" in primitive:
        indices = document["accessors"][primitive["indices"]]
        if indices.get("componentType") != 5123:
            report.fail(name, "indices are not uint16")
    attributes = primitive.get("attributes", {})
    for attribute, kind in (("POSITION", "VEC3"), ("NORMAL", "VEC3"), ("COLOR_0", "VEC4")):
        if attribute not in attributes:
            report.fail(name, "no %s attribute" % attribute)
            return False
        accessor = document["accessors"][attributes[attribute]]
        if accessor.get("type") != kind or accessor.get("componentType") != 5126:
            report.fail(name, "%s is not a float %s" % (attribute, kind))
    material = document["materials"][0].get("pbrMetallicRoughness", {})
    if (material.get("baseColorFactor") != [1.0, 1.0, 1.0, 1.0] or material.get("metallicFactor") != 0.0
            or material.get("roughnessFactor") != 1.0):
        report.fail(name, "material is not white, metallic 0, roughness 1")
    buffer = document["buffers"][0]
    prefix = "data:application/octet-stream;base64,"
    if not buffer.get("uri", "").startswith(prefix):
        report.fail(name, "buffer is not embedded as %s" % prefix)
        return False
    size = len(base64.b64decode(buffer["uri"][len(prefix):]))
    if size != buffer.get("byteLength"):
        report.fail(name, "buffer holds %d bytes, byteLength says %s" % (size, buffer.get("byteLength")))
    for index, view in enumerate(document.get("bufferViews", [])):
        if view.get("byteOffset", 0) % 4 or view.get("byteOffset", 0) + view["byteLength"] > size:
            report.fail(name, "bufferView %d is misaligned or runs past the buffer" % index)
    position = document["accessors"][attributes["POSITION"]]
    if "min" not in position or "max" not in position:
        report.fail(name, "POSITION has no min/max")
        return False
    return len(report.faults) == faults_before


def check_triangles(name, model, report):
    if len(model.positions) % 3 or len(model.normals) != len(model.positions) or len(model.colors) != len(
            model.positions):
        report.fail(name, "attribute counts differ or are not whole triangles")
        return
    accessor = model.document["accessors"][model.document["meshes"][0]["primitives"][0]["attributes"]["POSITION"]]
    for axis in range(3):
        low = min(p[axis] for p in model.positions)
        high = max(p[axis] for p in model.positions)
        if abs(low - accessor["min"][axis]) > 1e-6 or abs(high - accessor["max"][axis]) > 1e-6:
            report.fail(name, "POSITION min/max do not match the data on axis %d" % axis)
    if model.triangle_count() > TRIANGLE_BUDGET:
        report.fail(name, "%d triangles, more than %d" % (model.triangle_count(), TRIANGLE_BUDGET))
    for index in range(model.triangle_count()):
        a, b, c = model.positions[index * 3:index * 3 + 3]
        normals = model.normals[index * 3:index * 3 + 3]
        colors = model.colors[index * 3:index * 3 + 3]
        winding = cross(sub(b, a), sub(c, a))
        area = length(winding)
        where = "triangle %d" % index
        if area < 1e-7:
            report.fail(name, "%s is degenerate" % where)
            continue
        if normals[0] != normals[1] or normals[0] != normals[2]:
            report.fail(name, "%s does not have one flat normal" % where)
        if abs(length(normals[0]) - 1.0) > 1e-3:
            report.fail(name, "%s has a normal of length %.4f" % (where, length(normals[0])))
        if dot(winding, normals[0]) / area < 0.999:
            report.fail(name, "%s is not wound counter-clockwise around its normal" % where)
        if colors[0] != colors[1] or colors[0] != colors[2]:
            report.fail(name, "%s is not one colour" % where)
        if colors[0][3] != 1.0:
            report.fail(name, "%s has alpha %s" % (where, colors[0][3]))
        if max(colors[0][:3]) < DARKEST_CHANNEL:
            report.fail(name, "%s is black" % where)


def bounds(model):
    low = tuple(min(p[axis] for p in model.positions) for axis in range(3))
    high = tuple(max(p[axis] for p in model.positions) for axis in range(3))
    return low, high


def triangle_area(model, index):
    a, b, c = model.positions[index * 3:index * 3 + 3]
    return length(cross(sub(b, a), sub(c, a))) / 2.0


def same_color(first, second):
    return all(abs(x - y) < 1e-6 for x, y in zip(first, second))


def main_color(model):
    extras = model.document["meshes"][0].get("extras", {})
    return tuple(extras.get("mainColor", (0.0, 0.0, 0.0, 0.0))[:3])


def same_color(first, second):
    return all(abs(x - y) < 1e-6 for x, y in zip(first, second))


def screen_share(model, color):
    """The part of the model's pixels, drawn through the game's camera, in the given colour."""
    counts = color_coverage(model)
    share = sum(count for shown, count in counts.items() if same_color(shown, color))
    return share / float(sum(counts.values()))


def check_buildings(models, report):
    previous = None
    for type_index, (name, _) in enumerate(BUILDINGS):
        model = models.get(name)
        if model is None:
            continue
        low, high = bounds(model)
        if abs(low[1]) > EPSILON:
            report.fail(name, "does not stand on y = 0 (lowest point %.4f)" % low[1])
        if max(abs(low[0]), abs(high[0]), abs(low[2]), abs(high[2])) > FOOTPRINT_HALF + EPSILON:
            report.fail(name, "footprint leaves the 0.8 x 0.8 square")
        if abs(high[1] - BUILDING_HEIGHTS[type_index]) > HEIGHT_TOLERANCE:
            report.fail(name, "height %.3f, expected about %.2f" % (high[1], BUILDING_HEIGHTS[type_index]))
        share = screen_share(model, main_color(model))
        if share < MAIN_COLOR_SHARE:
            report.fail(name, "the main colour %s covers only %.0f%% of the building on screen"
                        % (main_color(model), 100 * share))
        # On screen a building must rise higher and stand taller than the type before it.
        screen = [dot(p, UP) for p in model.positions]
        figures = (high[1], max(screen), max(screen) - min(screen))
        if previous is not None:
            for label, now, before in zip(("height", "screen top", "screen height"), figures, previous[1]):
                if now <= before + SCREEN_STEP:
                    report.fail(name, "%s %.3f does not clearly exceed %s's %.3f" % (label, now, previous[0], before))
        previous = (name, figures)


def check_board_and_scenery(models, report):
    for name, (expected_low, expected_high) in BOARD_BOUNDS.items():
        model = models.get(name)
        if model is None:
            continue
        low, high = bounds(model)
        for actual, expected in zip(low + high, expected_low + expected_high):
            if abs(actual - expected) > EPSILON:
                report.fail(name, "bounds %s..%s, expected %s..%s" % (low, high, expected_low, expected_high))
                break
    border = models.get("Border")
    if border is not None and any(max(abs(p[0]), abs(p[2])) < 2.5 - EPSILON for p in border.positions):
        report.fail("Border", "reaches into the 5 x 5 board")
    for name, _ in SCENERY:
        model = models.get(name)
        if model is None:
            continue
        low, high = bounds(model)
        if max(abs(low[0]), abs(high[0]), abs(low[2]), abs(high[2])) > 0.8:
            report.fail(name, "chunk is wider than 1.6")
        if not -0.7 <= low[1] <= -0.5:
            report.fail(name, "chunk bottom at %.3f, expected about -0.6" % low[1])
        ground = sum(triangle_area(model, index) for index in range(model.triangle_count())
                     if model.normals[index * 3][1] > 0.999 and abs(model.positions[index * 3][1]) < EPSILON)
        if ground < 1.0:
            report.fail(name, "only %.2f square units of ground at y = 0" % ground)


def main(arguments):
    if len(arguments) != 2:
        sys.stderr.write("usage: %s MODELS_FOLDER\n" % arguments[0])
        return 2
    folder = arguments[1]
    report = Report()
    expected = sorted(name + ".gltf" for name, _ in MODELS)
    present = sorted(entry for entry in os.listdir(folder) if entry.endswith(".gltf"))
    for missing in sorted(set(expected) - set(present)):
        report.faults.append("%s: missing" % missing)
    for extra in sorted(set(present) - set(expected)):
        report.faults.append("%s: not made by the generator" % extra)
    models = {}
    for name, _ in MODELS:
        path = os.path.join(folder, name + ".gltf")
        if not os.path.exists(path):
            continue
        with open(path, "r", encoding="utf-8") as handle:
            try:
                document = json.load(handle)
            except ValueError as error:
                report.fail(name, "not JSON: %s" % error)
                continue
        if not check_structure(name, document, report):
            continue
        model = load_gltf(path)
        check_triangles(name, model, report)
        models[name] = model
    check_buildings(models, report)
    check_board_and_scenery(models, report)
    for fault in report.faults:
        print(fault)
    if report.faults:
        return 1
    print("%d models keep their contract" % len(models))
    print("%-16s %9s %7s %10s %13s" % ("model", "triangles", "height", "screen top", "screen height"))
    for name, _ in MODELS:
        model = models[name]
        screen = [dot(p, UP) for p in model.positions]
        print("%-16s %9d %7.3f %10.3f %13.3f" % (name, model.triangle_count(), bounds(model)[1][1], max(screen),
                                                 max(screen) - min(screen)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
