/*
 * Prepares a panel and runs its life: Init hides it and sets up its buttons, Show fades it in, and
 * Hide fades it out and destroys it.
 */
#include "ui/UIEntity.h"

#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"
#include "ui/UIButton.h"

namespace velmora
{

void UIEntity::Init()
{
    Entity::Init();
    canvasGroup = GetSceneObject().GetComponent<ui::CanvasGroup>();
    if (!canvasGroup)
        throw FatalError("the panel '" + GetSceneObject().name + "' has no CanvasGroup");
    canvasGroup->alpha = 0.0f;
    canvasGroup->interactable = false;
    for (UIButton* button : buttons)
        button->SetupButton();
}

Process UIEntity::Show(float delay)
{
    float t = 0.0f;
    co_await WaitSeconds(delay);
    // Alpha follows t, which grows by 2 per second, so a fade takes about half a second.
    while (t < 1.0f)
    {
        canvasGroup->alpha = t;
        t += FADE_SPEED * Time::DeltaTime();
        co_await NextFrame();
    }
    // The loop ends before writing full opacity, so it is set here; input opens only now.
    canvasGroup->alpha = 1.0f;
    canvasGroup->interactable = true;
}

Process UIEntity::Hide(float delay)
{
    float t = 0.0f;
    co_await WaitSeconds(delay);
    while (t < 1.0f)
    {
        canvasGroup->alpha = 1.0f - t;
        t += FADE_SPEED * Time::DeltaTime();
        co_await NextFrame();
    }
    Scene::Current().Destroy(GetSceneObject());
}

const ClassInfo& UIEntity::StaticClass()
{
    static const ClassInfo info =
        ClassBuilder<UIEntity, Entity>("UIEntity").Field("buttons", &UIEntity::buttons).Build();
    return info;
}

} // namespace velmora
