#pragma once

// A small software painter for the generated pictures: antialiased convex shapes by their signed
// distance, blended source-over into straight-alpha RGBA. Deterministic: only float arithmetic in a
// fixed order, no randomness, no system fonts.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <glm/common.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace velmora::pictures
{

using Colour = glm::vec4; // straight alpha, 0 to 1

class Painter
{
public:
    Painter(int width, int height);

    int Width() const { return width; }
    int Height() const { return height; }

    // Blends colour into every pixel by coverage(x, y) (pixel centres, y down), 0 to 1.
    void Fill(const std::function<float(glm::vec2)>& coverage, const std::function<Colour(glm::vec2)>& colour);
    void Fill(const std::function<float(glm::vec2)>& coverage, Colour colour);

    // Shapes as coverage functions, antialiased over one pixel.
    static std::function<float(glm::vec2)> RoundedRect(glm::vec2 min, glm::vec2 max, float radius);
    static std::function<float(glm::vec2)> Circle(glm::vec2 centre, float radius);
    // A convex polygon with its corners in either winding.
    static std::function<float(glm::vec2)> Polygon(std::vector<glm::vec2> corners);
    // Everything of inner that lies outside of cut.
    static std::function<float(glm::vec2)> Minus(std::function<float(glm::vec2)> inner, std::function<float(glm::vec2)> cut);

    // Pixels as 8-bit RGBA rows from the top.
    std::vector<uint8_t> ToBytes() const;
    // Writes a PNG; throws std::runtime_error when the file cannot be written.
    void Save(const std::filesystem::path& file) const;

private:
    int width;
    int height;
    std::vector<Colour> pixels;
};

// Mixes two colours.
Colour Mix(Colour a, Colour b, float t);
// A colour with its red, green and blue scaled.
Colour Shade(Colour colour, float factor);
// The same colour without its saturation, and darker (the disabled building icons).
Colour Greyed(Colour colour);

} // namespace velmora::pictures
