#pragma once

#include "ui/UIEntity.h"

namespace velmora
{

// The game-over screen: counts the final population up from 0, then lets the number pulse once. Below it
// stands the best population known, or, when this game made it, a mark of the new best.
class UIGameOver : public UIEntity
{
public:
    static const ClassInfo& StaticClass();
    static constexpr float SCORE_INCREASE_SPEED = 2.5f;
    static constexpr float SCALE_SCORE_UP_SPEED = 5.0f;
    static constexpr float SCALE_SCORE_DOWN_SPEED = 4.0f;
    static constexpr float MAX_SCALE_SCORE = 1.4f;
    // DejaVu Sans Bold's digits are 0.696 em wide: the population's size is chosen from its digits so
    // that the number, at the top of its pulse, stays within its rectangle.
    static constexpr float DIGIT_WIDTH_EM = 0.7f;
    static constexpr glm::vec4 NEW_BEST_COLOR{1.0f, 0.82f, 0.32f, 1.0f};

    // The font size at which text of digits digits fills at most width at the pulse's top.
    static float FittingFontSize(float designed, size_t digits, float width);

    void Init() override;
    Process Show(float delay) override;

    ui::Text* population = nullptr;
    // Optional: "best N", or the new-best mark.
    ui::Text* best = nullptr;
    int displayValue = 0;
    bool isNewBest = false;
};

} // namespace velmora
