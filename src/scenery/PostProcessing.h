#pragma once

#include "core/Entity.h"
#include "platform/process/Process.h"
#include "platform/render/PostProcessVolume.h"

namespace velmora
{

// Holds the renderer's vignette at its resting strength and can fade it up and down.
class PostProcessing : public Entity
{
public:
    static const ClassInfo& StaticClass();
    static constexpr float VIGNETTE_MIN = 0.3f;
    static constexpr float VIGNETTE_MAX = 1.0f;
    static constexpr float VIGNETTE_FADE_SPEED = 0.8f;

    void Init() override;
    Process ShowVignette();
    Process HideVignetteProcess();

    PostProcessVolume* volume = nullptr;

private:
    Process ShowVignetteProcess();
    Vignette& FindVignette() const;
};

} // namespace velmora
