#pragma once

#include "app/GameView.h"

#include <glm/vec2.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmora
{

class Engine;

// A rectangle on the screen in pixels (the drawable's, origin top left), for a test that presses a
// button or a tile with real pointer events.
struct ScreenRect
{
    glm::vec2 min{0.0f};
    glm::vec2 size{0.0f};
};

// The widget on the scene object objectName as drawn now. AutomationError when there is no such object
// or it is not a widget on a canvas.
ScreenRect LocateWidget(Engine& engine, std::string_view objectName);
// The top face of tile (x, y) as the main camera shows it: the box around the points halfway to its
// neighbours. AutomationError without a board, the tile or a camera.
ScreenRect LocateTile(const GameView& view, int x, int y);
// {"x":..,"y":..,"width":..,"height":..} on one line.
std::string FormatScreenRect(const ScreenRect& rect);

} // namespace velmora
