#pragma once

#include "ui/UIButton.h"

namespace velmora
{

// "daily city", or "continue daily city" while today's daily city is saved.
class UIButtonDaily : public UIButton
{
public:
    static const ClassInfo& StaticClass();
    void SetupButton() override;
};

// "watch your best city": greyed until a game was finished.
class UIButtonWatchBest : public UIButton
{
public:
    static const ClassInfo& StaticClass();
    void SetupButton() override;
};

// The playback speed, stepped on each press; the label shows the speed chosen.
class UIButtonSpeed : public UIButton
{
public:
    static const ClassInfo& StaticClass();
    void SetupButton() override;
    void OnPointerUp() override;

private:
    void ShowSpeed();
};

} // namespace velmora
