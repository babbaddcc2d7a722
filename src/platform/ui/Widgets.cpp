/*
 * Computes where widgets lie on their canvas and describes the widget classes and their fields by
 * name. FrameOf does the placement: it recurses up to the nearest canvas, then works back down,
 * turning the parent's rectangle and scale into the child's. GetCanvasRect and GetCanvasScale each
 * return one half of that result. Nothing is cached, so a moved parent shows in the next call, at
 * the cost of a walk up the parents. The StaticClass functions build their description on the
 * first call and return the same object afterwards.
 */
#include "platform/ui/Widgets.h"

#include "platform/scene/Fields.h"

namespace velmora::ui
{

namespace
{
// A rectangle already in canvas units, with the accumulated scale beside it. Children need both,
// since dividing the size by the scale gives back the units they are laid out in.
struct Frame
{
    Rect rect;
    glm::vec2 scale{1.0f};
};

Frame FrameOf(const SceneObject& object, glm::vec2 screenSize)
{
    // A canvas ends the recursion, even on an object that also has a RectTransform. An object with
    // neither passes its parent's frame on unchanged, and a root without a canvas starts from an
    // empty rectangle at scale 1.
    if (const auto* canvas = object.GetComponent<Canvas>())
        return {canvas->RectFor(screenSize), glm::vec2(object.localScale)};
    const auto* transform = object.GetComponent<RectTransform>();
    const SceneObject* parent = object.GetParent();
    const Frame parentFrame = parent ? FrameOf(*parent, screenSize) : Frame{};
    if (!transform)
        return parentFrame;
    // Layout in the parent's own (unscaled) units, then onto the canvas with the parent's scale.
    const glm::vec2 parentSize = parentFrame.rect.size / parentFrame.scale;
    const glm::vec2 anchorLow = transform->anchorMin * parentSize;
    const glm::vec2 anchorHigh = transform->anchorMax * parentSize;
    // With equal anchors the size is sizeDelta alone; with anchors apart, sizeDelta is added to
    // the stretch between them. Anchors 0 and 1 in a parent 200 wide with a sizeDelta of -20 give
    // 180.
    const glm::vec2 size = (anchorHigh - anchorLow) + transform->sizeDelta;
    const glm::vec2 pivotLocal = anchorLow + (anchorHigh - anchorLow) * transform->pivot + transform->anchoredPosition;
    const glm::vec2 scale = parentFrame.scale * glm::vec2(object.localScale);
    // The pivot is placed with the parent's scale only, so the object's own scale grows it around
    // its pivot. Take a parent at x 100, 400 wide, scale 2: its own width is 200. A child anchored
    // and pivoted at 0.5, position 10, width 50, local scale 1, has its pivot at 110, on the
    // canvas at 100 + 220 = 320. Its canvas width is 100, so it starts at 270.
    const glm::vec2 pivotCanvas = parentFrame.rect.min + pivotLocal * parentFrame.scale;
    const glm::vec2 canvasSize = size * scale;
    return {{pivotCanvas - transform->pivot * canvasSize, canvasSize}, scale};
}
} // namespace

Rect RectTransform::GetCanvasRect(glm::vec2 screenSize) const
{
    return FrameOf(GetSceneObject(), screenSize).rect;
}

glm::vec2 RectTransform::GetCanvasScale(glm::vec2 screenSize) const
{
    return FrameOf(GetSceneObject(), screenSize).scale;
}

const Canvas* RectTransform::GetCanvas() const
{
    // The search starts at the widget's own object and stops at the nearest canvas, the same one
    // at which FrameOf ends.
    for (const SceneObject* object = &GetSceneObject(); object; object = object->GetParent())
        if (const auto* canvas = object->GetComponent<Canvas>())
            return canvas;
    return nullptr;
}

const ClassInfo& Canvas::StaticClass()
{
    static const ClassInfo info =
        ClassBuilder<Canvas, Component>("Canvas").Field("referenceResolution", &Canvas::referenceResolution).Build();
    return info;
}

const ClassInfo& RectTransform::StaticClass()
{
    static const ClassInfo info = ClassBuilder<RectTransform, Component>("RectTransform")
                                      .Field("anchorMin", &RectTransform::anchorMin)
                                      .Field("anchorMax", &RectTransform::anchorMax)
                                      .Field("pivot", &RectTransform::pivot)
                                      .Field("anchoredPosition", &RectTransform::anchoredPosition)
                                      .Field("sizeDelta", &RectTransform::sizeDelta)
                                      .Build();
    return info;
}

const ClassInfo& Graphic::StaticClass()
{
    static const ClassInfo info = ClassBuilder<Graphic, Component>("Graphic")
                                      .Field("color", &Graphic::color)
                                      .Field("raycastTarget", &Graphic::raycastTarget)
                                      .Build();
    return info;
}

const ClassInfo& Image::StaticClass()
{
    // The fields listed are those Image declares itself, with Graphic named as the base. The
    // picture member is left out, as it is set at run time.
    static const ClassInfo info = ClassBuilder<Image, Graphic>("Image")
                                      .Field("sprite", &Image::sprite)
                                      .Field("fillAmount", &Image::fillAmount)
                                      .Field("filled", &Image::filled)
                                      .Field("fillOrigin", &Image::fillOrigin)
                                      .Field("sliceBorder", &Image::sliceBorder)
                                      .Field("preserveAspect", &Image::preserveAspect)
                                      .Build();
    return info;
}

const ClassInfo& Text::StaticClass()
{
    static const ClassInfo info = ClassBuilder<Text, Graphic>("Text")
                                      .Field("text", &Text::text)
                                      .Field("fontSize", &Text::fontSize)
                                      .Field("alignment", &Text::alignment)
                                      .Field("outlineColor", &Text::outlineColor)
                                      .Field("outlineWidth", &Text::outlineWidth)
                                      .Build();
    return info;
}

const ClassInfo& CanvasGroup::StaticClass()
{
    // HitWalk reads interactable but not alpha, so a group faded to 0 still takes the pointer
    // until interactable is false.
    static const ClassInfo info = ClassBuilder<CanvasGroup, Component>("CanvasGroup")
                                      .Field("alpha", &CanvasGroup::alpha)
                                      .Field("interactable", &CanvasGroup::interactable)
                                      .Build();
    return info;
}

} // namespace velmora::ui
