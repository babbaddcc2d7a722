#pragma once

#include "core/Entity.h"
#include "platform/ui/Widgets.h"

#include <string>

namespace velmora
{

// A line low on the screen, over the scenery and clear of the board, that says which game is on when it
// is not the normal one: "daily city" with its day, or "replay" while one is watched.
class ModeBadge : public Entity
{
public:
    static const ClassInfo& StaticClass();

    void Update() override;

    // The line for the game now on; empty for a normal game or none.
    static std::string Line();

    ui::Text* text = nullptr;
    ui::CanvasGroup* group = nullptr;
};

} // namespace velmora
