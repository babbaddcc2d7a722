#pragma once

#include "platform/Engine.h"
#include "platform/frame/GlWindow.h"
#include "platform/frame/HeadlessBackend.h"

#include <cstdint>
#include <functional>

union SDL_Event;

namespace velmora
{

// Frames in a window: the real clock as frame time, the mouse and touch as the one pointer, Escape and
// the phone's back key as the escape key, and the GL renderer presenting each frame (drawing only what
// changed, and nothing when nothing did). Pointer positions are in drawable pixels, the screen's units
// everywhere in the engine.
class WindowBackend final : public Backend
{
public:
    // A long stall (a dragged window, a debugger) counts as this much game time at most.
    static constexpr float MAX_FRAME_TIME = 0.1f;
    // Frames come no faster than this, where no vsync holds them back (Xvfb, the offscreen driver).
    static constexpr float MIN_FRAME_TIME = 1.0f / 240.0f;

    // Opens the window; throws WindowUnavailable.
    WindowBackend(const std::filesystem::path& assetRoot, const GlWindow::Options& options);
    ~WindowBackend() override;

    float BeginFrame() override;
    void PollInput(InputState& state) override;
    glm::vec2 GetScreenSize() const override;
    void Present(Scene& scene) override;

    // The window was closed or the platform asked the program to end.
    bool QuitRequested() const { return quitRequested; }
    // Called when the program may be ended without further warning: the window is hidden or minimised,
    // loses the focus, the app goes to the background, or the program is asked to quit.
    void SetOnBackground(std::function<void()> callback) { onBackground = std::move(callback); }
    GlWindow& GetWindow() { return window; }

    // Applies one SDL event to the frame's input (PollInput does this for every waiting event).
    void HandleEvent(const SDL_Event& event, InputState& state);
    // A point in window units as drawable pixels.
    static glm::vec2 WindowToScreen(glm::vec2 point, glm::ivec2 windowSize, glm::ivec2 drawableSize);

private:
    void EnterBackground();
    // The screen's refresh period: how often frames come when none is drawn.
    float IdleFrameTime() const;

    GlWindow window;
    bool lastFrameDrew = true;
    std::function<void()> onBackground;
    uint64_t lastCounter = 0;
    bool quitRequested = false;
    bool held = false;
    glm::vec2 pointer{-1.0f};
};

// The headless game (fixed frame time, scripted input) drawn into a hidden window, for screenshots
// and render tests: the same frames and the same pixels every run.
class OffscreenBackend final : public HeadlessBackend
{
public:
    // Opens a hidden window of size drawable pixels; throws WindowUnavailable.
    OffscreenBackend(const std::filesystem::path& assetRoot, glm::ivec2 size, float frameSeconds);

    glm::vec2 GetScreenSize() const override;
    // Renders the frame when presenting is on (the default).
    void Present(Scene& scene) override;
    void SetPresenting(bool on) { presenting = on; }
    GlWindow& GetWindow() { return window; }

private:
    GlWindow window;
    bool presenting = true;
};

} // namespace velmora
