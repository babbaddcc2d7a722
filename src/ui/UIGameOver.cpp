/*
 * Fills and animates the game-over screen. Init sizes the number for the final score and settles
 * whether that score is a new best. Show then waits for the base fade, counts displayValue up to
 * the score and pulses the number, along with the mark of a new best.
 */
#include "ui/UIGameOver.h"

#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"
#include "services/GameState.h"

#include <algorithm>
#include <string>

namespace velmora
{

// Five digits need 5 * 0.7 * 1.4 = 4.9 times the font size, so a width of 490 allows size 100; a
// smaller designed size is kept. Zero digits count as one, which avoids a division by zero.
float UIGameOver::FittingFontSize(float designed, size_t digits, float width)
{
    const float needed = static_cast<float>(std::max<size_t>(digits, 1)) * DIGIT_WIDTH_EM * MAX_SCALE_SCORE;
    return std::min(designed, width / needed);
}

void UIGameOver::Init()
{
    UIEntity::Init();
    displayValue = 0;
    population->text = "0";
    const int score = SharedData().populationScore;
    // Measured from the final score, since the text itself still reads "0" at this point.
    if (auto* rect = population->GetSceneObject().GetComponent<ui::RectTransform>())
        population->fontSize = FittingFontSize(population->fontSize, std::to_string(score).size(), rect->sizeDelta.x);
    // The game's own upload may already have stored this score as the best: a score that reaches the
    // stored best is this game's.
    const int stored = GameState::HighscoreValueAvailable() ? GameState::LoadHighscoreValue() : 0;
    isNewBest = score > 0 && score >= stored;
    if (best)
        best->text = "best " + std::to_string(std::max(stored, score));
}

Process UIGameOver::Show(float delay)
{
    co_await StartProcess(UIEntity::Show(delay));
    while (displayValue < SharedData().populationScore)
    {
        const float remaining = static_cast<float>(SharedData().populationScore - displayValue);
        // The step shrinks as the gap closes: with 1000 left and a 0.02 s frame it is about 50.
        // The minimum of 1 keeps the count moving once the product truncates to 0.
        const int step = std::max(1, static_cast<int>(Time::DeltaTime() * remaining * SCORE_INCREASE_SPEED));
        displayValue = std::min(displayValue + step, SharedData().populationScore);
        population->text = std::to_string(displayValue);
        co_await NextFrame();
    }
    SceneObject& number = population->GetSceneObject();
    // A new best is marked as the number pulses, and the mark pulses with it.
    SceneObject* mark = nullptr;
    if (best && isNewBest)
    {
        best->text = "new best!";
        best->color = NEW_BEST_COLOR;
        mark = &best->GetSceneObject();
    }
    float t = 0.0f;
    do
    {
        number.localScale = glm::vec3(1.0f + (MAX_SCALE_SCORE - 1.0f) * std::clamp(t, 0.0f, 1.0f));
        if (mark)
            mark->localScale = number.localScale;
        t += Time::DeltaTime() * SCALE_SCORE_UP_SPEED;
        co_await NextFrame();
    } while (t < 1.0f);
    // The way back from 1.4 towards 1 runs at 4 per second, about a quarter of a second.
    t = 0.0f;
    do
    {
        number.localScale = glm::vec3(MAX_SCALE_SCORE + (1.0f - MAX_SCALE_SCORE) * std::clamp(t, 0.0f, 1.0f));
        if (mark)
            mark->localScale = number.localScale;
        t += Time::DeltaTime() * SCALE_SCORE_DOWN_SPEED;
        co_await NextFrame();
    } while (t < 1.0f);
}

const ClassInfo& UIGameOver::StaticClass()
{
    static const ClassInfo info =
        ClassBuilder<UIGameOver, UIEntity>("UIGameOver")
            .Field("population", &UIGameOver::population)
            .Field("best", &UIGameOver::best)
            .Build();
    return info;
}

} // namespace velmora
