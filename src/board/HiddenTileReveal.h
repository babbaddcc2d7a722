#pragma once

#include "platform/scene/Component.h"

#include <glm/vec3.hpp>

namespace velmora
{

class Building;

// Keeps every free tile in sight: while the board takes taps, a building that stands in front of a free
// tile and covers its middle on screen fades (with its shadow) and the tile's outline shows through it,
// so a board of tall buildings never hides where a building can go. It changes only colours and the
// outline, never the board. It runs after the board's own update on the board's object.
class HiddenTileReveal : public Component
{
public:
    static const ClassInfo& StaticClass();

    // Opacity of a building while it covers a free tile.
    static constexpr float FADED_ALPHA = 0.2f;
    // Opacity change per second, both ways.
    static constexpr float FADE_SPEED = 4.0f;
    // Half the side of a free tile's middle, which must stay in sight (a tile is 1 wide): a building fades
    // only for a tile it covers at the centre, so buildings beside a free tile stay as they are.
    static constexpr float MIDDLE_HALF_SIDE = 0.08f;

    void Update() override;

    // Whether the building, where it stands, covers the middle of the free tile (x, y) from the main camera.
    static bool Covers(const Building& building, int x, int y);

};

} // namespace velmora
