/*
 * Plays the game step by step from outside: a tap, click or key press is handed to the headless
 * backend, then frames run until the backend reports no input left. Named events skip the backend
 * and are raised at once. The driver's frames go through one method, so the caller's hook follows
 * each of them. By default the constructor runs up to ten frames until the controller has started,
 * and throws if it has not. Requests that cannot be met throw AutomationError, while a timeout is
 * returned as false.
 */
#include "app/GameDriver.h"

#include "core/GameEvent.h"
#include "core/GameEventManager.h"
#include "platform/Engine.h"
#include "platform/frame/HeadlessBackend.h"
#include "platform/frame/Time.h"
#include "platform/log/Log.h"

#include <algorithm>
#include <any>
#include <cctype>
#include <string>

namespace velmora
{

namespace
{
// A sum of frame times reaches a deadline only up to rounding.
constexpr double TIME_EPSILON = 1e-9;
// The controller starts in the first frame; a few more are a margin, not a wait.
constexpr int STARTUP_FRAMES = 10;

bool IsPlainName(std::string_view name)
{
    // With letters, digits and underscores only, no slash or dot can lead the joined resource path
    // out of the events folder. The cast keeps isalnum defined for negative char values.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

bool IsSameOrBelow(const SceneObject* object, const SceneObject& ancestor)
{
    for (; object; object = object->GetParent())
        if (object == &ancestor)
            return true;
    return false;
}
} // namespace

GameDriver::GameDriver(Engine& gameEngine, HeadlessBackend& headless, Start start)
    : engine(gameEngine), backend(headless), view(gameEngine)
{
    if (start == Start::Now)
        return;
    // Before its first frame the controller has neither started nor bound its events, and the shared
    // mode still reads as its default; commands only make sense once it runs.
    for (int frame = 0; frame < STARTUP_FRAMES && !view.HasStarted(); ++frame)
        Frame();
    if (!view.HasStarted())
        throw AutomationError("the game controller did not start");
}

void GameDriver::Frame()
{
    engine.Frame();
    // Calling an empty std::function would throw. The hook must not run frames through the driver,
    // or it would call itself without end.
    if (afterEachFrame)
        afterEachFrame();
}

void GameDriver::Wait(double seconds)
{
    RunUntil([] { return false; }, seconds);
}

bool GameDriver::RunUntil(const std::function<bool()>& done, double timeoutSeconds)
{
    // Ten frames of 0.1 s can add up to 0.9999999999999999; against a deadline of exactly 1 an
    // eleventh would run, against 0.999999999 it does not. done() is tested before the clock, so a
    // condition met in the last frame still counts.
    const double end = Time::GameTime() + timeoutSeconds - TIME_EPSILON;
    while (!done())
    {
        if (Time::GameTime() >= end)
            return false;
        Frame();
    }
    return true;
}

void GameDriver::DeliverInput()
{
    while (!backend.IsIdle())
        Frame();
}

void GameDriver::TapScreen(glm::vec2 screenPoint)
{
    backend.PressPointer(screenPoint);
    DeliverInput();
}

void GameDriver::TapTile(int x, int y)
{
    if (!view.FindGrid())
        throw AutomationError("there is no board");
    const std::optional<glm::vec2> point = view.TileScreenPoint(x, y);
    if (!point)
        throw AutomationError("no tile (" + std::to_string(x) + ", " + std::to_string(y) +
                              ") or no main camera to see it");
    TapScreen(*point);
}

void GameDriver::Click(std::string_view objectName)
{
    const SceneObject* widget = engine.GetScene().Find(objectName);
    if (!widget)
        throw AutomationError("no scene object named '" + std::string(objectName) + "'");
    const glm::vec2 screenSize = engine.GetScreenSize();
    const glm::vec2 point = ui::PointerDispatch::ScreenCenterOf(*widget, screenSize);
    if (point.x < 0.0f || point.y < 0.0f)
        throw AutomationError("'" + std::string(objectName) + "' is not a widget on a canvas");
    // The press still happens, as a player's would; the warning explains why it may do nothing.
    const SceneObject* hit = engine.GetPointerDispatch().HitTest(engine.GetScene(), point, screenSize);
    // A hit on a child, such as a button's label, or on an enclosing object counts as reaching the
    // widget; a hit on a sibling does not.
    const bool reached = hit && (IsSameOrBelow(hit, *widget) || IsSameOrBelow(widget, *hit));
    if (!reached)
        log::Warning("click " + std::string(objectName) + ": the pointer does not reach it now (hidden, covered "
                                                          "or not interactive)");
    TapScreen(point);
}

void GameDriver::PressEscape()
{
    backend.PressEscape();
    DeliverInput();
}

bool GameDriver::IsKnownEvent(std::string_view eventName) const
{
    return IsPlainName(eventName) &&
           engine.GetResources().LoadAsset<GameEvent>(std::string(GameEvent::RESOURCE_FOLDER) + std::string(eventName));
}

void GameDriver::Raise(std::string_view eventName, std::optional<int32_t> argument)
{
    if (!IsKnownEvent(eventName))
        throw AutomationError("no named event '" + std::string(eventName) + "'");
    GameEvent* event =
        engine.GetResources().LoadAsset<GameEvent>(std::string(GameEvent::RESOURCE_FOLDER) + std::string(eventName));
    // Set before Raise so that listeners find the value in place. The any holds an int32_t, and
    // any_cast must name that same type. Without an argument, the old eventArgs stay.
    if (argument)
    {
        const SceneObject* managerObject = engine.GetScene().Find("GameEventManager");
        auto* manager = managerObject ? managerObject->GetComponent<GameEventManager>() : nullptr;
        if (!manager)
            throw AutomationError("the scene has no GameEventManager for the event's argument");
        manager->eventArgs = {std::any(*argument)};
    }
    event->Raise();
}

} // namespace velmora
