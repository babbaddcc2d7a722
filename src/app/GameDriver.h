#pragma once

#include "app/GameView.h"

#include <cstdint>
#include <functional>
#include <glm/vec2.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace velmora
{

class Engine;
class HeadlessBackend;

// A request the running game cannot serve (no board, no such object, a wait that timed out).
class AutomationError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Plays the headless game from outside, through the player's own input path: pointer presses at
// screen points, the escape key, and named events raised as a button's click list raises them.
// Frames run back to back at the backend's fixed frame time.
class GameDriver
{
public:
    // What the driver waits for before its first command.
    enum class Start
    {
        // The game controller has started in the first frames; AutomationError if it does not.
        Controller,
        // Nothing: a scene without a controller, such as a board set up on its own.
        Now,
    };

    GameDriver(Engine& gameEngine, HeadlessBackend& headless, Start start = Start::Controller);

    const GameView& View() const { return view; }
    Engine& GetEngine() const { return engine; }

    // Runs one frame, then what the driver is told to do after each frame.
    void Frame();
    // Runs after every frame the driver runs (a test waits there for the pictures decoded in the
    // background, so that what it sees does not depend on the machine's speed); empty for nothing.
    void SetAfterEachFrame(std::function<void()> hook) { afterEachFrame = std::move(hook); }
    // Runs frames until the game time has advanced by seconds.
    void Wait(double seconds);
    // Runs frames until done() holds, checking before each frame; false when timeoutSeconds of game time
    // passed first.
    bool RunUntil(const std::function<bool()>& done, double timeoutSeconds);

    // Presses the pointer at a screen point for one frame and releases it in the next; runs both frames.
    void TapScreen(glm::vec2 screenPoint);
    // Taps the centre of tile (x, y) as the main camera shows it. AutomationError without a board.
    void TapTile(int x, int y);
    // Presses and releases the pointer over the centre of the widget on the scene object objectName.
    // AutomationError when there is no such object or it is not a widget on a canvas.
    void Click(std::string_view objectName);
    // Presses the escape key for one frame and runs that frame.
    void PressEscape();

    // Whether "Events/eventName" is a named event. Names are plain words, never paths.
    bool IsKnownEvent(std::string_view eventName) const;
    // Raises the named event now; with an argument, the event manager's eventArgs become that one int
    // first. AutomationError for an unknown event.
    void Raise(std::string_view eventName, std::optional<int32_t> argument = std::nullopt);

private:
    // Runs frames until the backend has delivered every scripted input.
    void DeliverInput();

    Engine& engine;
    HeadlessBackend& backend;
    GameView view;
    std::function<void()> afterEachFrame;
};

} // namespace velmora
