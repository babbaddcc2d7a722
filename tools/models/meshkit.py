"""Flat-shaded triangle soups and their glTF 2.0 form, with the standard library only.

Every triangle owns its three vertices, so each face keeps its own normal and colour (flat shading).
Coordinates and colours are rounded to DECIMALS places before they are packed, so that a rerun on any
machine writes the same bytes.
"""

import base64
import json
import math
import struct

DECIMALS = 4
GENERATOR = "velmora tools/models"

FLOAT = 5126
ARRAY_BUFFER = 34962
TRIANGLES = 4


def rounded(value):
    # Adding 0.0 turns -0.0 into 0.0, so a coordinate has one spelling.
    return round(value, DECIMALS) + 0.0


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def scale(a, factor):
    return (a[0] * factor, a[1] * factor, a[2] * factor)


def lerp(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def length(a):
    return math.sqrt(dot(a, a))


def normalised(a):
    size = length(a)
    return (a[0] / size, a[1] / size, a[2] / size)


def centroid(points):
    count = float(len(points))
    return (sum(p[0] for p in points) / count, sum(p[1] for p in points) / count,
            sum(p[2] for p in points) / count)


def polygon_normal(points):
    # Newell's method: robust for any planar polygon, whatever its first corner looks like.
    x = y = z = 0.0
    for index, current in enumerate(points):
        following = points[(index + 1) % len(points)]
        x += (current[1] - following[1]) * (current[2] + following[2])
        y += (current[2] - following[2]) * (current[0] + following[0])
        z += (current[0] - following[0]) * (current[1] + following[1])
    return (x, y, z)


def ring(center, radius_x, radius_z, y, sides, phase=0.0):
    """Corners of a horizontal regular polygon, counter-clockwise seen from above."""
    points = []
    for index in range(sides):
        angle = phase + 2.0 * math.pi * index / sides
        # Seen from +Y, counter-clockwise runs from +X towards -Z.
        points.append((center[0] + radius_x * math.cos(angle), y, center[2] - radius_z * math.sin(angle)))
    return points


def rectangle(x0, x1, z0, z1, y):
    return [(x0, y, z0), (x0, y, z1), (x1, y, z1), (x1, y, z0)]


class Mesh:
    """A list of coloured triangles; faces are given as convex planar polygons."""

    def __init__(self):
        self.triangles = []

    def polygon(self, points, color, outward):
        """A convex planar polygon whose front side faces the direction outward."""
        if dot(polygon_normal(points), outward) < 0.0:
            points = list(reversed(points))
        for index in range(1, len(points) - 1):
            self.triangles.append((points[0], points[index], points[index + 1], color))

    def solid(self, faces, colors, center=None):
        """A convex solid: each face is turned to look away from the solid's centre."""
        if center is None:
            center = centroid([point for face in faces for point in face])
        for face, color in zip(faces, colors):
            self.polygon(face, color, sub(centroid(face), center))

    def prism(self, bottom, top, side_color, top_color=None, bottom_color=None):
        """Walls between two rings of equal length, and caps where a colour is given.

        A top ring of one point makes a cone or pyramid. Bottoms are left out by default: the
        camera looks from above and never sees them.
        """
        faces = []
        colors = []
        count = len(bottom)
        for index in range(count):
            following = (index + 1) % count
            if len(top) == 1:
                faces.append([bottom[index], bottom[following], top[0]])
            else:
                faces.append([bottom[index], bottom[following], top[following], top[index]])
            colors.append(side_color)
        if top_color is not None and len(top) > 2:
            faces.append(list(top))
            colors.append(top_color)
        if bottom_color is not None:
            faces.append(list(bottom))
            colors.append(bottom_color)
        self.solid(faces, colors, centroid(list(bottom) + list(top)))

    def box(self, x0, x1, y0, y1, z0, z1, side_color, top_color=None, bottom_color=None):
        top_color = side_color if top_color is None else top_color
        self.prism(rectangle(x0, x1, z0, z1, y0), rectangle(x0, x1, z0, z1, y1), side_color, top_color,
                   bottom_color)

    def wall_panel(self, side, bounds, center_u, y0, y1, width, color, proud=0.004):
        """A flat rectangle just in front of one wall of a box (windows, doors, trim).

        bounds is (x0, x1, z0, z1) of the box; side is one of "-x", "+x", "-z", "+z"; center_u is the
        panel's centre along the wall, measured from the wall's middle.
        """
        x0, x1, z0, z1 = bounds
        half = width / 2.0
        if side in ("-x", "+x"):
            x = x0 - proud if side == "-x" else x1 + proud
            middle = (z0 + z1) / 2.0 + center_u
            points = [(x, y0, middle - half), (x, y0, middle + half), (x, y1, middle + half),
                      (x, y1, middle - half)]
            outward = (-1.0 if side == "-x" else 1.0, 0.0, 0.0)
        else:
            z = z0 - proud if side == "-z" else z1 + proud
            middle = (x0 + x1) / 2.0 + center_u
            points = [(middle - half, y0, z), (middle + half, y0, z), (middle + half, y1, z),
                      (middle - half, y1, z)]
            outward = (0.0, 0.0, -1.0 if side == "-z" else 1.0)
        self.polygon(points, color, outward)

    def extend(self, other):
        self.triangles.extend(other.triangles)

    def rotated_y(self, degrees):
        """The mesh turned about the +Y axis, counter-clockwise seen from above."""
        angle = math.radians(degrees)
        cosine, sine = math.cos(angle), math.sin(angle)

        def turn(point):
            return (point[0] * cosine + point[2] * sine, point[1], -point[0] * sine + point[2] * cosine)

        turned = Mesh()
        for a, b, c, color in self.triangles:
            turned.triangles.append((turn(a), turn(b), turn(c), color))
        return turned

    def translated(self, offset):
        moved = Mesh()
        for a, b, c, color in self.triangles:
            moved.triangles.append((add(a, offset), add(b, offset), add(c, offset), color))
        return moved


def _pack_floats(values):
    return struct.pack("<%df" % len(values), *values)


def gltf_document(name, mesh, extras=None):
    """The glTF 2.0 document of one mesh as a dict, its buffer embedded as a data URI."""
    positions = []
    normals = []
    colors = []
    for a, b, c, color in mesh.triangles:
        corners = [tuple(rounded(v) for v in point) for point in (a, b, c)]
        normal = tuple(rounded(v) for v in normalised(cross(sub(corners[1], corners[0]),
                                                            sub(corners[2], corners[0]))))
        rgba = [rounded(v) for v in color] + [1.0]
        for corner in corners:
            positions.extend(corner)
            normals.extend(normal)
            colors.extend(rgba)
    count = len(positions) // 3
    position_bytes = _pack_floats(positions)
    normal_bytes = _pack_floats(normals)
    color_bytes = _pack_floats(colors)
    data = position_bytes + normal_bytes + color_bytes
    minimum = [min(positions[axis::3]) for axis in range(3)]
    maximum = [max(positions[axis::3]) for axis in range(3)]

    mesh_entry = {
        "name": name,
        "primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "COLOR_0": 2}, "material": 0,
                        "mode": TRIANGLES}],
    }
    if extras:
        mesh_entry["extras"] = extras
    return {
        "asset": {"version": "2.0", "generator": GENERATOR},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"name": name, "mesh": 0}],
        "meshes": [mesh_entry],
        "materials": [{"name": "VertexColour",
                       "pbrMetallicRoughness": {"baseColorFactor": [1.0, 1.0, 1.0, 1.0], "metallicFactor": 0.0,
                                                "roughnessFactor": 1.0}}],
        "buffers": [{"byteLength": len(data),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(data).decode("ascii")}],
        "bufferViews": [
            {"buffer": 0, "byteOffset": 0, "byteLength": len(position_bytes), "target": ARRAY_BUFFER},
            {"buffer": 0, "byteOffset": len(position_bytes), "byteLength": len(normal_bytes),
             "target": ARRAY_BUFFER},
            {"buffer": 0, "byteOffset": len(position_bytes) + len(normal_bytes), "byteLength": len(color_bytes),
             "target": ARRAY_BUFFER},
        ],
        "accessors": [
            {"bufferView": 0, "componentType": FLOAT, "count": count, "type": "VEC3", "min": minimum,
             "max": maximum},
            {"bufferView": 1, "componentType": FLOAT, "count": count, "type": "VEC3"},
            {"bufferView": 2, "componentType": FLOAT, "count": count, "type": "VEC4"},
        ],
    }


