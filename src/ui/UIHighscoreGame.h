#pragma once

#include "platform/audio/AudioSource.h"
#include "platform/render/Animator.h"
#include "ui/UIEntity.h"

namespace velmora
{

// The in-game display: the population and the joker gauge count up smoothly, the joker cards are shown
// directly, and a new card plays a short animation during which the board accepts no move.
class UIHighscoreGame : public UIEntity, public AnimationEventReceiver
{
public:
    static const ClassInfo& StaticClass();

    // The won card flies from the full gauge into the card count in this long, rising this high on
    // its way (canvas units); the count then shows it.
    static constexpr float CARD_FLIGHT_SECONDS = 0.45f;
    static constexpr float CARD_FLIGHT_HEIGHT = 170.0f;
    // After the card has landed the gauge drains in this long, within the new-joker hold.
    static constexpr float GAUGE_DRAIN_SECONDS = 0.18f;

    void Init() override;
    void Update() override;
    void PlayJokerSound();
    void PlayJokerCardSound();
    void OnAnimationEvent(std::string_view call) override;

    // One count-up step from shown towards target.
    static int CountUpStep(int shown, int target, float frameTime);

    ui::Text* scoreDisplayText = nullptr;
    ui::Text* jokerCardsDisplayText = nullptr;
    ui::Image* jokerPointsDisplayProgress = nullptr;
    Animator* animator = nullptr;
    AudioSource* jokerSound = nullptr;
    AudioSource* jokerCardSound = nullptr;
    // Optional: the points in the gauge and its limit ("23 / 60"); a card that flies into the count.
    ui::Text* jokerPointsText = nullptr;
    ui::Image* flyingCard = nullptr;
    ui::Image* cardIcon = nullptr;

    int scoreDisplayValue = 0;
    int jokerPointsDisplayValue = 0;
    bool isGetJokerProcess = false;
    // The card count shown: the held cards, except that a card still flying is not yet counted.
    int jokerCardsDisplayValue = 0;
    bool isCardFlying = false;

private:
    void UpdatePopulationScoreDisplay();
    void OnGetNewJoker();
    Process OnNewJokerProcess();
    Process FlyCardProcess();
    void UpdateJokerPointsText();
};

} // namespace velmora
