#pragma once

#include "ui/UIEntity.h"

#include <string_view>

namespace velmora
{

// The main menu: its buttons, the highscore line framed by four lines that draw themselves in, and the
// sound switch.
class UIMainMenu : public UIEntity
{
public:
    static const ClassInfo& StaticClass();

    static constexpr std::string_view HIGHSCORE_TEXT_1 = "biggest city: <size=\"30\">";
    static constexpr std::string_view HIGHSCORE_TEXT_2 = "</size>          rank: <size=\"30\">#";
    static constexpr std::string_view HIGHSCORE_TEXT_3 = "</size>";
    static constexpr float LINE_FILL_SPEED = 2.0f;

    void Init() override;
    Process Show(float delay) override;
    Process Hide(float delay) override;

    // The highscore line for a stored best population and rank.
    static std::string HighscoreText(int value, int rank);

    ui::Text* highscoreText = nullptr;
    ui::Image* lineTopLeft = nullptr;
    ui::Image* lineTopRight = nullptr;
    ui::Image* lineBottomLeft = nullptr;
    ui::Image* lineBottomRight = nullptr;
    ui::Text* soundButtonText = nullptr;

private:
    Process ShowHighscore();
    Process HideHighscore();
    void OnSwitchSound();
    void SetLines(float amount);
};

} // namespace velmora
