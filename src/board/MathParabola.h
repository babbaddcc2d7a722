#pragma once

#include <glm/vec3.hpp>

namespace velmora
{

// The arc along which merging buildings fly together.
class MathParabola
{
public:
    // A point moving in a straight line from start to end in the ground plane (t clamped to [0, 1]),
    // lifted by an arc of the given height at t = 0.5 that is 0 at t = 0 and t = 1.
    static glm::vec3 Parabola(const glm::vec3& start, const glm::vec3& end, float height, float t);
};

} // namespace velmora
