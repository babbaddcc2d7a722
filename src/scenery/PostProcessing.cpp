/*
 * Sets the vignette to its minimum at start and fades it between minimum and maximum, one step per
 * frame. Each fade looks the vignette up again through FindVignette, which throws when the volume
 * or its vignette is absent.
 */
#include "scenery/PostProcessing.h"

#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"

namespace velmora
{

Vignette& PostProcessing::FindVignette() const
{
    Vignette* vignette = volume ? volume->FindVignette() : nullptr;
    if (!vignette)
        throw FatalError("vignette");
    return *vignette;
}

void PostProcessing::Init()
{
    Entity::Init();
    FindVignette().SetIntensity(VIGNETTE_MIN);
}

Process PostProcessing::ShowVignette()
{
    // The fade runs as a process of its own, and this one finishes only after it.
    co_await StartProcess(ShowVignetteProcess());
}

Process PostProcessing::ShowVignetteProcess()
{
    Vignette& vignette = FindVignette();
    // Starts from the present strength, so a half-faded vignette does not jump. The full way from
    // 0.3 to 1.0 at 0.8 per second takes 0.875 s.
    float intensity = vignette.intensity;
    while (intensity < VIGNETTE_MAX)
    {
        intensity += Time::DeltaTime() * VIGNETTE_FADE_SPEED;
        vignette.SetIntensity(intensity);
        co_await NextFrame();
    }
    vignette.SetIntensity(VIGNETTE_MAX);
    co_await NextFrame();
}

Process PostProcessing::HideVignetteProcess()
{
    Vignette& vignette = FindVignette();
    float intensity = vignette.intensity;
    while (intensity > VIGNETTE_MIN)
    {
        intensity -= Time::DeltaTime() * VIGNETTE_FADE_SPEED;
        vignette.SetIntensity(intensity);
        co_await NextFrame();
    }
    // The last step can land below the minimum, so the exact value is set at the end.
    vignette.SetIntensity(VIGNETTE_MIN);
    co_await NextFrame();
}

const ClassInfo& PostProcessing::StaticClass()
{
    static const ClassInfo info =
        ClassBuilder<PostProcessing, Entity>("PostProcessing").Field("volume", &PostProcessing::volume).Build();
    return info;
}

} // namespace velmora
