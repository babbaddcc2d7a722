#pragma once

#include "ui/UIEntity.h"

namespace velmora
{

// The game-over screen: counts the final population up from 0, then lets the number pulse once.
class UIGameOver : public UIEntity
{
public:
    static const ClassInfo& StaticClass();
    static constexpr float SCORE_INCREASE_SPEED = 2.5f;
    static constexpr float SCALE_SCORE_UP_SPEED = 5.0f;
    static constexpr float SCALE_SCORE_DOWN_SPEED = 4.0f;
    static constexpr float MAX_SCALE_SCORE = 1.4f;

    void Init() override;
    Process Show(float delay) override;

    ui::Text* population = nullptr;
    int displayValue = 0;
};

} // namespace velmora
