#pragma once

#include "rules/BoardRules.h"
#include "core/Entity.h"
#include "platform/process/Process.h"

namespace velmora
{

// A building on the board or in the next-block queue. It drops onto its tile under the physics, casts a
// shadow that grows as it comes down, and announces its landing on a tile with "OnBuildingPlaced".
class Building : public Entity
{
public:
    // Building types run from 0 to HIGHEST_TYPE; the highest never merges.
    static constexpr int HIGHEST_TYPE = rules::HIGHEST_TYPE;
    // The largest scale of the shadow, reached when the building stands on it.
    static constexpr float SHADOW_MAX_SCALE = 0.2f;
    // Speed at which a building sinks out of view when the level ends, in units per second.
    static constexpr float FALLING_SPEED = 5.0f;
    // The wiggle of a refused tap: seconds, and its largest angle in degrees.
    static constexpr float SHAKE_SECONDS = 0.3f;
    static constexpr float SHAKE_DEGREES = 9.0f;

    static const ClassInfo& StaticClass();

    // Detaches the shadow at the given height under the building, invisible until the building nears
    // it; the building counts as not yet landed.
    void SetShadow(float yPosition);
    // After delay seconds, sinks the building for ever.
    Process FallingAnimation(float delay);
    // A short wiggle about its upright axis that changes nothing else: the answer to a tap that cannot
    // place. A wiggle already running goes on.
    void Shake();

    // A copy made while the original's shadow was detached gets a shadow of its own.
    void Awake() override;
    void Update() override;
    void OnContact(SceneObject& other) override;
    // A building destroyed while its shadow is detached takes the shadow with it.
    void OnDestroy() override;

    ObjectRef<SceneObject> shadowObject;
    // The building has touched another body since its shadow was last set up.
    bool isPlaced = false;
    int type = 0;

private:
    Process ShakeProcess();
    bool isShaking = false;
};

} // namespace velmora
