#pragma once

#include "platform/scene/Component.h"

#include <glm/vec4.hpp>
#include <string>

namespace velmora
{

// A flat-shaded model drawn at its object's placement. The model's vertex colours are multiplied by
// color; its alpha sets the opacity. It holds its state; drawing it belongs to the renderer.
class MeshRenderer : public Component
{
public:
    static const ClassInfo& StaticClass();

    std::string model; // resource path of the glTF file without its extension ("Models/Tent")
    glm::vec4 color{1.0f};
    // Multiply by the colour of the SpriteRenderer on the same object as well, for objects whose fade
    // the game writes into a sprite's colour (the board's border).
    bool tintFromSprite = false;
};

} // namespace velmora
