#pragma once

#include <cstdint>
#include <glm/vec3.hpp>

namespace velmora
{

// The engine's one random generator (xoshiro128**). Seeded once, it gives the same numbers on every
// machine, so a seeded headless game replays exactly.
class Random
{
public:
    static void Seed(uint64_t seed);
    // A uniform integer with minInclusive <= n < maxExclusive; minInclusive when the range is empty.
    static int Range(int minInclusive, int maxExclusive);
    // A uniform float with min <= x <= max.
    static float Range(float min, float max);
    // A uniform point inside the unit sphere.
    static glm::vec3 InsideUnitSphere();

private:
    static uint32_t Next();
    static inline uint32_t state[4] = {0x9E3779B9u, 0x243F6A88u, 0xB7E15162u, 0x853C49E6u};
};

} // namespace velmora
