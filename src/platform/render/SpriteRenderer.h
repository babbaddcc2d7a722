#pragma once

#include "platform/scene/Component.h"

#include <glm/vec4.hpp>
#include <string>

namespace velmora
{

// A flat picture in the world at its object's placement, tinted by a colour whose alpha sets its
// opacity. It holds its state; drawing it belongs to the renderer.
class SpriteRenderer : public Component
{
public:
    static const ClassInfo& StaticClass();

    glm::vec4 color{1.0f};
    std::string sprite; // resource path of the picture
};

} // namespace velmora
