#pragma once

#include "ui/UIEntity.h"

#include <cstdint>
#include <optional>

namespace velmora
{

// The joker-card menu over the board: its buttons and texts come from its template.
class UIJokerMenu : public UIEntity
{
public:
    static const ClassInfo& StaticClass();

    // The cards the menu's joker-building button for this building type costs, or nothing when no button
    // offers the type.
    std::optional<int32_t> PriceOf(int blockType) const;
};

} // namespace velmora
