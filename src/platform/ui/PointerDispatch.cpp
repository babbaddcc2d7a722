/*
 * Finds the widget under the pointer and tells its handler about enter, exit, press and release.
 * Register fills a list of targets, owners and handlers; Dispatch takes one frame's input, asks
 * HitTest for the registered target under the pointer and compares it with the hovered and pressed
 * ids kept from earlier frames. HitTest walks the scene for the topmost graphic, then climbs its
 * parents to a registered target. Widgets are remembered by id and looked up again before a
 * delivery, so one destroyed in the meantime gets no event.
 */
#include "platform/ui/PointerDispatch.h"

#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Widgets.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace velmora::ui
{

namespace
{
// Depth-first in drawing order: a later hit is drawn above an earlier one.
void HitWalk(const SceneObject& object, glm::vec2 canvasPoint, glm::vec2 screenSize, const SceneObject*& topmost)
{
    // The return comes before the children are walked, so an inactive object takes its whole
    // subtree out of the search; a non-interactable group below does the same.
    if (!object.IsActiveSelf())
        return;
    if (const auto* group = object.GetComponent<CanvasGroup>(); group && !group->interactable)
        return;
    // A graphic that is disabled or no raycast target is passed over, but its children are still
    // walked. They are tested against their own rectangles, so a child that reaches outside its
    // parent can be hit there.
    if (const auto* graphic = object.GetComponent<Graphic>(); graphic && graphic->raycastTarget && graphic->enabled)
        if (const auto* transform = object.GetComponent<RectTransform>())
            if (transform->GetCanvasRect(screenSize).Contains(canvasPoint))
                topmost = &object;
    for (const auto& child : object.GetChildren())
        HitWalk(*child, canvasPoint, screenSize, topmost);
}

// A failing reaction is logged and the frame goes on, as a failing per-frame step is.
template <typename Reaction> void Deliver(PointerHandler* handler, Reaction reaction)
{
    if (!handler)
        return;
    try
    {
        (handler->*reaction)();
    }
    catch (const std::exception& failure)
    {
        log::Error(std::string("pointer event: ") + failure.what());
    }
}

glm::vec2 ToCanvas(const Canvas& canvas, glm::vec2 screenPoint, glm::vec2 screenSize)
{
    const float scale = canvas.ScaleFor(screenSize);
    return {screenPoint.x / scale, (screenSize.y - screenPoint.y) / scale};
}
} // namespace

void PointerDispatch::Register(SceneObject& target, Component& owner, PointerHandler& handler)
{
    // The handler is a raw pointer, and the owner's id stands for its lifetime: the handler must
    // stay valid for as long as the owner can be found. Dead entries are dropped here; until then
    // the lookups skip them. With two live entries for one target, the one registered first wins.
    std::erase_if(entries, [](const Entry& entry) { return !Object::Find(entry.owner); });
    entries.push_back({target.GetId(), owner.GetId(), &handler});
}

const PointerDispatch::Entry* PointerDispatch::FindEntry(const SceneObject* object) const
{
    for (; object; object = object->GetParent())
        for (const Entry& entry : entries)
            if (entry.target == object->GetId() && Object::Find(entry.owner))
                return &entry;
    return nullptr;
}

PointerHandler* PointerDispatch::HandlerOf(ObjectId target) const
{
    for (const Entry& entry : entries)
        if (entry.target == target && Object::Find(entry.owner) && Object::Find(entry.target))
            return entry.handler;
    return nullptr;
}

SceneObject* PointerDispatch::HitTest(Scene& scene, glm::vec2 screenPoint, glm::vec2 screenSize) const
{
    const SceneObject* topmost = nullptr;
    for (const auto& root : scene.GetRoots())
    {
        // Each canvas is searched in its own units; canvases later in the scene lie above earlier ones.
        struct Canvases
        {
            static void Walk(const SceneObject& object, glm::vec2 point, glm::vec2 size, const SceneObject*& hit)
            {
                if (!object.IsActiveSelf())
                    return;
                if (const auto* canvas = object.GetComponent<Canvas>())
                {
                    HitWalk(object, ToCanvas(*canvas, point, size), size, hit);
                    return;
                }
                for (const auto& child : object.GetChildren())
                    Walk(*child, point, size, hit);
            }
        };
        Canvases::Walk(*root, screenPoint, screenSize, topmost);
    }
    // The topmost graphic is settled before handlers are considered. If neither it nor a parent is
    // registered the result is nullptr, even when a registered widget lies below it.
    const Entry* entry = FindEntry(topmost);
    return entry ? static_cast<SceneObject*>(Object::Find(entry->target)) : nullptr;
}

glm::vec2 PointerDispatch::ScreenCenterOf(const SceneObject& widget, glm::vec2 screenSize)
{
    const auto* transform = widget.GetComponent<RectTransform>();
    const Canvas* canvas = transform ? transform->GetCanvas() : nullptr;
    if (!canvas)
        return {-1.0f, -1.0f};
    const glm::vec2 center = transform->GetCanvasRect(screenSize).Center();
    const float scale = canvas->ScaleFor(screenSize);
    return {center.x * scale, screenSize.y - center.y * scale};
}

bool PointerDispatch::Dispatch(Scene& scene, const InputState& input, glm::vec2 screenSize)
{
    // Nothing to do while the pointer rests; an idle frame costs no hit test.
    const bool moved = input.pointerPosition != lastPosition;
    if (!moved && !input.pointerWentDown && !input.pointerWentUp)
        return false;
    lastPosition = input.pointerPosition;

    const SceneObject* hit = HitTest(scene, input.pointerPosition, screenSize);
    const ObjectId hitId = hit ? hit->GetId() : ObjectId{};
    // The ids compared are those of registered targets, not of graphics, so moving between two
    // child graphics of one widget sends neither exit nor enter.
    if (hitId != hovered)
    {
        Deliver(HandlerOf(hovered), &PointerHandler::OnPointerExit);
        hovered = hitId;
        Deliver(HandlerOf(hovered), &PointerHandler::OnPointerEnter);
    }
    if (input.pointerWentDown)
    {
        pressed = hitId;
        Deliver(HandlerOf(pressed), &PointerHandler::OnPointerDown);
    }
    // The press is cleared before the handler runs, so it is released once even if the handler
    // throws. The release ignores the current hit: a widget the pointer has left still gets it,
    // after its exit. Press and release in one frame both arrive, in that order.
    if (input.pointerWentUp)
        Deliver(HandlerOf(std::exchange(pressed, ObjectId{})), &PointerHandler::OnPointerUp);
    return input.pointerWentDown && hitId != ObjectId{};
}

} // namespace velmora::ui
