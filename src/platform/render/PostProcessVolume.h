#pragma once

#include "platform/scene/Component.h"

#include <glm/vec4.hpp>

namespace velmora
{

// The renderer's vignette: the darkening of the screen's edges.
struct Vignette
{
    float intensity = 0.0f; // 0 to 1; values written outside are clamped
    glm::vec4 color{0.0f, 0.0f, 0.0f, 1.0f};
    float smoothness = 0.4f;
    void SetIntensity(float value) { intensity = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }
};

// A post-processing profile applied to the whole screen. It holds a vignette only when the scene data
// gives it one.
class PostProcessVolume : public Component
{
public:
    static const ClassInfo& StaticClass();

    bool hasVignette = false;
    Vignette vignette;

    // The vignette effect, or nullptr when the profile has none.
    Vignette* FindVignette() { return hasVignette ? &vignette : nullptr; }
};

} // namespace velmora
