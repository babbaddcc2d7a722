/*
 * Replays scripted input one action a frame. PressPointer and PressEscape only queue actions;
 * PollInput takes the oldest and turns it into that frame's flags, while pointer and held carry
 * over to the frames that follow.
 */
#include "platform/frame/HeadlessBackend.h"

namespace velmora
{

void HeadlessBackend::PressPointer(glm::vec2 screenPoint)
{
    pending.push_back({Kind::Down, screenPoint});
    pending.push_back({Kind::Up, screenPoint});
}

void HeadlessBackend::PressEscape()
{
    // The point only fills the field: PollInput leaves the pointer where it is on an Escape.
    pending.push_back({Kind::Escape, pointer});
}

void HeadlessBackend::PollInput(InputState& state)
{
    state.pointerWentDown = false;
    state.pointerWentUp = false;
    state.escapeWentDown = false;
    // One action a frame, so that a press and its release fall into different frames.
    if (!pending.empty())
    {
        const Action action = pending.front();
        pending.pop_front();
        switch (action.kind)
        {
        case Kind::Down:
            pointer = action.point;
            held = true;
            state.pointerWentDown = true;
            break;
        case Kind::Up:
            pointer = action.point;
            held = false;
            state.pointerWentUp = true;
            break;
        case Kind::Escape:
            state.escapeWentDown = true;
            break;
        }
    }
    state.pointerPosition = pointer;
    state.pointerHeld = held;
}

} // namespace velmora
