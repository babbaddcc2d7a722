#pragma once

#include "platform/Engine.h"
#include "platform/frame/ReferenceCanvas.h"

#include <deque>

namespace velmora
{

// Frames without a window: a fixed frame time and input from a script. A press lasts one frame and is
// released in the next.
class HeadlessBackend : public Backend
{
public:
    explicit HeadlessBackend(float frameSeconds = 1.0f / 60.0f, glm::vec2 screen = REFERENCE_CANVAS)
        : frameTime(frameSeconds), screenSize(screen)
    {
    }

    float BeginFrame() override { return frameTime; }
    void PollInput(InputState& state) override;
    glm::vec2 GetScreenSize() const override { return screenSize; }

    // Presses the primary pointer at a screen point in the next frame and releases it in the frame after.
    void PressPointer(glm::vec2 screenPoint);
    void PressEscape();
    // No scripted input is waiting.
    bool IsIdle() const { return pending.empty(); }

    void SetFrameTime(float seconds) { frameTime = seconds; }

private:
    enum class Kind
    {
        Down,
        Up,
        Escape,
    };
    struct Action
    {
        Kind kind;
        glm::vec2 point;
    };
    float frameTime;
    glm::vec2 screenSize;
    glm::vec2 pointer{-1.0f};
    bool held = false;
    std::deque<Action> pending;
};

} // namespace velmora