def gltf_text(name, mesh, extras=None):
    return json.dumps(gltf_document(name, mesh, extras), indent=1) + "\n"


class LoadedModel:
    """Triangles read back from one of our glTF files: positions, normals and colours per vertex."""

    def __init__(self, document, positions, normals, colors):
        self.document = document
        self.positions = positions
        self.normals = normals
        self.colors = colors

    def triangle_count(self):
        return len(self.positions) // 3


def _read_accessor(document, data, index, width):
    accessor = document["accessors"][index]
    view = document["bufferViews"][accessor["bufferView"]]
    if accessor["componentType"] != FLOAT:
        raise ValueError("accessor %d is not float" % index)
    start = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
    count = accessor["count"]
    values = struct.unpack_from("<%df" % (count * width), data, start)
    return [tuple(values[i * width:(i + 1) * width]) for i in range(count)]


def load_gltf(path):
    """Reads a file in the shape this package writes; raises ValueError naming the file otherwise."""
    with open(path, "r", encoding="utf-8") as handle:
        document = json.load(handle)
    prefix = "data:application/octet-stream;base64,"
    uri = document["buffers"][0]["uri"]
    if not uri.startswith(prefix):
        raise ValueError("%s: buffer is not an embedded base64 data URI" % path)
    data = base64.b64decode(uri[len(prefix):])
    attributes = document["meshes"][0]["primitives"][0]["attributes"]
    return LoadedModel(document, _read_accessor(document, data, attributes["POSITION"], 3),
                       _read_accessor(document, data, attributes["NORMAL"], 3),
                       _read_accessor(document, data, attributes["COLOR_0"], 4))
