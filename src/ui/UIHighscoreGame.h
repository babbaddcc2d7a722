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

    int scoreDisplayValue = 0;
    int jokerPointsDisplayValue = 0;
    bool isGetJokerProcess = false;

private:
    void UpdatePopulationScoreDisplay();
    void OnGetNewJoker();
    Process OnNewJokerProcess();
};

} // namespace velmora
