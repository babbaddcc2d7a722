#pragma once

// Outlines of boxes and tiles as the camera shows them: convex hulls in the camera's view plane, where an
// orthographic camera draws them at one scale on any window, and whether two of them overlap.

#include <array>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <span>

namespace velmora
{

// A convex polygon of at most eight corners, counter-clockwise, without allocation.
struct ScreenHull
{
    std::array<glm::vec2, 8> points{};
    int count = 0;

    std::span<const glm::vec2> Points() const { return {points.data(), static_cast<size_t>(count)}; }

    // The hull of up to eight points.
    static ScreenHull Of(std::span<const glm::vec2> points);
    // An axis-aligned world box [min, max] in the view plane of view (a camera's view matrix).
    static ScreenHull OfBox(const glm::mat4& view, const glm::vec3& min, const glm::vec3& max);
    // A level square of half side half around centre.
    static ScreenHull OfSquare(const glm::mat4& view, const glm::vec3& centre, float half);

    // Whether the two hulls share more than an edge.
    bool Overlaps(const ScreenHull& other) const;
};

} // namespace velmora
