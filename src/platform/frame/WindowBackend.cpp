/*
 * Runs the game on a real window, or on a hidden one with scripted input. For the visible window,
 * BeginFrame paces and measures the frame, PollInput drains SDL's queue through HandleEvent, and
 * Present notes whether anything was drawn, which sets how long the next BeginFrame waits. Pointer
 * positions are kept in drawable pixels, the unit GetScreenSize reports.
 */
#include "platform/frame/WindowBackend.h"

#include <SDL.h>
#include <algorithm>

namespace velmora
{

WindowBackend::WindowBackend(const std::filesystem::path& assetRoot, const GlWindow::Options& options)
    : window(assetRoot, options)
{
    // Touches arrive as finger events only, so that one touch is one press.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // Android's back key then arrives as SDLK_AC_BACK, which HandleEvent treats like Escape,
    // instead of closing the activity.
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
}

WindowBackend::~WindowBackend() = default;

float WindowBackend::BeginFrame()
{
    uint64_t now = SDL_GetPerformanceCounter();
    const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    if (lastCounter != 0)
    {
        // A frame that swapped nothing was not held back by vsync: the logic still steps at the
        // screen's rate, not faster.
        const float least = lastFrameDrew ? MIN_FRAME_TIME : IdleFrameTime();
        // With 1/60 s wanted and 10 ms gone, early is about 0.0067 and the delay is cut down to 6
        // ms. A remainder of 1 ms or less is not slept at all.
        const double early = static_cast<double>(least) - static_cast<double>(now - lastCounter) / frequency;
        if (early > 0.001)
        {
            SDL_Delay(static_cast<Uint32>(early * 1000.0));
            now = SDL_GetPerformanceCounter();
        }
    }
    float frameTime = 1.0f / 60.0f;
    if (lastCounter != 0)
        frameTime = static_cast<float>(static_cast<double>(now - lastCounter) / frequency);
    // Taken after the wait, so the sleep counts as part of this frame. Time beyond MAX_FRAME_TIME
    // is dropped, not made up in later frames.
    lastCounter = now;
    return std::clamp(frameTime, 0.0f, MAX_FRAME_TIME);
}

// A 540 x 960 window with a 1080 x 1920 drawable doubles the point: (270, 480) becomes (540, 960).
// A side of zero keeps the scale at 1 and avoids dividing by zero.
glm::vec2 WindowBackend::WindowToScreen(glm::vec2 point, glm::ivec2 windowSize, glm::ivec2 drawableSize)
{
    const glm::vec2 scale(windowSize.x > 0 ? static_cast<float>(drawableSize.x) / static_cast<float>(windowSize.x) : 1.0f,
                          windowSize.y > 0 ? static_cast<float>(drawableSize.y) / static_cast<float>(windowSize.y) : 1.0f);
    return point * scale;
}

// One departure can bring several events, such as focus lost and then minimized, so the callback
// may run more than once.
void WindowBackend::EnterBackground()
{
    if (onBackground)
        onBackground();
}

void WindowBackend::HandleEvent(const SDL_Event& event, InputState& state)
{
    const auto toScreen = [this](float x, float y) {
        return WindowToScreen({x, y}, window.GetWindowSize(), window.GetDrawableSize());
    };
    switch (event.type)
    {
    case SDL_QUIT:
    case SDL_APP_TERMINATING:
        quitRequested = true;
        EnterBackground();
        break;
    case SDL_APP_WILLENTERBACKGROUND:
        EnterBackground();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_HIDDEN || event.window.event == SDL_WINDOWEVENT_MINIMIZED ||
            event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            EnterBackground();
        break;
    case SDL_MOUSEMOTION:
        if (event.motion.which != SDL_TOUCH_MOUSEID)
            pointer = toScreen(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
            break;
        pointer = toScreen(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
        // A press and release polled in the same frame set both flags and leave held false.
        held = event.type == SDL_MOUSEBUTTONDOWN;
        (held ? state.pointerWentDown : state.pointerWentUp) = true;
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
        // Finger positions come as fractions of the window.
        const glm::ivec2 drawable = window.GetDrawableSize();
        pointer = {event.tfinger.x * static_cast<float>(drawable.x), event.tfinger.y * static_cast<float>(drawable.y)};
        if (event.type == SDL_FINGERDOWN)
        {
            held = true;
            state.pointerWentDown = true;
        }
        else if (event.type == SDL_FINGERUP)
        {
            held = false;
            state.pointerWentUp = true;
        }
        break;
    }
    case SDL_KEYDOWN:
        if (!event.key.repeat && (event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_AC_BACK))
            state.escapeWentDown = true;
        break;
    default:
        break;
    }
    state.pointerPosition = pointer;
    state.pointerHeld = held;
}

void WindowBackend::PollInput(InputState& state)
{
    state.pointerWentDown = false;
    state.pointerWentUp = false;
    state.escapeWentDown = false;
    // Start from the last known pointer, so a frame without events still reports its position and
    // a button held down.
    state.pointerPosition = pointer;
    state.pointerHeld = held;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        HandleEvent(event, state);
}

glm::vec2 WindowBackend::GetScreenSize() const
{
    return glm::vec2(window.GetDrawableSize());
}

void WindowBackend::Present(Scene& scene)
{
    lastFrameDrew = window.Present(scene);
}

float WindowBackend::IdleFrameTime() const
{
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window.GetSdlWindow());
    // SDL gives a refresh rate of 0 when it is unknown; 60 Hz is assumed then.
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        return 1.0f / static_cast<float>(mode.refresh_rate);
    return 1.0f / 60.0f;
}

// The window is hidden, which also lets GlWindow accept SDL's offscreen driver, and has no vsync,
// as the frame time is fixed.
OffscreenBackend::OffscreenBackend(const std::filesystem::path& assetRoot, glm::ivec2 size, float frameSeconds)
    : HeadlessBackend(frameSeconds, glm::vec2(size)), window(assetRoot, GlWindow::Options{"Velmora", size, true, false, {}})
{
}

// Asks the window, not the size given at construction, so a resize is followed.
glm::vec2 OffscreenBackend::GetScreenSize() const
{
    return glm::vec2(window.GetDrawableSize());
}

void OffscreenBackend::Present(Scene& scene)
{
    if (presenting)
        window.Present(scene);
}

} // namespace velmora
