#pragma once

#include "core/Entity.h"

namespace velmora
{

// Turns the player's raw input into named events once per frame: a press of the primary pointer
// button that no widget took raises "OnLeftMouseClick", the escape key "OnPauseGame".
class InputListener : public Entity
{
public:
    static const ClassInfo& StaticClass();
    void Update() override;
};

} // namespace velmora
