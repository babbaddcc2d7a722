/*
 * Shakes the camera by moving one object around a rest position that is stored once, in Awake.
 * Both the direct call and the building handler start a new Shake process, so several can run at
 * once, each with its own countdown.
 */
#include "scenery/IsometricCamera.h"

#include "platform/frame/Random.h"
#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"

namespace velmora
{

void IsometricCamera::Awake()
{
    if (!camTransform)
        camTransform = &GetSceneObject();
    originalPos = camTransform->localPosition;
}

void IsometricCamera::StartShake()
{
    StartProcess(Shake());
}

void IsometricCamera::OnBuildingPlaced()
{
    StartProcess(Shake());
}

Process IsometricCamera::Shake()
{
    // The countdown falls by frame time times decreaseFactor: 0.2 lasts 0.2 s at factor 1 and 0.1
    // s at factor 2. The factor must stay above zero, or the loop does not end.
    float remaining = shakeDuration;
    while (remaining > 0.0f)
    {
        // Offsets start from the rest position, not the current one, so overlapping shakes cannot
        // add up or drift.
        camTransform->localPosition = originalPos + Random::InsideUnitSphere() * shakeAmount;
        remaining -= Time::DeltaTime() * decreaseFactor;
        co_await NextFrame();
    }
    remaining = 0.0f;
    camTransform->localPosition = originalPos;
    co_await NextFrame();
}

const ClassInfo& IsometricCamera::StaticClass()
{
    static const ClassInfo info =
        ClassBuilder<IsometricCamera, Entity>("IsometricCamera")
            .Field("camTransform", &IsometricCamera::camTransform)
            .Field("shakeDuration", &IsometricCamera::shakeDuration)
            .Field("shakeAmount", &IsometricCamera::shakeAmount)
            .Field("decreaseFactor", &IsometricCamera::decreaseFactor)
            .Handler<&IsometricCamera::OnBuildingPlaced>("OnBuildingPlaced", HandlerAccess::Private)
            .Build();
    return info;
}

} // namespace velmora
