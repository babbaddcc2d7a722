#pragma once

#include "ui/UIEntity.h"

namespace velmora
{

// The question at a player's first game whether to see the tutorial: all of it comes from its template.
class UITutorialHint : public UIEntity
{
public:
    static const ClassInfo& StaticClass();
};

} // namespace velmora
