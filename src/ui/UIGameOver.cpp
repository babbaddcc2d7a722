#include "ui/UIGameOver.h"

#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"

#include <algorithm>

namespace velmora
{

void UIGameOver::Init()
{
    UIEntity::Init();
    displayValue = 0;
    population->text = "0";
}

Process UIGameOver::Show(float delay)
{
    co_await StartProcess(UIEntity::Show(delay));
    while (displayValue < SharedData().populationScore)
    {
        const float remaining = static_cast<float>(SharedData().populationScore - displayValue);
        const int step = std::max(1, static_cast<int>(Time::DeltaTime() * remaining * SCORE_INCREASE_SPEED));
        displayValue = std::min(displayValue + step, SharedData().populationScore);
        population->text = std::to_string(displayValue);
        co_await NextFrame();
    }
    SceneObject& number = population->GetSceneObject();
    float t = 0.0f;
    do
    {
        number.localScale = glm::vec3(1.0f + (MAX_SCALE_SCORE - 1.0f) * std::clamp(t, 0.0f, 1.0f));
        t += Time::DeltaTime() * SCALE_SCORE_UP_SPEED;
        co_await NextFrame();
    } while (t < 1.0f);
    t = 0.0f;
    do
    {
        number.localScale = glm::vec3(MAX_SCALE_SCORE + (1.0f - MAX_SCALE_SCORE) * std::clamp(t, 0.0f, 1.0f));
        t += Time::DeltaTime() * SCALE_SCORE_DOWN_SPEED;
        co_await NextFrame();
    } while (t < 1.0f);
}

const ClassInfo& UIGameOver::StaticClass()
{
    static const ClassInfo info =
        ClassBuilder<UIGameOver, UIEntity>("UIGameOver").Field("population", &UIGameOver::population).Build();
    return info;
}

} // namespace velmora
