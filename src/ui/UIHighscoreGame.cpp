#include "ui/UIHighscoreGame.h"

#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"
#include "scenery/AudioManager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <glm/common.hpp>

namespace velmora
{

namespace
{
// Writes a number into a text's own buffer; no allocation once the buffer has grown.
void SetNumber(ui::Text* text, int value)
{
    if (!text)
        return;
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text->text.assign(digits, end);
}

// "shown / limit" into the text's own buffer.
void SetFraction(ui::Text* text, int shown, int limit)
{
    char digits[40];
    char* end = std::to_chars(digits, digits + 16, shown).ptr;
    end = std::copy_n(" / ", 3, end);
    end = std::to_chars(end, digits + sizeof digits, limit).ptr;
    text->text.assign(digits, end);
}
} // namespace

int UIHighscoreGame::CountUpStep(int shown, int target, float frameTime)
{
    if (shown >= target)
        return shown;
    const int step = std::max(2, static_cast<int>(frameTime * 2.0f * static_cast<float>(target - shown)));
    return std::min(shown + step, target);
}

void UIHighscoreGame::Init()
{
    UIEntity::Init();
    scoreDisplayValue = SharedData().populationScore;
    jokerPointsDisplayValue = SharedData().joker.points;
    isGetJokerProcess = false;
    isCardFlying = false;
    jokerCardsDisplayValue = SharedData().joker.cards;
    if (flyingCard)
        flyingCard->color.a = 0.0f;
    UpdatePopulationScoreDisplay();
}

void UIHighscoreGame::UpdateJokerPointsText()
{
    if (!jokerPointsText)
        return;
    // Read from the gauge itself, so the number and the bar always agree, also while a card is won.
    const int limit = SharedData().joker.limit;
    const int shown = static_cast<int>(std::lround(jokerPointsDisplayProgress->fillAmount * static_cast<float>(limit)));
    SetFraction(jokerPointsText, std::clamp(shown, 0, std::max(limit, 0)), limit);
}

void UIHighscoreGame::UpdatePopulationScoreDisplay()
{
    scoreDisplayValue = CountUpStep(scoreDisplayValue, SharedData().populationScore, Time::DeltaTime());
    SetNumber(scoreDisplayText, scoreDisplayValue);
}

void UIHighscoreGame::Update()
{
    // The per-frame step belongs to an initialised panel only.
    if (!IsInitialized())
        return;
    UpdatePopulationScoreDisplay();
    if (!isCardFlying)
        jokerCardsDisplayValue = SharedData().joker.cards;
    SetNumber(jokerCardsDisplayText, jokerCardsDisplayValue);
    if (!isGetJokerProcess)
    {
        jokerPointsDisplayValue = CountUpStep(jokerPointsDisplayValue, SharedData().joker.points, Time::DeltaTime());
        jokerPointsDisplayProgress->fillAmount =
            static_cast<float>(jokerPointsDisplayValue) / static_cast<float>(SharedData().joker.limit);
    }
    UpdateJokerPointsText();
}

void UIHighscoreGame::OnGetNewJoker()
{
    StartProcess(OnNewJokerProcess());
}

Process UIHighscoreGame::OnNewJokerProcess()
{
    isGetJokerProcess = true;
    // The display holds the game only when it interrupts play: a card won during a transition of the
    // controller (the start of a game, a game over) leaves the mode to the controller, so that the board
    // never takes taps, nor the controller a second transition, before that transition has ended.
    const bool holdsGame = SharedData().GetGameAction() == GameAction::HighscoreGame;
    if (holdsGame)
        SharedData().SetGameAction(GameAction::Busy);
    if (animator)
        animator->SetTrigger("GetJoker");
    // The count goes on showing the cards held before this one until it lands.
    if (flyingCard && cardIcon)
    {
        isCardFlying = true;
        StartProcess(FlyCardProcess());
    }
    if (jokerPointsDisplayProgress->fillAmount < 1.0f)
    {
        jokerPointsDisplayProgress->fillAmount += Time::DeltaTime() * 0.6f;
        co_await NextFrame();
    }
    jokerPointsDisplayProgress->fillAmount = 1.0f;
    jokerPointsDisplayValue = 0;
    co_await WaitSeconds(0.7f);
    jokerPointsDisplayProgress->fillAmount = 0.0f;
    jokerPointsDisplayValue = 0;
    if (holdsGame && SharedData().GetGameAction() == GameAction::Busy && SharedData().isRunning)
        SharedData().SetGameAction(GameAction::HighscoreGame);
    isGetJokerProcess = false;
}

Process UIHighscoreGame::FlyCardProcess()
{
    auto* flight = flyingCard->GetSceneObject().GetComponent<ui::RectTransform>();
    auto* gauge = jokerPointsDisplayProgress->GetSceneObject().GetParent()->GetComponent<ui::RectTransform>();
    auto* icon = cardIcon->GetSceneObject().GetComponent<ui::RectTransform>();
    if (!flight || !gauge || !icon)
    {
        isCardFlying = false;
        co_return;
    }
    // From the gauge's full end, over an arc, into the card icon beside it.
    const glm::vec2 start = gauge->anchoredPosition + glm::vec2(0.5f * gauge->sizeDelta.x - 20.0f, 0.0f);
    const glm::vec2 end = icon->anchoredPosition;
    SceneObject& card = flyingCard->GetSceneObject();
    flyingCard->color.a = 1.0f;
    float t = 0.0f;
    while (t < 1.0f)
    {
        const float c = std::clamp(t, 0.0f, 1.0f);
        flight->anchoredPosition = glm::mix(start, end, c) + glm::vec2(0.0f, CARD_FLIGHT_HEIGHT * 4.0f * c * (1.0f - c));
        card.localScale = glm::vec3(1.0f + 0.8f * std::sin(3.14159265f * c));
        t += Time::DeltaTime() / CARD_FLIGHT_SECONDS;
        co_await NextFrame();
    }
    flyingCard->color.a = 0.0f;
    card.localScale = glm::vec3(1.0f);
    isCardFlying = false;
    jokerCardsDisplayValue = SharedData().joker.cards;
    // The icon pops as the card arrives, and the gauge drains after it.
    SceneObject& iconObject = icon->GetSceneObject();
    t = 0.0f;
    while (t < 1.0f)
    {
        const float c = std::clamp(t, 0.0f, 1.0f);
        iconObject.localScale = glm::vec3(1.0f + 0.35f * (1.0f - c));
        if (isGetJokerProcess)
            jokerPointsDisplayProgress->fillAmount = 1.0f - c;
        t += Time::DeltaTime() / GAUGE_DRAIN_SECONDS;
        co_await NextFrame();
    }
    iconObject.localScale = glm::vec3(1.0f);
    if (isGetJokerProcess)
        jokerPointsDisplayProgress->fillAmount = 0.0f;
}

void UIHighscoreGame::PlayJokerSound()
{
    AudioManager::Play(jokerSound);
}

void UIHighscoreGame::PlayJokerCardSound()
{
    AudioManager::Play(jokerCardSound);
}

void UIHighscoreGame::OnAnimationEvent(std::string_view call)
{
    if (call == "PlayJokerSound")
        PlayJokerSound();
    else if (call == "PlayJokerCardSound")
        PlayJokerCardSound();
}

const ClassInfo& UIHighscoreGame::StaticClass()
{
    using U = UIHighscoreGame;
    static const ClassInfo info = ClassBuilder<U, UIEntity>("UIHighscoreGame")
                                      .Field("scoreDisplayText", &U::scoreDisplayText)
                                      .Field("jokerCardsDisplayText", &U::jokerCardsDisplayText)
                                      .Field("jokerPointsDisplayProgress", &U::jokerPointsDisplayProgress)
                                      .Field("animator", &U::animator)
                                      .Field("jokerSound", &U::jokerSound)
                                      .Field("jokerCardSound", &U::jokerCardSound)
                                      .Field("jokerPointsText", &U::jokerPointsText)
                                      .Field("flyingCard", &U::flyingCard)
                                      .Field("cardIcon", &U::cardIcon)
                                      .Handler<&U::OnGetNewJoker>("OnGetNewJoker", HandlerAccess::Private)
                                      .Build();
    return info;
}

} // namespace velmora
