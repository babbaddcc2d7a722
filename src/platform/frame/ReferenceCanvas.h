#pragma once

// The reference canvas the user interface and the camera are laid out on, and how it fits a screen.

#include <algorithm>
#include <glm/vec2.hpp>

namespace velmora
{

// A portrait phone screen: 1080 x 1920 pixels.
inline constexpr glm::vec2 REFERENCE_CANVAS{1080.0f, 1920.0f};

// A rectangle of reference size scaled to fit a screen and centred on it (on a landscape screen it
// stands in the middle, on a tall one it spans the width).
struct CanvasFit
{
    float scale = 1.0f;     // screen pixels per reference unit
    glm::vec2 offset{0.0f}; // screen pixels from the screen's top-left corner to the rectangle's

    static CanvasFit Of(glm::vec2 reference, glm::vec2 screenSize)
    {
        CanvasFit fit;
        fit.scale = std::min(screenSize.x / reference.x, screenSize.y / reference.y);
        fit.offset = (screenSize - reference * fit.scale) * 0.5f;
        return fit;
    }
};

} // namespace velmora
