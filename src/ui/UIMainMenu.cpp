/*
 * Runs the main menu's highscore text, the lines around it and the sound button's label. After the
 * base fade, Show loads the score, builds the text and lets SetLines draw it in; Hide runs the
 * same movement backwards beside the panel's fade. Whether highscoreText is empty decides if the
 * lower lines appear at all, so the text must be set before SetLines runs.
 */
#include "ui/UIMainMenu.h"

#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"
#include "services/GameState.h"

namespace velmora
{

namespace
{
const char* SoundLabel(bool enabled)
{
    return enabled ? "sound\non" : "sound\noff";
}

void SetAlpha(ui::Graphic* element, float alpha)
{
    element->color.a = alpha;
}
} // namespace

void UIMainMenu::Init()
{
    UIEntity::Init();
    soundButtonText->text = SoundLabel(GameState::IsSoundEnabled());
    highscoreText->text.clear();
    SetAlpha(lineTopLeft, 0.0f);
    SetAlpha(lineTopRight, 0.0f);
    lineTopLeft->fillAmount = 0.0f;
    lineTopRight->fillAmount = 0.0f;
    SetAlpha(highscoreText, 0.0f);
    SetAlpha(lineBottomLeft, 0.0f);
    SetAlpha(lineBottomRight, 0.0f);
    lineBottomLeft->fillAmount = 0.0f;
    lineBottomRight->fillAmount = 0.0f;
}

Process UIMainMenu::Show(float delay)
{
    co_await StartProcess(UIEntity::Show(delay));
    co_await StartProcess(ShowHighscore());
}

Process UIMainMenu::Hide(float delay)
{
    // Not awaited, so the lines retract while the panel waits and fades; the delay applies only to
    // the fade.
    StartProcess(HideHighscore());
    co_await StartProcess(UIEntity::Hide(delay));
}

std::string UIMainMenu::HighscoreText(int value, int rank)
{
    // Without a score the text is empty. With a score but no rank of 1 or more, the rank part is
    // left out: 1200 with rank 0 gives HIGHSCORE_TEXT_1, "1200" and HIGHSCORE_TEXT_3.
    if (value <= 0)
        return {};
    std::string line(HIGHSCORE_TEXT_1);
    line += std::to_string(value);
    if (rank >= 1)
    {
        line += HIGHSCORE_TEXT_2;
        line += std::to_string(rank);
    }
    line += HIGHSCORE_TEXT_3;
    return line;
}

void UIMainMenu::SetLines(float amount)
{
    SetAlpha(lineTopLeft, amount);
    SetAlpha(lineTopRight, amount);
    lineTopRight->fillAmount = amount;
    lineTopLeft->fillAmount = amount;
    // With no highscore, the text and the lower lines keep the zero alpha and fill that Init gave
    // them.
    if (!highscoreText->text.empty())
    {
        SetAlpha(highscoreText, amount);
        SetAlpha(lineBottomLeft, amount);
        SetAlpha(lineBottomRight, amount);
        lineBottomLeft->fillAmount = amount;
        lineBottomRight->fillAmount = amount;
    }
}

Process UIMainMenu::ShowHighscore()
{
    const int value = GameState::LoadHighscoreValue();
    const int rank = GameState::LoadHighscoreRank();
    highscoreText->text = HighscoreText(value, rank);
    float t = 0.0f;
    while (t < 1.0f)
    {
        SetLines(t);
        t += Time::DeltaTime() * LINE_FILL_SPEED;
        co_await NextFrame();
    }
    // The last pass of the loop draws an amount below 1, so the full state is set here.
    SetLines(1.0f);
}

Process UIMainMenu::HideHighscore()
{
    float t = 0.0f;
    while (t < 1.0f)
    {
        SetLines(1.0f - t);
        t += Time::DeltaTime() * LINE_FILL_SPEED;
        co_await NextFrame();
    }
}

void UIMainMenu::OnSwitchSound()
{
    GameState::SetIsSoundEnabled(GameState::IsSoundEnabled() ? 0 : 1);
    // The label is read back from GameState after the switch, so it shows the setting that
    // GameState now reports.
    soundButtonText->text = SoundLabel(GameState::IsSoundEnabled());
}

const ClassInfo& UIMainMenu::StaticClass()
{
    static const ClassInfo info = ClassBuilder<UIMainMenu, UIEntity>("UIMainMenu")
                                      .Field("highscoreText", &UIMainMenu::highscoreText)
                                      .Field("lineTopLeft", &UIMainMenu::lineTopLeft)
                                      .Field("lineTopRight", &UIMainMenu::lineTopRight)
                                      .Field("lineBottomLeft", &UIMainMenu::lineBottomLeft)
                                      .Field("lineBottomRight", &UIMainMenu::lineBottomRight)
                                      .Field("soundButtonText", &UIMainMenu::soundButtonText)
                                      .Handler<&UIMainMenu::OnSwitchSound>("OnSwitchSound", HandlerAccess::Private)
                                      .Build();
    return info;
}

} // namespace velmora
