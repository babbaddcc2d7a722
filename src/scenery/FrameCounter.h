#pragma once

#include "platform/scene/Component.h"
#include "platform/ui/Widgets.h"

namespace velmora
{

// Writes the frame rate into a text once a second.
class FrameCounter : public Component
{
public:
    static const ClassInfo& StaticClass();

    void Awake() override;
    void Update() override;

    ui::Text* text = nullptr;
    float timeout = 1.0f;
    float currentTimeout = 0.0f;
};

} // namespace velmora
