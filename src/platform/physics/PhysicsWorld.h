#pragma once

#include <cstdint>
#include <glm/vec3.hpp>
#include <limits>
#include <memory>
#include <optional>

namespace velmora
{
class Component;
class SceneObject;
} // namespace velmora

namespace velmora::physics
{

class RigidBody;
class BoxCollider;

// What a ray found first.
struct RaycastHit
{
    SceneObject* object = nullptr; // the scene object whose collider was hit
    glm::vec3 point{0.0f};         // where, in world space
    float distance = 0.0f;         // from the ray's origin
};

// Layer masks have one bit per scene-object layer: layer n is bit 1 << n.
constexpr uint32_t ALL_LAYERS = 0xFFFFFFFFu;
constexpr uint32_t LayerBit(int layer)
{
    return 1u << static_cast<uint32_t>(layer);
}

// The 3D simulation: every scene object with a BoxCollider takes part, moved by gravity when it also
// has a dynamic RigidBody, following its scene object when the body is kinematic or when it has no
// body at all (a static collider). Objects collide with every layer; ray casts choose layers by mask.
class PhysicsWorld
{
public:
    static constexpr float FIXED_STEP = 1.0f / 60.0f;
    // A frame longer than this many steps loses the rest, so a stall never snowballs.
    static constexpr int MAX_SUB_STEPS = 8;
    static constexpr glm::vec3 GRAVITY{0.0f, -9.81f, 0.0f};

    // The newest world is the current one until it is destroyed.
    PhysicsWorld();
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // Advances the simulation by frameTime in fixed sub-steps, then calls OnContact on the components
    // of both objects of every pair that began to touch. Nothing is destroyed here; a component may
    // remove physics components from its own object in OnContact.
    void Step(float frameTime);

    // The first collider on one of the layers of layerMask that the ray meets within maxDistance
    // (infinity: unlimited), or nothing. direction need not be normalised.
    std::optional<RaycastHit> Raycast(const glm::vec3& origin, const glm::vec3& direction,
                                      float maxDistance = std::numeric_limits<float>::infinity(),
                                      uint32_t layerMask = ALL_LAYERS);

    // Number of scene objects that take part in the simulation.
    size_t GetBodyCount() const;

    static PhysicsWorld* CurrentOrNull();

private:
    friend class RigidBody;
    friend class BoxCollider;
    // The physics components announce themselves when their object enters the scene and leave in
    // OnDestroy; the object's Bullet objects are rebuilt from them at once.
    void Attach(Component& component);
    void Detach(Component& component);
    // Applies a changed kinematic flag to a built body at once.
    void UpdateKinematic(RigidBody& body);

    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace velmora::physics
