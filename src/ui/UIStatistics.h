#pragma once

#include "services/PlayerStatistics.h"
#include "ui/UIEntity.h"

#include <string>

namespace velmora
{

// The player's statistics over the main menu: one line per figure, the names in one column and the
// numbers in the other, read from the store when the screen is made.
class UIStatistics : public UIEntity
{
public:
    static const ClassInfo& StaticClass();

    void Init() override;

    // The two columns for a set of statistics, one line each.
    static std::string Names();
    static std::string Values(const PlayerStatistics& statistics);

    ui::Text* names = nullptr;
    ui::Text* values = nullptr;
};

} // namespace velmora
