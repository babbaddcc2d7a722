/*
 * Paints anti-aliased shapes into a float RGBA picture in memory and writes it as a PNG. A shape
 * is a function that gives the coverage of a pixel, from 0 to 1, at a point; Fill asks it at each
 * pixel's centre and blends the colour over what is there, so later fills lie on top. The shape
 * functions hold copies of their parameters and can be combined before they are filled.
 */
#include "Painter.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmora::pictures
{

namespace
{
float Coverage(float distance)
{
    return std::clamp(0.5f - distance, 0.0f, 1.0f);
}
} // namespace

Painter::Painter(int pictureWidth, int pictureHeight)
    : width(pictureWidth), height(pictureHeight), pixels(static_cast<size_t>(pictureWidth * pictureHeight), Colour(0.0f))
{
}

void Painter::Fill(const std::function<float(glm::vec2)>& coverage, const std::function<Colour(glm::vec2)>& colour)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const glm::vec2 point{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
            const float amount = coverage(point);
            if (amount <= 0.0f)
                continue;
            Colour source = colour(point);
            // Partial coverage acts as lower opacity, which is what smooths the edges.
            source.a *= amount;
            Colour& target = pixels[static_cast<size_t>(y * width + x)];
            // Source-over blending with colours not multiplied by alpha. Half-opaque paint on a
            // half-opaque pixel gives 0.5 + 0.5 * 0.5 = 0.75.
            const float outAlpha = source.a + target.a * (1.0f - source.a);
            if (outAlpha <= 0.0f)
                continue;
            // The sum is weighted by alpha, and the division takes that weight out again; the test
            // above keeps it from dividing by zero.
            const glm::vec3 rgb = (glm::vec3(source) * source.a + glm::vec3(target) * target.a * (1.0f - source.a)) / outAlpha;
            target = Colour(rgb, outAlpha);
        }
}

void Painter::Fill(const std::function<float(glm::vec2)>& coverage, Colour colour)
{
    Fill(coverage, [colour](glm::vec2) { return colour; });
}

std::function<float(glm::vec2)> Painter::RoundedRect(glm::vec2 min, glm::vec2 max, float radius)
{
    return [=](glm::vec2 point) {
        const glm::vec2 centre = (min + max) * 0.5f;
        // Half the size of the inner rectangle, shrunk by the radius on each side; the distance to
        // it minus the radius gives the rounded outline. For a square from 0 to 10 with radius 2,
        // half is 3; the point (10, 5) has d = (2, -3), distance 2 - 2 = 0 and coverage 0.5.
        const glm::vec2 half = (max - min) * 0.5f - glm::vec2(radius);
        const glm::vec2 d = glm::abs(point - centre) - half;
        const float outside = std::hypot(std::max(d.x, 0.0f), std::max(d.y, 0.0f));
        const float inside = std::min(std::max(d.x, d.y), 0.0f);
        return Coverage(outside + inside - radius);
    };
}

std::function<float(glm::vec2)> Painter::Circle(glm::vec2 centre, float radius)
{
    return [=](glm::vec2 point) { return Coverage(std::hypot(point.x - centre.x, point.y - centre.y) - radius); };
}

// Works for convex shapes, with the corners in either winding order.
std::function<float(glm::vec2)> Painter::Polygon(std::vector<glm::vec2> corners)
{
    // Each edge's outward normal, found by pointing away from the centre of the corners.
    glm::vec2 centre{0.0f};
    for (const glm::vec2 corner : corners)
        centre += corner / static_cast<float>(corners.size());
    struct Edge
    {
        glm::vec2 point;
        glm::vec2 normal;
    };
    std::vector<Edge> edges;
    for (size_t i = 0; i < corners.size(); ++i)
    {
        const glm::vec2 a = corners[i];
        const glm::vec2 edge = corners[(i + 1) % corners.size()] - a;
        const float length = std::hypot(edge.x, edge.y);
        // A repeated corner makes an edge without direction, and dividing by its length would
        // spoil the normal.
        if (length <= 1e-6f)
            continue;
        glm::vec2 normal{edge.y / length, -edge.x / length};
        if ((centre.x - a.x) * normal.x + (centre.y - a.y) * normal.y > 0.0f)
            normal = -normal;
        edges.push_back({a, normal});
    }
    return [edges](glm::vec2 point) {
        if (edges.size() < 3)
            return 0.0f;
        // The largest distance over all edges is negative only for a point on the inner side of
        // every edge. Starting far below any real distance lets the first edge set it.
        float distance = -1e9f;
        for (const Edge& edge : edges)
            distance = std::max(distance, (point.x - edge.point.x) * edge.normal.x + (point.y - edge.point.y) * edge.normal.y);
        return Coverage(distance);
    };
}

std::function<float(glm::vec2)> Painter::Minus(std::function<float(glm::vec2)> inner, std::function<float(glm::vec2)> cut)
{
    // Multiplying keeps soft edges: full inner coverage with a cut of 0.25 leaves 0.75.
    return [inner, cut](glm::vec2 point) { return inner(point) * (1.0f - cut(point)); };
}

std::vector<uint8_t> Painter::ToBytes() const
{
    std::vector<uint8_t> bytes(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        // Fully transparent pixels carry no colour, so that the files compress well and compare cleanly.
        const Colour pixel = pixels[i].a <= 0.0f ? Colour(0.0f) : pixels[i];
        // Clamps before scaling, so colours brightened beyond 1 become 255 instead of wrapping
        // round. A value of 0.5 gives 127.5, rounded to 128.
        for (int c = 0; c < 4; ++c)
            bytes[i * 4 + static_cast<size_t>(c)] = static_cast<uint8_t>(std::lround(std::clamp(pixel[c], 0.0f, 1.0f) * 255.0f));
    }
    return bytes;
}

void Painter::Save(const std::filesystem::path& file) const
{
    std::filesystem::create_directories(file.parent_path());
    const auto bytes = ToBytes();
    // The last argument is the length of a row in bytes; rows follow each other without padding.
    if (!stbi_write_png(file.string().c_str(), width, height, 4, bytes.data(), width * 4))
        throw std::runtime_error("cannot write " + file.string());
}

Colour Mix(Colour a, Colour b, float t)
{
    // Blends alpha as well: t = 0 gives a, t = 1 gives b, and values outside that range
    // extrapolate.
    return a + (b - a) * t;
}

Colour Shade(Colour colour, float factor)
{
    // Alpha stays as it is; a factor above 1 brightens and may exceed 1 until ToBytes clamps it.
    return {glm::vec3(colour) * factor, colour.a};
}

Colour Greyed(Colour colour)
{
    const float grey = 0.3f * colour.r + 0.59f * colour.g + 0.11f * colour.b;
    // Narrows the range as well as removing the hue: black becomes 0.08 and white 0.83.
    return {glm::vec3(grey * 0.75f + 0.08f), colour.a};
}

} // namespace velmora::pictures
