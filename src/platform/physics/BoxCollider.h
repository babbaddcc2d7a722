#pragma once

#include "platform/scene/Component.h"

#include <glm/vec3.hpp>

namespace velmora::physics
{

class PhysicsWorld;
struct Body;

// A box-shaped collision volume in its object's local space, scaled with the object. Without a
// RigidBody on the same object it is a static collider that follows its object when code moves it.
// It collides on the object's layer.
class BoxCollider : public Component
{
public:
    ~BoxCollider() override = default;

    static const ClassInfo& StaticClass();

    glm::vec3 center{0.0f};
    glm::vec3 size{1.0f};

    void Awake() override;
    void OnDestroy() override;

private:
    friend class PhysicsWorld;
    PhysicsWorld* world = nullptr;
    Body* body = nullptr;
};

} // namespace velmora::physics
