#pragma once

#include "platform/scene/Component.h"

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <string>

namespace velmora
{

// A flat picture in the world at its object's placement, tinted by a colour whose alpha sets its
// opacity. It holds its state; drawing it belongs to the renderer.
//
// The quad lies in the object's local x-y plane, centred, size world units wide and high at scale 1.
// Without a picture, shape draws one of the renderer's own soft shapes.
class SpriteRenderer : public Component
{
public:
    static const ClassInfo& StaticClass();

    enum class Shape
    {
        Picture, // the picture at sprite (assets/<sprite>.png)
        Square,  // a filled square
        Disc,    // a soft round blob, densest at the centre (shadows)
        Frame,   // the square's outline, frameWidth of its size wide
        Glow,    // a soft radial glow with a brighter ring
        None,    // not drawn: the colour only carries a fade for other components
    };

    glm::vec4 color{1.0f};
    std::string sprite; // resource path of the picture
    Shape shape = Shape::Picture;
    glm::vec2 size{1.0f};
    float frameWidth = 0.06f;
    // Part of the background (the ground fog): a disc that lies under the whole scene, seen wherever
    // no mesh stands above it, drawn with the background rather than as a layer of its own.
    bool background = false;
};

} // namespace velmora
