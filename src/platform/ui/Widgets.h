#pragma once

// User-interface widgets. They hold their state; drawing them belongs to the renderer.

#include "platform/frame/ReferenceCanvas.h"
#include "platform/render/Picture.h"
#include "platform/scene/Component.h"

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <algorithm>
#include <string>

namespace velmora::ui
{

// A rectangle in canvas units (1 unit = 1 pixel of the reference canvas), origin at the bottom left.
struct Rect
{
    glm::vec2 min{0.0f};
    glm::vec2 size{0.0f};
    bool Contains(glm::vec2 point) const
    {
        return point.x >= min.x && point.y >= min.y && point.x <= min.x + size.x && point.y <= min.y + size.y;
    }
    glm::vec2 Center() const { return min + size * 0.5f; }
};

// The root of a user interface: the reference canvas, scaled to fit the screen and centred on it
// (CanvasFit). Canvas units run up from the bottom, screen pixels down from the top.
class Canvas : public Component
{
public:
    static const ClassInfo& StaticClass();
    glm::vec2 referenceResolution{REFERENCE_CANVAS};
    // Screen pixels per canvas unit.
    float ScaleFor(glm::vec2 screenSize) const { return CanvasFit::Of(referenceResolution, screenSize).scale; }
    // The screen pixel of the canvas's top-left corner.
    glm::vec2 OffsetFor(glm::vec2 screenSize) const { return CanvasFit::Of(referenceResolution, screenSize).offset; }
    // The canvas's own rectangle, in canvas units.
    Rect RectFor(glm::vec2 screenSize) const { (void)screenSize; return {{0.0f, 0.0f}, referenceResolution}; }
    // A screen point (pixels, origin top left) in canvas units (origin bottom left), and back.
    glm::vec2 ScreenToCanvas(glm::vec2 screenPoint, glm::vec2 screenSize) const
    {
        const glm::vec2 local = (screenPoint - OffsetFor(screenSize)) / ScaleFor(screenSize);
        return {local.x, referenceResolution.y - local.y};
    }
    glm::vec2 CanvasToScreen(glm::vec2 canvasPoint, glm::vec2 screenSize) const
    {
        return OffsetFor(screenSize) + glm::vec2(canvasPoint.x, referenceResolution.y - canvasPoint.y) * ScaleFor(screenSize);
    }
    // A canvas rectangle on the screen (pixels, origin top left).
    Rect CanvasToScreen(const Rect& canvasRect, glm::vec2 screenSize) const
    {
        const glm::vec2 topLeft = CanvasToScreen(glm::vec2(canvasRect.min.x, canvasRect.min.y + canvasRect.size.y), screenSize);
        return {topLeft, canvasRect.size * ScaleFor(screenSize)};
    }
};

// Placement of a widget inside its parent's rectangle; the scale is the scene object's local scale.
class RectTransform : public Component
{
public:
    static const ClassInfo& StaticClass();
    glm::vec2 anchorMin{0.5f};
    glm::vec2 anchorMax{0.5f};
    glm::vec2 pivot{0.5f};
    glm::vec2 anchoredPosition{0.0f};
    glm::vec2 sizeDelta{100.0f};

    // The rectangle on the canvas, with the scales of this object and its parents applied.
    Rect GetCanvasRect(glm::vec2 screenSize) const;
    // The product of the local scales of this object and its parents up to the canvas (x and y).
    glm::vec2 GetCanvasScale(glm::vec2 screenSize) const;
    // The canvas this widget belongs to (its nearest ancestor carrying one), or nullptr.
    const Canvas* GetCanvas() const;
};

// Something drawn: a colour (red, green, blue, alpha) and whether the pointer can hit it.
class Graphic : public Component
{
public:
    static const ClassInfo& StaticClass();
    glm::vec4 color{1.0f};
    bool raycastTarget = true;
};

// A picture, optionally drawn partly filled (fillAmount from 0 to 1, along fillDirection).
class Image : public Graphic
{
public:
    static const ClassInfo& StaticClass();
    std::string sprite;   // resource path of the picture; empty draws a plain rectangle
    std::shared_ptr<const Picture> picture; // a picture set at run time (animation frames) wins over sprite
    float fillAmount = 1.0f;
    bool filled = false;  // false: fillAmount is ignored and the whole picture is drawn
    int fillOrigin = 0;   // 0 from the left, 1 from the right, 2 from the bottom, 3 from the top
    // Nine-slice borders in picture pixels (left, bottom, right, top): the corners keep their size,
    // drawn at one canvas unit a picture pixel, and the edges and the middle stretch. All 0: stretched whole.
    glm::vec4 sliceBorder{0.0f};
    // Keeps the picture's aspect ratio, centred in the rectangle.
    bool preserveAspect = false;
};

// A text. The markup <size="N">...</size> inside it draws that part at size N.
class Text : public Graphic
{
public:
    static const ClassInfo& StaticClass();
    Text() { raycastTarget = false; }
    std::string text;
    float fontSize = 40.0f;
    int alignment = 1; // 0 left, 1 centre, 2 right
    // A thin dark outline keeps light text readable over the scene; width in canvas units, 0 for none.
    // Its alpha is multiplied by the text's own.
    glm::vec4 outlineColor{0.08f, 0.10f, 0.18f, 0.85f};
    float outlineWidth = 4.0f;
};

// Opacity of everything under its object, and whether the controls under it accept input.
class CanvasGroup : public Component
{
public:
    static const ClassInfo& StaticClass();
    float alpha = 1.0f;
    bool interactable = true;
};

} // namespace velmora::ui
