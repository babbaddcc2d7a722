#pragma once

#include "ui/UIEntity.h"

namespace velmora
{

// The joker-card menu over the board: its buttons and texts come from its template.
class UIJokerMenu : public UIEntity
{
public:
    static const ClassInfo& StaticClass();

    // Whether one of the menu's joker-building buttons offers this building type.
    bool Offers(int blockType) const;
};

} // namespace velmora
