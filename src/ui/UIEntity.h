#pragma once

#include "core/Entity.h"
#include "platform/process/Process.h"
#include "platform/ui/Widgets.h"

#include <vector>

namespace velmora
{

class UIButton;

// A panel: a screen whose opacity and input are controlled by the alpha group on its own object. Shown
// and hidden only through UI's Show<T> and Hide<T>.
class UIEntity : public Entity
{
public:
    static const ClassInfo& StaticClass();
    static constexpr float FADE_SPEED = 2.0f;

    // Hides the panel (opacity 0, no input) and sets up its buttons.
    void Init() override;
    // Fades in after delay seconds, then accepts input.
    virtual Process Show(float delay);
    // Fades out after delay seconds, then destroys the panel.
    virtual Process Hide(float delay);

    std::vector<UIButton*> buttons;
    ui::CanvasGroup* canvasGroup = nullptr;
};

} // namespace velmora
