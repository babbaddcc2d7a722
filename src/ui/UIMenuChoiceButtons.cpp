/*
 * Sets the labels and the disabled state of three menu buttons. Each SetupButton runs the base
 * setup first and then reads GameState or GameSession, so a label shows what held at that moment;
 * the speed button reads its value again after each press.
 */
#include "ui/UIMenuChoiceButtons.h"

#include "platform/scene/Fields.h"
#include "services/GameSession.h"
#include "services/GameState.h"

namespace velmora
{

void UIButtonDaily::SetupButton()
{
    UIButton::SetupButton();
    ChangeText(GameState::IsDailyCitySaved(GameSession::TodayUtc()) ? "continue\ndaily city" : "daily city");
}

void UIButtonWatchBest::SetupButton()
{
    UIButton::SetupButton();
    SetIsDisabled(GameState::LoadBestReplay().empty());
}

void UIButtonSpeed::SetupButton()
{
    UIButton::SetupButton();
    ShowSpeed();
}

void UIButtonSpeed::OnPointerUp()
{
    UIButton::OnPointerUp();
    // Comes after the base handler, so the label shows the speed as that handler leaves it.
    ShowSpeed();
}

void UIButtonSpeed::ShowSpeed()
{
    ChangeText("speed\n" + std::to_string(GameSession::PlaybackSpeed()) + "x");
}

const ClassInfo& UIButtonDaily::StaticClass()
{
    static const ClassInfo info = ClassBuilder<UIButtonDaily, UIButton>("UIButtonDaily").Build();
    return info;
}

const ClassInfo& UIButtonWatchBest::StaticClass()
{
    static const ClassInfo info = ClassBuilder<UIButtonWatchBest, UIButton>("UIButtonWatchBest").Build();
    return info;
}

const ClassInfo& UIButtonSpeed::StaticClass()
{
    static const ClassInfo info = ClassBuilder<UIButtonSpeed, UIButton>("UIButtonSpeed").Build();
    return info;
}

} // namespace velmora
