/*
 * Draws every picture in memory and saves it as a PNG below the asset root. Each drawing function
 * makes a Painter and stacks fills on it; later fills blend over earlier ones and there is no
 * depth test, so the order of the calls decides what covers what. The icons go through two more
 * stages: Iso turns world points into pixels, and a ColourMap changes the face colours, which lets
 * one drawing give both the coloured and the grey icon. GenerateAll runs everything in a fixed
 * order and collects the paths.
 */
#include "Pictures.h"

#include "Painter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

namespace velmora::pictures
{

namespace
{
using ColourMap = std::function<Colour(Colour)>;
const ColourMap AS_IS = [](Colour colour) { return colour; };

const Colour OUTLINE{0.12f, 0.16f, 0.28f, 1.0f};
const Colour BUTTON_TOP{1.0f, 0.99f, 0.96f, 1.0f};
const Colour BUTTON_BOTTOM{0.90f, 0.88f, 0.83f, 1.0f};
const Colour BUTTON_RIM{0.36f, 0.45f, 0.64f, 1.0f};
const Colour GOLD{0.98f, 0.76f, 0.22f, 1.0f};

// A button: dark outline, a coloured rim along the bottom and a light face, so that the pressed and
// disabled tints (which multiply) read as yellow and grey.
Painter Button(int size, float radius)
{
    Painter painter(size, size);
    const float s = static_cast<float>(size);
    // The radius shrinks by as much as the inset grows, so both outlines share their corner
    // centres and the border keeps its width round the bend: 1 + 44 = 5 + 40 for the large button.
    painter.Fill(Painter::RoundedRect({1, 1}, {s - 1, s - 1}, radius), OUTLINE);
    painter.Fill(Painter::RoundedRect({5, 5}, {s - 5, s - 5}, radius - 4), BUTTON_RIM);
    // The face ends ten pixels above the rim's lower edge, which leaves the rim showing there. The
    // gradient spans exactly the face: at size 128 it runs from y = 5 to 113, and (113 - 5) / 108
    // = 1.
    painter.Fill(Painter::RoundedRect({5, 5}, {s - 5, s - 15}, radius - 4),
                 [s](glm::vec2 p) { return Mix(BUTTON_TOP, BUTTON_BOTTOM, std::clamp((p.y - 5) / (s - 20), 0.0f, 1.0f)); });
    // The gloss starts and ends where the corners do, so it stays beside the straight part of the
    // top edge. Its radius is half its height of 5, which makes the ends round.
    painter.Fill(Painter::RoundedRect({radius, 10}, {s - radius, 15}, 2.5f), Colour(1, 1, 1, 0.8f));
    return painter;
}

Painter Card()
{
    Painter painter(128, 128);
    painter.Fill(Painter::RoundedRect({1, 1}, {127, 127}, 44), Colour(0.95f, 0.97f, 1.0f, 0.35f));
    // Drawn three pixels inside the pale shape, so that one stays visible as a thin edge. Pixel
    // centres run from 0.5 to 127.5, so the mix factor stays within 0 to 1 without a clamp.
    painter.Fill(Painter::RoundedRect({4, 4}, {124, 124}, 41),
                 [](glm::vec2 p) { return Mix(Colour(0.16f, 0.22f, 0.38f, 0.97f), Colour(0.10f, 0.13f, 0.25f, 0.97f), p.y / 128.0f); });
    return painter;
}

// A rounded frame around the tutorial's animations: the card's colour outside its corners, a light ring.
Painter FrameBorder()
{
    Painter painter(96, 96);
    // Full coverage minus the rounded rectangle leaves just the four corners, and no fill touches
    // the middle. The colour is the midpoint of Card's gradient, for example (0.16 + 0.10) / 2 =
    // 0.13 for red; change the two together.
    painter.Fill(Painter::Minus([](glm::vec2) { return 1.0f; }, Painter::RoundedRect({0, 0}, {96, 96}, 26)),
                 Colour(0.13f, 0.175f, 0.315f, 0.97f));
    painter.Fill(Painter::Minus(Painter::RoundedRect({0, 0}, {96, 96}, 26), Painter::RoundedRect({5, 5}, {91, 91}, 21)),
                 Colour(1, 1, 1, 0.85f));
    return painter;
}

Painter GaugeFrame()
{
    Painter painter(64, 48);
    painter.Fill(Painter::RoundedRect({1, 1}, {63, 47}, 22), Colour(1, 1, 1, 0.85f));
    painter.Fill(Painter::RoundedRect({4, 4}, {60, 44}, 19), Colour(0.08f, 0.10f, 0.20f, 0.85f));
    return painter;
}

Painter GaugeFill()
{
    // As high as the dark inside of GaugeFrame, which runs from y = 4 to 44.
    Painter painter(64, 40);
    painter.Fill(Painter::RoundedRect({1, 1}, {63, 39}, 18),
                 [](glm::vec2 p) { return Mix(Colour(1, 1, 1, 1), Colour(0.82f, 0.82f, 0.82f, 1), p.y / 40.0f); });
    painter.Fill(Painter::RoundedRect({12, 6}, {52, 11}, 2.5f), Colour(1, 1, 1, 0.7f));
    return painter;
}

// Returns ten points, with the tips at even indices and the notches at odd ones; FillStar relies
// on this. The first angle is minus a quarter turn, which points up because y runs down, and each
// step is 36 degrees: point 0 is the top tip, point 5 the bottom notch.
std::vector<glm::vec2> Star(glm::vec2 centre, float outer, float inner)
{
    std::vector<glm::vec2> points;
    for (int i = 0; i < 10; ++i)
    {
        const float angle = -1.5707964f + static_cast<float>(i) * 0.62831855f;
        const float radius = i % 2 == 0 ? outer : inner;
        points.push_back(centre + radius * glm::vec2(std::cos(angle), std::sin(angle)));
    }
    return points;
}

// A five-pointed star as convex pieces: the inner pentagon and the five tips.
void FillStar(Painter& painter, glm::vec2 centre, float outer, float inner, Colour colour)
{
    // Polygon takes only convex shapes and a star is not one, hence the pieces. Each tip is a
    // triangle with the notches on either side of it; for tip 0 the one before is (0 + 9) % 10 =
    // 9, while i + 1 reaches 9 at most and needs no wrap.
    const auto points = Star(centre, outer, inner);
    std::vector<glm::vec2> pentagon;
    for (int i = 1; i < 10; i += 2)
        pentagon.push_back(points[static_cast<size_t>(i)]);
    painter.Fill(Painter::Polygon(pentagon), colour);
    for (int i = 0; i < 10; i += 2)
        painter.Fill(Painter::Polygon({points[static_cast<size_t>((i + 9) % 10)], points[static_cast<size_t>(i)],
                                       points[static_cast<size_t>(i + 1)]}),
                     colour);
}

Painter JokerCard()
{
    Painter painter(140, 200);
    painter.Fill(Painter::RoundedRect({2, 2}, {138, 198}, 20), OUTLINE);
    painter.Fill(Painter::RoundedRect({7, 7}, {133, 193}, 15), Colour(1.0f, 0.98f, 0.93f, 1));
    painter.Fill(Painter::Minus(Painter::RoundedRect({16, 16}, {124, 184}, 9), Painter::RoundedRect({21, 21}, {119, 179}, 6)), GOLD);
    // The darker star is larger and sits three pixels lower, so it shows as an edge that is
    // thicker below: its top tip is at y = 63 against 64, its bottom notch at 120 against 115. It
    // has to come first or it would hide the bright one.
    FillStar(painter, {70, 103}, 40, 17, Shade(GOLD, 0.85f));
    FillStar(painter, {70, 100}, 36, 15, GOLD);
    return painter;
}

// Isometric drawing: world x runs to the lower right, z to the lower left, y up; k pixels a unit.
struct Iso
{
    glm::vec2 origin;
    float k;
    glm::vec2 operator()(float x, float y, float z) const
    {
        // The factors are the cosine and sine of 30 degrees, and y is subtracted because pixel
        // rows count downwards. With origin (80, 124) and k = 62, the point (0, 1, 0) lands on
        // (80, 62) and (1, 0, 0) on about (133.7, 155). A larger x + z is nearer to the viewer.
        return origin + k * glm::vec2((x - z) * 0.8660254f, (x + z) * 0.5f - y);
    }
};

// A box's three visible faces: light from the upper left.
void Box(Painter& painter, const Iso& iso, glm::vec3 low, glm::vec3 high, Colour colour, const ColourMap& map)
{
    const auto [x0, y0, z0] = std::tuple(low.x, low.y, low.z);
    const auto [x1, y1, z1] = std::tuple(high.x, high.y, high.z);
    // The visible faces are those at the high ends of x, y and z, so low must be the smaller
    // corner on each axis. They meet only at edges, so their order is free, but separate boxes
    // must be drawn from back to front. Shading comes before the map, so a grey box keeps its
    // light and dark sides.
    painter.Fill(Painter::Polygon({iso(x0, y0, z1), iso(x1, y0, z1), iso(x1, y1, z1), iso(x0, y1, z1)}), map(Shade(colour, 0.86f)));
    painter.Fill(Painter::Polygon({iso(x1, y0, z0), iso(x1, y0, z1), iso(x1, y1, z1), iso(x1, y1, z0)}), map(Shade(colour, 0.66f)));
    painter.Fill(Painter::Polygon({iso(x0, y1, z0), iso(x1, y1, z0), iso(x1, y1, z1), iso(x0, y1, z1)}), map(colour));
}

// A pitched roof over the box top at height y, its ridge along x at the middle of z.
void Roof(Painter& painter, const Iso& iso, glm::vec3 low, glm::vec3 high, float rise, Colour colour, const ColourMap& map)
{
    // Only the height of high counts; low.y is ignored, so callers can pass a box that starts at
    // the ground.
    const float x0 = low.x, x1 = high.x, z0 = low.z, z1 = high.z, y = high.y;
    const float zm = (z0 + z1) * 0.5f;
    // The far slope still faces the viewer while the rise is less than half the depth, as with the
    // cottage's 0.26 against 0.32. It is drawn first so that the gable and the near slope cover it
    // where they overlap.
    painter.Fill(Painter::Polygon({iso(x0, y, z0), iso(x1, y, z0), iso(x1, y + rise, zm), iso(x0, y + rise, zm)}), map(Shade(colour, 0.75f)));
    painter.Fill(Painter::Polygon({iso(x1, y, z0), iso(x1, y, z1), iso(x1, y + rise, zm)}), map(Shade(colour, 0.62f)));
    painter.Fill(Painter::Polygon({iso(x0, y, z1), iso(x1, y, z1), iso(x1, y + rise, zm), iso(x0, y + rise, zm)}), map(colour));
}

// Windows in rows on the two visible walls of a box.
void Windows(Painter& painter, const Iso& iso, glm::vec3 low, glm::vec3 high, int rows, int columns, Colour colour, const ColourMap& map)
{
    // Windows lie flat on the walls, so Box must be drawn first with the same corners. Each takes
    // 30 to 75 percent of its row: one row on a wall 0.36 high gives 0.108 to 0.27.
    const float height = (high.y - low.y) / static_cast<float>(rows);
    for (int row = 0; row < rows; ++row)
    {
        const float ya = low.y + height * (static_cast<float>(row) + 0.3f);
        const float yb = low.y + height * (static_cast<float>(row) + 0.75f);
        for (int column = 0; column < columns; ++column)
        {
            // A window fills the middle half of its column, and both walls use the same fractions.
            // Two columns give 0.125 to 0.375 and 0.625 to 0.875.
            const float t0 = (static_cast<float>(column) + 0.25f) / static_cast<float>(columns);
            const float t1 = (static_cast<float>(column) + 0.75f) / static_cast<float>(columns);
            const float xa = low.x + (high.x - low.x) * t0, xb = low.x + (high.x - low.x) * t1;
            painter.Fill(Painter::Polygon({iso(xa, ya, high.z), iso(xb, ya, high.z), iso(xb, yb, high.z), iso(xa, yb, high.z)}), map(colour));
            const float za = low.z + (high.z - low.z) * t0, zb = low.z + (high.z - low.z) * t1;
            painter.Fill(Painter::Polygon({iso(high.x, ya, za), iso(high.x, ya, zb), iso(high.x, yb, zb), iso(high.x, yb, za)}),
                         map(Shade(colour, 0.8f)));
        }
    }
}

// A grass tile with a sliver of earth, centred on (x, z).
void Tile(Painter& painter, const Iso& iso, float x, float z, const ColourMap& map)
{
    const Colour grass{0.55f, 0.80f, 0.40f, 1.0f};
    // The top lies at y = 0, the ground level on which Building stands.
    Box(painter, iso, {x - 0.48f, -0.12f, z - 0.48f}, {x + 0.48f, 0.0f, z + 0.48f}, grass, map);
    // Earth is painted over the lower half of the grass box's two walls, so these fills must
    // follow Box.
    painter.Fill(Painter::Polygon({iso(x - 0.48f, -0.12f, z + 0.48f), iso(x + 0.48f, -0.12f, z + 0.48f), iso(x + 0.48f, -0.06f, z + 0.48f),
                                   iso(x - 0.48f, -0.06f, z + 0.48f)}),
                 map(Colour(0.55f, 0.40f, 0.27f, 1)));
    painter.Fill(Painter::Polygon({iso(x + 0.48f, -0.12f, z - 0.48f), iso(x + 0.48f, -0.12f, z + 0.48f), iso(x + 0.48f, -0.06f, z + 0.48f),
                                   iso(x + 0.48f, -0.06f, z - 0.48f)}),
                 map(Colour(0.45f, 0.32f, 0.22f, 1)));
}

// The buildings of the ladder, standing on the middle of the tile at the origin.
void Building(Painter& painter, const Iso& iso, int type, const ColourMap& map)
{
    const auto at = [](float x, float y, float z) { return glm::vec3(x, y, z); };
    // A dark, translucent patch on the ground, drawn before the building so that the walls cover
    // it. It bypasses the map and is therefore the same in both icon variants.
    painter.Fill(Painter::Polygon({iso(-0.36f, 0.0f, 0.0f), iso(0.0f, 0.0f, -0.36f), iso(0.36f, 0.0f, 0.0f), iso(0.0f, 0.0f, 0.36f)}),
                 Colour(0.1f, 0.2f, 0.1f, 0.25f));
    switch (type)
    {
    case 0: // tent: the round canvas cone of the board's model (eight faces), a red band, a door flap
    {
        const Colour canvas{0.97f, 0.96f, 0.92f, 1};
        const Colour stripe{0.86f, 0.22f, 0.2f, 1};
        constexpr int SIDES = 8;
        constexpr float RADIUS = 0.37f, APEX = 0.44f, BAND_LOW = 0.12f, BAND_HIGH = 0.2f;
        // Corner i of the cone at height y; the radius shrinks evenly to zero at APEX, so y = 0.12
        // gives about 0.27. The half-step offset turns the middle of face 0 to 45 degrees,
        // straight at the viewer. Index 8 needs no wrap, as it is a full turn from 0.
        const auto ring = [&](int i, float y) {
            const float angle = 6.2831853f * static_cast<float>(i) / SIDES + 3.14159265f / SIDES;
            const float r = RADIUS * (1.0f - y / APEX);
            return at(r * std::cos(angle), y, r * std::sin(angle));
        };
        const auto screen = [&](glm::vec3 p) { return iso(p.x, p.y, p.z); };
        // The faces that look towards the viewer (down the screen), farthest first.
        std::vector<int> faces;
        for (int i = 0; i < SIDES; ++i)
        {
            const glm::vec3 middle = (ring(i, 0) + ring(i + 1, 0)) * 0.5f;
            if (middle.x + middle.z > 0.0f)
                faces.push_back(i);
        }
        std::sort(faces.begin(), faces.end(), [&](int a, int b) {
            const glm::vec3 ma = ring(a, 0) + ring(a + 1, 0), mb = ring(b, 0) + ring(b + 1, 0);
            return ma.x + ma.z < mb.x + mb.z;
        });
        const glm::vec3 apex = at(0, APEX, 0);
        // The nearest face, which gets the door. The list cannot be empty, because face 0 has x +
        // z of about 0.48 at its middle and passes the test.
        int front = faces.back();
        for (int i : faces)
        {
            const glm::vec3 middle = (ring(i, 0) + ring(i + 1, 0)) * 0.5f;
            // Light from the upper left: faces turned to the left of the screen are brightest.
            const float side = (middle.x - middle.z) / RADIUS;
            // Face 0 has side 0 and gets 0.9; the face to its right has side 0.92 and gets about
            // 0.75. The band uses the same light, so it looks like part of the canvas.
            const float light = 0.9f - 0.16f * side;
            painter.Fill(Painter::Polygon({screen(ring(i, 0)), screen(ring(i + 1, 0)), screen(apex)}), map(Shade(canvas, light)));
            painter.Fill(Painter::Polygon({screen(ring(i, BAND_LOW)), screen(ring(i + 1, BAND_LOW)), screen(ring(i + 1, BAND_HIGH)),
                                           screen(ring(i, BAND_HIGH))}),
                         map(Shade(stripe, light)));
        }
        const glm::vec3 left = ring(front, 0), right = ring(front + 1, 0);
        const auto lerp = [](glm::vec3 p, glm::vec3 q, float t) { return p + (q - p) * t; };
        const glm::vec3 middle = lerp(left, right, 0.5f);
        // The apex lies in the plane of the front face, so a point on the way to it stays on the
        // canvas. The flap reaches 0.6 * 0.44 = 0.264, above the band's 0.2, and is drawn after
        // the loop to cover both.
        painter.Fill(Painter::Polygon({screen(lerp(left, right, 0.25f)), screen(lerp(left, right, 0.75f)), screen(lerp(middle, apex, 0.6f))}),
                     map(Colour(0.35f, 0.25f, 0.2f, 1)));
        break;
    }
    case 1: // cottage: a small box with a brown pitched roof
        Box(painter, iso, at(-0.28f, 0, -0.28f), at(0.28f, 0.36f, 0.28f), {0.97f, 0.91f, 0.74f, 1}, map);
        Windows(painter, iso, at(-0.28f, 0, -0.28f), at(0.28f, 0.36f, 0.28f), 1, 2, {0.35f, 0.5f, 0.7f, 1}, map);
        // Wider than the walls by 0.04 on each side for the eaves, and drawn last so that they
        // cover the wall tops.
        Roof(painter, iso, at(-0.32f, 0, -0.32f), at(0.32f, 0.36f, 0.32f), 0.26f, {0.58f, 0.36f, 0.22f, 1}, map);
        break;
    case 2: // house: yellow walls, a red roof and a chimney
        Box(painter, iso, at(-0.34f, 0, -0.32f), at(0.34f, 0.44f, 0.32f), {0.99f, 0.85f, 0.36f, 1}, map);
        Windows(painter, iso, at(-0.34f, 0, -0.32f), at(0.34f, 0.44f, 0.32f), 1, 2, {0.3f, 0.45f, 0.7f, 1}, map);
        // Drawn before the roof, which then hides its foot and leaves only the part above the
        // roof's outline.
        Box(painter, iso, at(0.1f, 0.44f, -0.2f), at(0.2f, 0.78f, -0.1f), {0.6f, 0.3f, 0.25f, 1}, map);
        Roof(painter, iso, at(-0.38f, 0, -0.36f), at(0.38f, 0.44f, 0.36f), 0.3f, {0.84f, 0.24f, 0.2f, 1}, map);
        break;
    case 3: // townhouse: two storeys of blue with a grey roof
        Box(painter, iso, at(-0.34f, 0, -0.3f), at(0.34f, 0.82f, 0.3f), {0.45f, 0.62f, 0.88f, 1}, map);
        Windows(painter, iso, at(-0.34f, 0, -0.3f), at(0.34f, 0.82f, 0.3f), 2, 3, {0.95f, 0.95f, 0.85f, 1}, map);
        Roof(painter, iso, at(-0.37f, 0, -0.33f), at(0.37f, 0.82f, 0.33f), 0.26f, {0.52f, 0.54f, 0.58f, 1}, map);
        break;
    // Takes every type other than 0 to 3; GenerateAll passes 4.
    default: // apartment block: four storeys of terracotta, a flat roof and balconies
        Box(painter, iso, at(-0.38f, 0, -0.36f), at(0.38f, 1.3f, 0.36f), {0.86f, 0.48f, 0.32f, 1}, map);
        Windows(painter, iso, at(-0.38f, 0, -0.36f), at(0.38f, 1.3f, 0.36f), 4, 3, {0.98f, 0.92f, 0.8f, 1}, map);
        Box(painter, iso, at(-0.4f, 1.3f, -0.38f), at(0.4f, 1.36f, 0.38f), {0.7f, 0.38f, 0.26f, 1}, map);
        break;
    }
}

Painter BuildingIcon(int type, const ColourMap& map)
{
    Painter painter(160, 160);
    // The ground point sits low in the picture to make room for the tallest building: the far
    // corner of the block's roof slab comes to y = 124 - 62 * 1.75, about 15.
    const Iso iso{{80.0f, 124.0f}, 62.0f};
    Tile(painter, iso, 0, 0, map);
    Building(painter, iso, type, map);
    return painter;
}

} // namespace

std::vector<std::string> GenerateAll(const std::filesystem::path& assetRoot)
{
    std::vector<std::string> written;
    const auto save = [&](const Painter& painter, const std::string& path) {
        painter.Save(assetRoot / (path + ".png"));
        // Added only once Save has returned. If Save throws, the exception leaves GenerateAll and
        // the files written before it stay on disk.
        written.push_back(path);
    };
    save(Button(128, 44), "Pictures/ButtonLarge");
    save(Button(96, 30), "Pictures/ButtonSmall");
    save(Card(), "Pictures/Card");
    {
        Painter dot(32, 32);
        dot.Fill(Painter::Circle({16, 16}, 14), Colour(1, 1, 1, 1));
        save(dot, "Pictures/Dot");
    }
    {
        Painter line(64, 8);
        line.Fill(Painter::RoundedRect({0, 1}, {64, 7}, 3), Colour(1, 1, 1, 1));
        save(line, "Pictures/Line");
    }
    save(FrameBorder(), "Pictures/FrameBorder");
    save(GaugeFrame(), "Pictures/GaugeFrame");
    save(GaugeFill(), "Pictures/GaugeFill");
    save(JokerCard(), "Pictures/JokerCard");
    // Two files for each of five types, which with the nine pictures above makes 19 paths.
    for (int type = 0; type <= 4; ++type)
    {
        save(BuildingIcon(type, AS_IS), "Pictures/Building" + std::to_string(type));
        save(BuildingIcon(type, [](Colour c) { return Greyed(c); }), "Pictures/Building" + std::to_string(type) + "Grey");
    }
    return written;
}

} // namespace velmora::pictures
