/*
 * Finds where a widget or a board tile lies on the screen and writes such a rectangle as one line
 * of JSON. A widget's place comes from its canvas layout, a tile's from the world positions of its
 * neighbours projected through the main camera. Both are worked out from the scene at the moment
 * of the call and nothing is kept, so a result goes stale once the scene moves on.
 */
#include "app/Locate.h"

#include "app/GameDriver.h"
#include "board/Tile.h"
#include "platform/Engine.h"
#include "platform/render/Camera.h"
#include "platform/ui/Widgets.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace velmora
{

ScreenRect LocateWidget(Engine& engine, std::string_view objectName)
{
    const SceneObject* object = engine.GetScene().Find(objectName);
    if (!object)
        throw AutomationError("no scene object named '" + std::string(objectName) + "'");
    const auto* transform = object->GetComponent<ui::RectTransform>();
    const ui::Canvas* canvas = transform ? transform->GetCanvas() : nullptr;
    if (!canvas)
        throw AutomationError("'" + std::string(objectName) + "' is not a widget on a canvas");
    const glm::vec2 screenSize = engine.GetScreenSize();
    // One screen size feeds both the layout and the conversion; two different sizes would scale
    // the rectangle wrongly.
    const ui::Rect rect = canvas->CanvasToScreen(transform->GetCanvasRect(screenSize), screenSize);
    return {rect.min, rect.size};
}

ScreenRect LocateTile(const GameView& view, int x, int y)
{
    // TileAt also gives nullptr without a board, so this test comes first to give that case its
    // own message.
    if (!view.FindGrid())
        throw AutomationError("there is no board");
    const Tile* tile = view.TileAt(x, y);
    const Camera* camera = Camera::Main();
    if (!tile || !camera)
        throw AutomationError("no tile (" + std::to_string(x) + ", " + std::to_string(y) +
                              ") or no main camera to see it");
    const glm::vec3 centre = tile->GetSceneObject().GetWorldPosition();
    // One step of the board along each axis, from whichever neighbour the tile has.
    const auto step = [&](int dx, int dy) {
        if (const Tile* next = view.TileAt(x + dx, y + dy))
            return next->GetSceneObject().GetWorldPosition() - centre;
        // At the far edge there is no next tile, so the step is measured from the previous one,
        // with the operands swapped to keep its direction.
        if (const Tile* previous = view.TileAt(x - dx, y - dy))
            return centre - previous->GetSceneObject().GetWorldPosition();
        return glm::vec3(0.0f);
    };
    // Half a step reaches from the centre to the tile's edge: with centres at 2 and 3, the shared
    // edge is at 2.5.
    const glm::vec3 alongX = step(1, 0) * 0.5f;
    const glm::vec3 alongY = step(0, 1) * 0.5f;
    // Starting inside out lets the first corner set both bounds.
    glm::vec2 low(INFINITY);
    glm::vec2 high(-INFINITY);
    // All four corners are projected because the camera's view may turn the tile, so that a
    // different corner is outermost on each side.
    for (const glm::vec3 corner : {centre - alongX - alongY, centre + alongX - alongY, centre - alongX + alongY,
                                   centre + alongX + alongY})
    {
        const glm::vec3 screen = camera->WorldToScreenPoint(corner);
        low = glm::min(low, glm::vec2(screen));
        high = glm::max(high, glm::vec2(screen));
    }
    return {low, high - low};
}

std::string FormatScreenRect(const ScreenRect& rect)
{
    // Rounds to one decimal as a double, so 12.34 goes over 123.4 and 123 to 12.3. Rounding as a
    // float would bring back stray digits when the JSON widens the value.
    const auto rounded = [](float value) { return std::round(static_cast<double>(value) * 10.0) / 10.0; };
    nlohmann::ordered_json json;
    json["x"] = rounded(rect.min.x);
    json["y"] = rounded(rect.min.y);
    json["width"] = rounded(rect.size.x);
    json["height"] = rounded(rect.size.y);
    return json.dump();
}

} // namespace velmora
