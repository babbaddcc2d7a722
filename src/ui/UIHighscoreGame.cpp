#include "ui/UIHighscoreGame.h"

#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"
#include "scenery/AudioManager.h"

#include <algorithm>
#include <charconv>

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
    UpdatePopulationScoreDisplay();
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
    SetNumber(jokerCardsDisplayText, SharedData().joker.cards);
    if (isGetJokerProcess)
        return;
    jokerPointsDisplayValue = CountUpStep(jokerPointsDisplayValue, SharedData().joker.points, Time::DeltaTime());
    jokerPointsDisplayProgress->fillAmount =
        static_cast<float>(jokerPointsDisplayValue) / static_cast<float>(SharedData().joker.limit);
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
                                      .Handler<&U::OnGetNewJoker>("OnGetNewJoker", HandlerAccess::Private)
                                      .Build();
    return info;
}

} // namespace velmora
