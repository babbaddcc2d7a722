#pragma once

#include "core/Entity.h"
#include "platform/process/Process.h"

#include <glm/vec3.hpp>

namespace velmora
{

// Carries the game's camera (on a child object) and shakes it briefly when a building lands and while
// scenery moves.
class IsometricCamera : public Entity
{
public:
    static const ClassInfo& StaticClass();

    // Remembers the rest position before the entity is initialised.
    void Awake() override;
    // Starts one more independent shake.
    void StartShake();

    SceneObject* camTransform = nullptr;
    float shakeDuration = 0.2f;
    float shakeAmount = 0.05f;
    float decreaseFactor = 1.0f;
    glm::vec3 originalPos{0.0f};

private:
    void OnBuildingPlaced();
    Process Shake();
};

} // namespace velmora
