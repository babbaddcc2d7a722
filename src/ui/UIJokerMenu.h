#pragma once

#include "ui/UIEntity.h"

namespace velmora
{

// The joker-card menu over the board: its buttons and texts come from its template.
class UIJokerMenu : public UIEntity
{
public:
    static const ClassInfo& StaticClass();
};

} // namespace velmora
