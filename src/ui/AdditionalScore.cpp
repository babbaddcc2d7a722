/*
 * Pops a score up above a tile and animates it until its object is destroyed. Both initialisers
 * place the pop-up, write its text, schedule the destruction and start Animate. The position has
 * two parts: the object's own RectTransform holds the anchor point and transformRect the drift.
 * MoveBy and StackAbove change only the first, so they can act while Animate raises the second.
 */
#include "ui/AdditionalScore.h"

#include "board/Tile.h"
#include "platform/Engine.h"
#include "platform/frame/Time.h"
#include "platform/render/Camera.h"
#include "platform/scene/Fields.h"

#include <algorithm>
#include <cmath>

namespace velmora
{

void AdditionalScore::Init(Tile* tile, int score, int mergeIterations)
{
    Place(tile);
    SetValue(score, mergeIterations);
    Scene::Current().Destroy(GetSceneObject(), static_cast<float>(LIFETIME));
    StartProcess(Animate());
}

void AdditionalScore::InitTotal(Tile* tile, int total)
{
    Place(tile);
    value->text = "total " + std::to_string(total);
    value->color = TOTAL_COLOR;
    Scene::Current().Destroy(GetSceneObject(), static_cast<float>(LIFETIME));
    StartProcess(Animate());
}

void AdditionalScore::Place(Tile* tile)
{
    // Scale zero is where Animate starts growing, so the number is not seen at full size before
    // that.
    transformRect->GetSceneObject().localScale = glm::vec3(0.0f);
    const glm::vec3 anchor = tile->GetSceneObject().GetWorldPosition() + HEIGHT_OFFSET * glm::vec3(0.0f, 1.0f, 0.0f);
    if (Camera* camera = Camera::Main())
    {
        // The pop-up stays at this screen point; the screen point is turned into canvas units.
        const glm::vec3 screen = camera->WorldToScreenPoint(anchor);
        const glm::vec2 screenSize = Engine::Current().GetScreenSize();
        auto* own = GetSceneObject().GetComponent<ui::RectTransform>();
        const ui::Canvas* canvas = own ? own->GetCanvas() : nullptr;
        if (own && canvas)
        {
            // With both anchors at the canvas origin, anchoredPosition is itself a canvas
            // position, which lets StackAbove compare two pop-ups directly.
            own->anchorMin = own->anchorMax = glm::vec2(0.0f);
            own->anchoredPosition = canvas->ScreenToCanvas(glm::vec2(screen), screenSize);
        }
    }
}

glm::vec2 AdditionalScore::CanvasPosition() const
{
    const auto* own = GetSceneObject().GetComponent<ui::RectTransform>();
    return (own ? own->anchoredPosition : glm::vec2(0.0f)) + transformRect->anchoredPosition;
}

void AdditionalScore::MoveBy(float dy)
{
    if (auto* own = GetSceneObject().GetComponent<ui::RectTransform>())
        own->anchoredPosition.y += dy;
}

void AdditionalScore::StackAbove(const AdditionalScore& below)
{
    const glm::vec2 here = CanvasPosition();
    const glm::vec2 there = below.CanvasPosition();
    if (std::abs(here.x - there.x) >= STACK_WIDTH)
        return;
    // With the lower one at height 1000, this one must be at 1086 or more: at 1050 it moves up by
    // 36, at 1100 it stays.
    const float lowest = there.y + STACK_STEP;
    if (here.y < lowest)
        MoveBy(lowest - here.y);
}

// A bonus below 2 is left out. The product is not worked out: 40 with a bonus of 3 reads "40 x 3".
void AdditionalScore::SetValue(int scoreValue, int bonus)
{
    std::string text = std::to_string(scoreValue);
    if (bonus >= 2)
        text += " x " + std::to_string(bonus);
    value->text = std::move(text);
}

// Runs three phases: growing to MAX_SCALE, settling to 1, and fading, with the upward drift going
// on through all of them.
Process AdditionalScore::Animate()
{
    SceneObject& rect = transformRect->GetSceneObject();
    float t = 0.0f;
    while (t < 1.0f)
    {
        rect.localScale = glm::vec3(MAX_SCALE * std::clamp(t, 0.0f, 1.0f));
        transformRect->anchoredPosition.y += 45.0f * Time::DeltaTime();
        // At 2 per second the phase lasts about half a second, in which the number drifts about
        // 22.5 units.
        t += 2.0f * Time::DeltaTime();
        co_await NextFrame();
    }
    // The last step of the loop was drawn with t still below 1, so the end scale is set exactly
    // here.
    rect.localScale = glm::vec3(MAX_SCALE);
    t = 0.0f;
    co_await NextFrame();
    while (t < 1.0f)
    {
        rect.localScale = glm::vec3(MAX_SCALE + (1.0f - MAX_SCALE) * std::clamp(t, 0.0f, 1.0f));
        transformRect->anchoredPosition.y += 45.0f * Time::DeltaTime();
        t += 2.0f * Time::DeltaTime();
        co_await NextFrame();
    }
    rect.localScale = glm::vec3(1.0f);
    t = 0.0f;
    co_await NextFrame();
    while (t < 1.0f)
    {
        const glm::vec4 c = value->color;
        // Each frame scales the alpha already reached, so the fade compounds and runs much faster
        // than t: at 60 frames a second about a third is left after one second, while t is near
        // 0.03.
        value->color.a = c.a + (0.0f - c.a) * std::clamp(t, 0.0f, 1.0f);
        transformRect->anchoredPosition.y += 55.0f * Time::DeltaTime();
        // t would need 30 seconds to reach 1, so the destruction after LIFETIME normally ends the
        // pop-up inside this loop.
        t += Time::DeltaTime() / 30.0f;
        co_await NextFrame();
    }
    value->color.a = 0.0f;
    co_await NextFrame();
}

const ClassInfo& AdditionalScore::StaticClass()
{
    static const ClassInfo info = ClassBuilder<AdditionalScore, Entity>("AdditionalScore")
                                      .Field("value", &AdditionalScore::value)
                                      .Field("transformRect", &AdditionalScore::transformRect)
                                      .Build();
    return info;
}

} // namespace velmora
