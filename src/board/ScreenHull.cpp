/*
 * Answers whether two world shapes overlap on screen. Their corners go through the view matrix and
 * lose their depth, Of wraps the flat points in a convex hull, and Overlaps looks for a line that
 * parts two hulls. With depth gone, the answer does not tell which shape is in front.
 */
#include "board/ScreenHull.h"

#include <algorithm>

namespace velmora
{

namespace
{
// Twice the signed area of triangle o, a, b: positive for a left turn at a, negative for a right
// turn, zero when the three lie on one line.
float Cross(glm::vec2 o, glm::vec2 a, glm::vec2 b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

glm::vec2 InView(const glm::mat4& view, const glm::vec3& world)
{
    const glm::vec4 p = view * glm::vec4(world, 1.0f);
    return {p.x, p.y};
}

// Whether some edge of a separates the two: the polygons then do not overlap.
bool HasSeparatingEdge(const ScreenHull& a, const ScreenHull& b)
{
    for (int i = 0; i < a.count; ++i)
    {
        const glm::vec2 from = a.points[static_cast<size_t>(i)];
        const glm::vec2 to = a.points[static_cast<size_t>((i + 1) % a.count)];
        // The edge's normal, not scaled to length 1. Projecting both polygons on it gives two
        // ranges; a gap between them proves the polygons apart.
        const glm::vec2 axis(to.y - from.y, from.x - to.x);
        float minA = 1e30f, maxA = -1e30f, minB = 1e30f, maxB = -1e30f;
        for (glm::vec2 p : a.Points())
        {
            const float d = axis.x * p.x + axis.y * p.y;
            minA = std::min(minA, d);
            maxA = std::max(maxA, d);
        }
        for (glm::vec2 p : b.Points())
        {
            const float d = axis.x * p.x + axis.y * p.y;
            minB = std::min(minB, d);
            maxB = std::max(maxB, d);
        }
        // Ranges that merely touch count as apart, so neighbours sharing an edge do not overlap.
        if (maxA <= minB + 1e-6f || maxB <= minA + 1e-6f)
            return true;
    }
    return false;
}
} // namespace

ScreenHull ScreenHull::Of(std::span<const glm::vec2> input)
{
    // Andrew's monotone chain over a sorted copy.
    std::array<glm::vec2, 8> sorted{};
    // Points beyond the eighth are ignored.
    const size_t n = std::min(input.size(), sorted.size());
    if (n == 0)
        return {};
    std::copy_n(input.begin(), n, sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n),
              [](glm::vec2 a, glm::vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::array<glm::vec2, 17> chain{};
    int k = 0;
    for (size_t i = 0; i < n; ++i)
    {
        // Dropping every turn that is not strictly left removes inner points, points along an edge
        // and duplicates.
        while (k >= 2 && Cross(chain[static_cast<size_t>(k - 2)], chain[static_cast<size_t>(k - 1)], sorted[i]) <= 0.0f)
            --k;
        chain[static_cast<size_t>(k++)] = sorted[i];
    }
    // The upper pass may not pop the finished lower chain, whose last point is its start.
    const int lower = k + 1;
    for (size_t i = n - 1; i-- > 0;)
    {
        while (k >= lower && Cross(chain[static_cast<size_t>(k - 2)], chain[static_cast<size_t>(k - 1)], sorted[i]) <= 0.0f)
            --k;
        chain[static_cast<size_t>(k++)] = sorted[i];
    }
    ScreenHull hull;
    // The walk ends on its first point again, hence k - 1: a square's four corners leave k = 5 and
    // count 4. A single point gives count 0.
    hull.count = std::min(std::max(k - 1, 0), 8);
    std::copy_n(chain.begin(), hull.count, hull.points.begin());
    return hull;
}

ScreenHull ScreenHull::OfBox(const glm::mat4& view, const glm::vec3& min, const glm::vec3& max)
{
    std::array<glm::vec2, 8> corners{};
    for (int i = 0; i < 8; ++i)
        corners[static_cast<size_t>(i)] =
            InView(view, {(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z});
    return Of(corners);
}

ScreenHull ScreenHull::OfSquare(const glm::mat4& view, const glm::vec3& centre, float half)
{
    const std::array<glm::vec2, 4> corners = {
        InView(view, centre + glm::vec3(-half, 0.0f, -half)), InView(view, centre + glm::vec3(half, 0.0f, -half)),
        InView(view, centre + glm::vec3(half, 0.0f, half)), InView(view, centre + glm::vec3(-half, 0.0f, half))};
    return Of(corners);
}

bool ScreenHull::Overlaps(const ScreenHull& other) const
{
    // Fewer than three corners enclose no area, as when a box is seen flat from the side.
    if (count < 3 || other.count < 3)
        return false;
    return !HasSeparatingEdge(*this, other) && !HasSeparatingEdge(other, *this);
}

} // namespace velmora
