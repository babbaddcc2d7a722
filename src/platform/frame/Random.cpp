#include "platform/frame/Random.h"

namespace velmora
{

namespace
{
uint32_t RotateLeft(uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

uint64_t SplitMix(uint64_t& seed)
{
    uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
} // namespace

void Random::Seed(uint64_t seed)
{
    for (int i = 0; i < 4; i += 2)
    {
        const uint64_t value = SplitMix(seed);
        state[i] = static_cast<uint32_t>(value);
        state[i + 1] = static_cast<uint32_t>(value >> 32);
    }
}

uint32_t Random::Next()
{
    const uint32_t result = RotateLeft(state[1] * 5, 7) * 9;
    const uint32_t t = state[1] << 9;
    state[2] ^= state[0];
    state[3] ^= state[1];
    state[1] ^= state[2];
    state[0] ^= state[3];
    state[2] ^= t;
    state[3] = RotateLeft(state[3], 11);
    return result;
}

int Random::Range(int minInclusive, int maxExclusive)
{
    if (maxExclusive <= minInclusive)
        return minInclusive;
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
    // Rejection keeps every value equally likely.
    const uint64_t limit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % span);
    uint64_t draw;
    do
        draw = Next();
    while (draw >= limit);
    return static_cast<int>(minInclusive + static_cast<int64_t>(draw % span));
}

float Random::Range(float min, float max)
{
    const float unit = static_cast<float>(Next() >> 8) * (1.0f / 16777215.0f);
    return min + (max - min) * unit;
}

glm::vec3 Random::InsideUnitSphere()
{
    for (;;)
    {
        // One draw a statement: the order in which a call's arguments are evaluated differs between
        // compilers, and a seeded run must place everything alike on every platform. (z first keeps the
        // points g++ drew before.)
        const float z = Range(-1.0f, 1.0f);
        const float y = Range(-1.0f, 1.0f);
        const float x = Range(-1.0f, 1.0f);
        const glm::vec3 point(x, y, z);
        if (point.x * point.x + point.y * point.y + point.z * point.z <= 1.0f)
            return point;
    }
}

} // namespace velmora
