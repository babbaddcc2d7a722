#pragma once

#include <glm/vec2.hpp>

namespace velmora
{

// What the player did in this frame, as the backend reports it.
struct InputState
{
    bool pointerWentDown = false; // the primary pointer button (or a touch) went down in this frame
    bool pointerWentUp = false;
    bool pointerHeld = false;
    glm::vec2 pointerPosition{0.0f}; // screen pixels, origin at the top left
    bool escapeWentDown = false;     // the escape key, or a phone's back key
    bool pressTakenByWidget = false; // a widget took this frame's press: the world under it never sees it
};

class Input
{
public:
    // The press went down on the world, not on a widget over it.
    static bool PointerWentDownOnWorld() { return state.pointerWentDown && !state.pressTakenByWidget; }
    static glm::vec2 PointerPosition() { return state.pointerPosition; }
    static bool EscapeWentDown() { return state.escapeWentDown; }
    static const InputState& State() { return state; }
    static void Set(const InputState& frameState) { state = frameState; }

private:
    static inline InputState state;
};

} // namespace velmora
