#pragma once

#include "platform/scene/Component.h"

#include <glm/vec3.hpp>

namespace velmora::physics
{

class PhysicsWorld;
struct Body;

// Makes its object's collider a moving body: moved by gravity and contacts while dynamic, following
// its scene object's world placement while kinematic. Works together with a BoxCollider on the same
// object; without one the object takes no part in the simulation.
class RigidBody : public Component
{
public:
    ~RigidBody() override = default;

    static const ClassInfo& StaticClass();

    float mass = 1.0f;
    // Keeps the body upright: contacts never turn it.
    bool freezeRotation = false;

    bool IsKinematic() const { return isKinematic; }
    // Kinematic: no longer moved by the simulation. Back to dynamic: starts at rest where it is.
    void SetKinematic(bool kinematic);
    // The body's velocity in world units per second; zero while it is not simulated.
    glm::vec3 GetVelocity() const;

    void Awake() override;
    void OnDestroy() override;

private:
    friend class PhysicsWorld;
    bool isKinematic = false;
    PhysicsWorld* world = nullptr;
    Body* body = nullptr;
};

} // namespace velmora::physics
