#pragma once

#include "platform/frame/Input.h"
#include "platform/scene/Object.h"

#include <glm/vec2.hpp>
#include <vector>

namespace velmora
{
class Scene;
class SceneObject;
class Component;
} // namespace velmora

namespace velmora::ui
{

// Receives the pointer events of one widget.
class PointerHandler
{
public:
    virtual void OnPointerEnter() = 0;
    virtual void OnPointerExit() = 0;
    virtual void OnPointerDown() = 0;
    virtual void OnPointerUp() = 0;

protected:
    ~PointerHandler() = default;
};

// Turns the pointer into enter, leave, press and release events. The pointer hits the topmost
// (last drawn) graphic under it that is a raycast target and not under a non-interactive alpha group;
// the event goes to the nearest registered handler on that graphic's object or its parents. A release
// goes to the widget that received the press.
class PointerDispatch
{
public:
    void Register(SceneObject& target, Component& owner, PointerHandler& handler);
    // Delivers this frame's pointer events; true when a widget took the press, which then reaches
    // nothing under it.
    bool Dispatch(Scene& scene, const InputState& input, glm::vec2 screenSize);
    // The registered target under a screen point, or nullptr.
    SceneObject* HitTest(Scene& scene, glm::vec2 screenPoint, glm::vec2 screenSize) const;
    // The centre of a widget in screen pixels (origin top left), for scripted clicks.
    static glm::vec2 ScreenCenterOf(const SceneObject& widget, glm::vec2 screenSize);

private:
    struct Entry
    {
        ObjectId target;
        ObjectId owner;
        PointerHandler* handler;
    };
    const Entry* FindEntry(const SceneObject* object) const;
    PointerHandler* HandlerOf(ObjectId target) const;

    std::vector<Entry> entries;
    ObjectId hovered;
    ObjectId pressed;
    glm::vec2 lastPosition{-1.0f};
};

} // namespace velmora::ui
