#pragma once

#include <cstdint>
#include <cstdlib>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <vector>

namespace velmora::test
{

// The render tests draw with Mesa through EGL, which needs no display.
inline void UseOffscreenVideo()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

// A frame read back from the GL framebuffer: RGBA, rows from the top.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    // The colour at a pixel, each channel 0 to 1; points outside are clamped to the edge.
    glm::vec3 At(int x, int y) const
    {
        x = x < 0 ? 0 : (x >= width ? width - 1 : x);
        y = y < 0 ? 0 : (y >= height ? height - 1 : y);
        const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
        return glm::vec3(p[0], p[1], p[2]) / 255.0f;
    }
    glm::vec3 At(glm::vec2 point) const { return At(static_cast<int>(point.x), static_cast<int>(point.y)); }
};

// Grass as the lit board shows it: clearly green, unlike the sky, the border or any building.
inline bool IsGrass(glm::vec3 colour)
{
    return colour.g > colour.r * 1.25f && colour.g > colour.b * 1.5f && colour.g > 0.25f;
}

// Whether colour is reference under some amount of light (0.35 to 1.15 times the reference).
inline bool IsLitShadeOf(glm::vec3 colour, glm::vec3 reference, float tolerance = 0.05f)
{
    const float amount = glm::dot(colour, reference) / glm::dot(reference, reference);
    const glm::vec3 rest = colour - amount * reference;
    return amount > 0.35f && amount < 1.15f && glm::dot(rest, rest) < tolerance * tolerance;
}

} // namespace velmora::test
