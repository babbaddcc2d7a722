/*
 * Adds a clamped straight line and a parabola to give one point of a flight path.
 */
#include "board/MathParabola.h"

#include <algorithm>

namespace velmora
{

glm::vec3 MathParabola::Parabola(const glm::vec3& start, const glm::vec3& end, float height, float t)
{
    const float c = std::clamp(t, 0.0f, 1.0f);
    const float x = start.x + (end.x - start.x) * c;
    const float z = start.z + (end.z - start.z) * c;
    // The arc takes t unclamped: 4 * height * t * (1 - t).
    const float arc = (-4.0f * height * t) * t + (4.0f * height) * t;
    // With height 2 the arc is 1.5 at t = 0.25, 2 at t = 0.5 and below 0 once t passes 1.
    const float y = arc + start.y + (end.y - start.y) * c;
    return {x, y, z};
}

} // namespace velmora
