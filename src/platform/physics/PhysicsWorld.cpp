#include "platform/physics/PhysicsWorld.h"

#include "platform/log/Log.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/RigidBody.h"
#include "platform/scene/SceneObject.h"

#include <algorithm>
#include <btBulletDynamicsCommon.h>
#include <cassert>
#include <cmath>
#include <exception>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <utility>
#include <vector>

namespace velmora::physics
{

namespace
{
PhysicsWorld* currentWorld = nullptr;

// Bullet's default margin, kept smaller than half of a box's thinnest side.
constexpr float DEFAULT_MARGIN = 0.04f;
constexpr float SMALLEST_HALF_EXTENT = 0.001f;
// Placements closer than this count as unchanged: a dynamic body is only teleported when code moved
// its object, never because of rounding in the write-back.
constexpr float PLACEMENT_TOLERANCE = 1e-5f;
// Bodies that touched count as touching until they are further apart than this.
constexpr float STILL_TOUCHING_DISTANCE = 0.02f;
// Distances are finite in Bullet; an unlimited ray ends this far away.
constexpr float UNLIMITED_RAY = 1.0e5f;

btVector3 ToBullet(const glm::vec3& v)
{
    return {v.x, v.y, v.z};
}

btQuaternion ToBullet(const glm::quat& q)
{
    return {q.x, q.y, q.z, q.w};
}

glm::vec3 FromBullet(const btVector3& v)
{
    return {v.x(), v.y(), v.z()};
}

glm::quat FromBullet(const btQuaternion& q)
{
    return {q.w(), q.x(), q.y(), q.z()};
}

bool Near(const glm::vec3& a, const glm::vec3& b)
{
    return glm::all(glm::lessThanEqual(glm::abs(a - b), glm::vec3(PLACEMENT_TOLERANCE)));
}

bool Near(const glm::quat& a, const glm::quat& b)
{
    // q and -q are the same rotation.
    return std::abs(std::abs(glm::dot(a, b)) - 1.0f) <= PLACEMENT_TOLERANCE;
}

int GroupOf(int layer)
{
    return static_cast<int>(LayerBit(layer & 31));
}

// Colliders without a body also carry this bit, and their masks leave it out: two of them never form a
// pair, so the touching tiles cost nothing in the broadphase. Rays test every group and still hit them.
constexpr int STATIC_GROUP = static_cast<int>(1u << 31);
constexpr int STATIC_MASK = btBroadphaseProxy::AllFilter & ~STATIC_GROUP;
} // namespace

// One scene object in the simulation: its physics components and the Bullet objects made from them.
struct Body
{
    SceneObject* object = nullptr;
    ObjectId objectId;
    RigidBody* rigidBody = nullptr;
    BoxCollider* collider = nullptr;

    std::unique_ptr<btBoxShape> shape;
    std::unique_ptr<btDefaultMotionState> motionState;
    std::unique_ptr<btCollisionObject> bullet; // a btRigidBody when the object has a RigidBody
    int layer = 0;
    glm::vec3 halfExtents{0.0f};

    // The placement the simulation last agreed with: written back, or read when code moved the object.
    glm::vec3 syncedPosition{0.0f};
    glm::quat syncedRotation{1.0f, 0.0f, 0.0f, 0.0f};

    // The local placements of the object and its parents when a collider without a body was last placed:
    // while none of them changes, its world placement has not changed either and the step skips it.
    struct Link
    {
        const SceneObject* object;
        const SceneObject* parent;
        glm::vec3 position;
        glm::quat rotation;
        glm::vec3 scale;
    };
    std::vector<Link> placedChain;
    bool IsChainUnchanged() const
    {
        const SceneObject* node = object;
        for (const Link& link : placedChain)
        {
            if (node != link.object || node->GetParent() != link.parent || node->localPosition != link.position ||
                node->localRotation != link.rotation || node->localScale != link.scale)
                return false;
            node = node->GetParent();
        }
        return node == nullptr && !placedChain.empty();
    }
    void RememberChain()
    {
        placedChain.clear();
        for (const SceneObject* node = object; node; node = node->GetParent())
            placedChain.push_back({node, node->GetParent(), node->localPosition, node->localRotation, node->localScale});
    }

    // The Bullet body, when what was built is one (the components may have changed since).
    btRigidBody* AsRigidBody() const { return bullet ? btRigidBody::upcast(bullet.get()) : nullptr; }
    bool IsDynamic() const { return rigidBody && !rigidBody->IsKinematic(); }
};

struct PhysicsWorld::Impl
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};

    std::vector<std::unique_ptr<Body>> bodies; // in order of arrival, so every run steps alike
    double accumulated = 0.0;

    struct Pair
    {
        ObjectId first;
        ObjectId second;
        friend bool operator==(const Pair&, const Pair&) = default;
    };
    std::vector<Pair> touching;    // pairs in contact after the last sub-step
    std::vector<Pair> touchingNow; // scratch for the sub-step being read
    std::vector<Pair> began;       // pairs that began to touch during this frame's sub-steps
    std::vector<ObjectRef<Component>> receivers;

    Impl() { world.setGravity(ToBullet(GRAVITY)); }

    Body* Find(const SceneObject& object)
    {
        for (auto& body : bodies)
            if (body->object == &object)
                return body.get();
        return nullptr;
    }

    Body& FindOrAdd(SceneObject& object)
    {
        if (Body* found = Find(object))
            return *found;
        auto body = std::make_unique<Body>();
        body->object = &object;
        body->objectId = object.GetId();
        bodies.push_back(std::move(body));
        return *bodies.back();
    }

    void RemoveFromWorld(Body& body)
    {
        if (!body.bullet)
            return;
        if (btRigidBody* rigid = body.AsRigidBody())
            world.removeRigidBody(rigid);
        else
            world.removeCollisionObject(body.bullet.get());
    }

    void AddToWorld(Body& body)
    {
        body.layer = body.object->layer;
        const int group = GroupOf(body.layer);
        if (btRigidBody* rigid = body.AsRigidBody())
            world.addRigidBody(rigid, group, btBroadphaseProxy::AllFilter);
        else
        {
            world.addCollisionObject(body.bullet.get(), group | STATIC_GROUP, STATIC_MASK);
            // A collider without a body never moves by itself. Asleep, it still stops what falls onto it,
            // but pairs of such colliders (the touching tiles) are no longer tested at every step.
            body.bullet->setActivationState(ISLAND_SLEEPING);
        }
    }

    void Release(Body& body)
    {
        RemoveFromWorld(body);
        body.bullet.reset();
        body.motionState.reset();
        body.shape.reset();
    }

    glm::vec3 HalfExtentsOf(const Body& body) const { return HalfExtentsFor(body, body.object->GetWorldScale()); }
    glm::vec3 HalfExtentsFor(const Body& body, const glm::vec3& worldScale) const
    {
        return glm::max(glm::abs(body.collider->size) * glm::abs(worldScale) * 0.5f, glm::vec3(SMALLEST_HALF_EXTENT));
    }

    std::unique_ptr<btBoxShape> MakeShape(const glm::vec3& halfExtents) const
    {
        auto shape = std::make_unique<btBoxShape>(ToBullet(halfExtents));
        const float thinnest = std::min({halfExtents.x, halfExtents.y, halfExtents.z});
        shape->setMargin(std::min(DEFAULT_MARGIN, thinnest * 0.5f));
        return shape;
    }

    // The Bullet transform of the box: the object's world placement moved by the collider's centre.
    btTransform ShapeTransform(const Body& body, const glm::vec3& position, const glm::quat& rotation) const
    {
        return ShapeTransformFor(body, position, rotation, body.object->GetWorldScale());
    }
    btTransform ShapeTransformFor(const Body& body, const glm::vec3& position, const glm::quat& rotation,
                                  const glm::vec3& worldScale) const
    {
        const glm::vec3 offset = rotation * (body.collider->center * worldScale);
        return btTransform(ToBullet(rotation), ToBullet(position + offset));
    }

    btVector3 InertiaOf(const Body& body) const
    {
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        if (body.rigidBody->mass > 0.0f)
            body.shape->calculateLocalInertia(body.rigidBody->mass, inertia);
        return inertia;
    }

    void ApplyKinematic(Body& body)
    {
        btRigidBody* rigid = body.AsRigidBody();
        if (body.rigidBody->IsKinematic())
        {
            rigid->setMassProps(0.0f, btVector3(0.0f, 0.0f, 0.0f));
            rigid->setCollisionFlags(rigid->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            rigid->setActivationState(DISABLE_DEACTIVATION);
        }
        else
        {
            rigid->setCollisionFlags(rigid->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
            rigid->setMassProps(body.rigidBody->mass, InertiaOf(body));
            rigid->updateInertiaTensor();
            // NOTE: Bullet carries the kinematic velocity over; a released body starts at rest.
            rigid->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
            rigid->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
            rigid->forceActivationState(ACTIVE_TAG);
            rigid->activate(true);
        }
        const float angular = body.rigidBody->freezeRotation ? 0.0f : 1.0f;
        rigid->setAngularFactor(btVector3(angular, angular, angular));
    }

    void Build(Body& body)
    {
        Release(body);
        if (!body.collider)
            return;
        const glm::vec3 position = body.object->GetWorldPosition();
        const glm::quat rotation = body.object->GetWorldRotation();
        body.halfExtents = HalfExtentsOf(body);
        body.shape = MakeShape(body.halfExtents);
        const btTransform transform = ShapeTransform(body, position, rotation);
        if (body.rigidBody)
        {
            body.motionState = std::make_unique<btDefaultMotionState>(transform);
            btRigidBody::btRigidBodyConstructionInfo info(body.rigidBody->mass, body.motionState.get(),
                                                          body.shape.get(), InertiaOf(body));
            auto rigid = std::make_unique<btRigidBody>(info);
            body.bullet = std::move(rigid);
            ApplyKinematic(body);
        }
        else
        {
            body.bullet = std::make_unique<btCollisionObject>();
            body.bullet->setCollisionShape(body.shape.get());
            body.bullet->setWorldTransform(transform);
        }
        body.bullet->setUserPointer(&body);
        body.syncedPosition = position;
        body.syncedRotation = rotation;
        AddToWorld(body);
    }

    void ReplaceShape(Body& body, const glm::vec3& halfExtents)
    {
        auto shape = MakeShape(halfExtents);
        body.bullet->setCollisionShape(shape.get());
        body.shape = std::move(shape);
        body.halfExtents = halfExtents;
        if (body.IsDynamic())
        {
            btRigidBody* rigid = body.AsRigidBody();
            rigid->setMassProps(body.rigidBody->mass, InertiaOf(body));
            rigid->updateInertiaTensor();
        }
        // Cached contact algorithms refer to the old shape.
        if (btBroadphaseProxy* proxy = body.bullet->getBroadphaseHandle())
            world.getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(proxy, &dispatcher);
    }

    void Place(Body& body, const btTransform& transform)
    {
        body.bullet->setWorldTransform(transform);
        if (btRigidBody* rigid = body.AsRigidBody())
        {
            body.motionState->setWorldTransform(transform);
            rigid->setInterpolationWorldTransform(transform);
            if (!rigid->isKinematicObject())
                rigid->activate(true);
        }
        world.updateSingleAabb(body.bullet.get());
    }

    // Brings the simulation up to date with the scene: layers, scales and placements that code has set.
    void SyncFromScene()
    {
        for (auto& owned : bodies)
        {
            Body& body = *owned;
            if (!body.bullet)
                continue;
            if (body.object->layer != body.layer)
            {
                RemoveFromWorld(body);
                AddToWorld(body);
            }
            const bool colliderOnly = !body.rigidBody;
            if (colliderOnly && body.IsChainUnchanged())
                continue;
            // One walk up the parents gives position, rotation and scale together; this runs for every
            // body at every step.
            const glm::mat4 world = body.object->GetLocalToWorld();
            const glm::vec3 scale(glm::length(glm::vec3(world[0])), glm::length(glm::vec3(world[1])),
                                  glm::length(glm::vec3(world[2])));
            const glm::vec3 halfExtents = HalfExtentsFor(body, scale);
            if (!Near(halfExtents, body.halfExtents))
                ReplaceShape(body, halfExtents);
            const glm::vec3 position(world[3]);
            // A block still growing from scale 0 has no rotation in its matrix: ask its parents.
            const bool flat = scale.x < 1e-6f || scale.y < 1e-6f || scale.z < 1e-6f;
            const glm::quat rotation =
                flat ? body.object->GetWorldRotation()
                     : glm::quat_cast(glm::mat3(glm::vec3(world[0]) / scale.x, glm::vec3(world[1]) / scale.y,
                                                glm::vec3(world[2]) / scale.z));
            const bool kinematic = body.rigidBody && body.rigidBody->IsKinematic();
            if (kinematic)
            {
                // Bullet derives the kinematic velocity from the motion state at every step.
                body.motionState->setWorldTransform(ShapeTransformFor(body, position, rotation, scale));
            }
            else if (!Near(position, body.syncedPosition) || !Near(rotation, body.syncedRotation))
            {
                Place(body, ShapeTransformFor(body, position, rotation, scale));
            }
            body.syncedPosition = position;
            body.syncedRotation = rotation;
            if (colliderOnly)
                body.RememberChain();
        }
    }

    void WriteBackToScene()
    {
        for (auto& owned : bodies)
        {
            Body& body = *owned;
            if (!body.bullet || !body.IsDynamic() || !body.bullet->isActive())
                continue;
            const btTransform& transform = body.bullet->getWorldTransform();
            const glm::quat rotation = FromBullet(transform.getRotation());
            const glm::vec3 offset = rotation * (body.collider->center * body.object->GetWorldScale());
            body.object->SetWorldPosition(FromBullet(transform.getOrigin()) - offset);
            body.object->SetWorldRotation(rotation);
            body.syncedPosition = body.object->GetWorldPosition();
            body.syncedRotation = body.object->GetWorldRotation();
        }
    }

    void CollectContacts()
    {
        touchingNow.clear();
        const int manifolds = dispatcher.getNumManifolds();
        for (int i = 0; i < manifolds; ++i)
        {
            const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
            const btManifoldPoint* deepest = nullptr;
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                if (!deepest || point.getDistance() < deepest->getDistance())
                    deepest = &point;
            }
            auto* a = static_cast<Body*>(manifold->getBody0()->getUserPointer());
            auto* b = static_cast<Body*>(manifold->getBody1()->getUserPointer());
            if (!deepest || !a || !b)
                continue;
            Pair pair{a->objectId, b->objectId};
            if (b->objectId.index < a->objectId.index)
                std::swap(pair.first, pair.second);
            if (std::find(touchingNow.begin(), touchingNow.end(), pair) != touchingNow.end())
                continue;
            const bool wasTouching = std::find(touching.begin(), touching.end(), pair) != touching.end();
            // Touching begins at contact and lasts while the bodies stay close, so that resting bodies
            // jittering by a hair are not reported again.
            if (deepest->getDistance() > (wasTouching ? STILL_TOUCHING_DISTANCE : 0.0f))
                continue;
            touchingNow.push_back(pair);
            if (wasTouching)
                continue;
            SeparateAtFirstContact(*a, *b, *deepest);
            if (std::find(began.begin(), began.end(), pair) == began.end())
                began.push_back(pair);
        }
        std::swap(touching, touchingNow);
    }

    // A contact is found one step after the bodies met, when a falling body has already sunk into the
    // other by up to one step's fall. Before anyone hears of it, the moving body is put back onto the
    // surface it met, so that a body that leaves the simulation at its first contact stays on top.
    void SeparateAtFirstContact(Body& a, Body& b, const btManifoldPoint& point)
    {
        const float depth = -point.getDistance();
        if (depth <= 0.0f)
            return;
        // The normal points from b towards a.
        const btVector3 normal = point.m_normalWorldOnB;
        if (a.IsDynamic() && !b.IsDynamic())
            MoveBy(a, normal * depth);
        else if (b.IsDynamic() && !a.IsDynamic())
            MoveBy(b, -normal * depth);
    }

    void MoveBy(Body& body, const btVector3& offset)
    {
        btTransform transform = body.bullet->getWorldTransform();
        transform.setOrigin(transform.getOrigin() + offset);
        Place(body, transform);
        body.object->SetWorldPosition(body.object->GetWorldPosition() + FromBullet(offset));
        body.syncedPosition = body.object->GetWorldPosition();
    }

    void Tell(SceneObject& object, SceneObject& other)
    {
        // A receiver may remove components (its own physics body) while others wait for their turn.
        receivers.clear();
        for (const auto& component : object.GetComponents())
            receivers.emplace_back(component.get());
        for (const auto& receiver : receivers)
        {
            Component* component = receiver.Get();
            if (!component || !component->enabled)
                continue;
            try
            {
                component->OnContact(other);
            }
            catch (const std::exception& failure)
            {
                log::Error(component->GetClass()->name + " contact: " + failure.what());
            }
        }
    }

    void ReportContacts()
    {
        for (const Pair& pair : began)
        {
            auto* first = static_cast<SceneObject*>(Object::Find(pair.first));
            auto* second = static_cast<SceneObject*>(Object::Find(pair.second));
            if (!first || !second || first->IsDying() || second->IsDying())
                continue;
            Tell(*first, *second);
            // The first object's answer may have ended the second one's part.
            first = static_cast<SceneObject*>(Object::Find(pair.first));
            second = static_cast<SceneObject*>(Object::Find(pair.second));
            if (first && second)
                Tell(*second, *first);
        }
        began.clear();
    }
};

PhysicsWorld::PhysicsWorld() : impl(std::make_unique<Impl>())
{
    currentWorld = this;
}

PhysicsWorld::~PhysicsWorld()
{
    for (auto& body : impl->bodies)
    {
        if (body->rigidBody)
        {
            body->rigidBody->world = nullptr;
            body->rigidBody->body = nullptr;
        }
        if (body->collider)
        {
            body->collider->world = nullptr;
            body->collider->body = nullptr;
        }
        impl->Release(*body);
    }
    if (currentWorld == this)
        currentWorld = nullptr;
}

PhysicsWorld* PhysicsWorld::CurrentOrNull()
{
    return currentWorld;
}

void PhysicsWorld::Step(float frameTime)
{
    impl->accumulated += static_cast<double>(std::max(frameTime, 0.0f));
    // A frame time of exactly one step must give one step despite rounding.
    int steps = static_cast<int>(std::floor(impl->accumulated / FIXED_STEP + 1e-6));
    if (steps > MAX_SUB_STEPS)
    {
        steps = MAX_SUB_STEPS;
        impl->accumulated = 0.0;
    }
    else
    {
        impl->accumulated = std::max(impl->accumulated - steps * static_cast<double>(FIXED_STEP), 0.0);
    }
    for (int i = 0; i < steps; ++i)
    {
        impl->SyncFromScene();
        impl->world.stepSimulation(FIXED_STEP, 0, FIXED_STEP);
        impl->WriteBackToScene();
        impl->CollectContacts();
    }
    impl->ReportContacts();
}

std::optional<RaycastHit> PhysicsWorld::Raycast(const glm::vec3& origin, const glm::vec3& direction,
                                                float maxDistance, uint32_t layerMask)
{
    const float length = glm::length(direction);
    if (!(length > 0.0f) || !(maxDistance > 0.0f))
        return std::nullopt;
    impl->SyncFromScene();
    const float reach = std::isfinite(maxDistance) ? maxDistance : UNLIMITED_RAY;
    const glm::vec3 end = origin + direction / length * reach;
    btCollisionWorld::ClosestRayResultCallback callback(ToBullet(origin), ToBullet(end));
    callback.m_collisionFilterGroup = btBroadphaseProxy::AllFilter;
    callback.m_collisionFilterMask = static_cast<int>(layerMask);
    impl->world.rayTest(ToBullet(origin), ToBullet(end), callback);
    if (!callback.hasHit())
        return std::nullopt;
    const auto* body = static_cast<const Body*>(callback.m_collisionObject->getUserPointer());
    RaycastHit hit;
    hit.object = body->object;
    hit.point = FromBullet(callback.m_hitPointWorld);
    hit.distance = glm::length(hit.point - origin);
    return hit;
}

size_t PhysicsWorld::GetBodyCount() const
{
    size_t count = 0;
    for (const auto& body : impl->bodies)
        count += body->bullet ? 1 : 0;
    return count;
}

void PhysicsWorld::Attach(Component& component)
{
    Body& body = impl->FindOrAdd(component.GetSceneObject());
    if (auto* rigidBody = dynamic_cast<RigidBody*>(&component))
    {
        body.rigidBody = rigidBody;
        rigidBody->world = this;
        rigidBody->body = &body;
    }
    else if (auto* collider = dynamic_cast<BoxCollider*>(&component))
    {
        body.collider = collider;
        collider->world = this;
        collider->body = &body;
    }
    impl->Build(body);
}

void PhysicsWorld::Detach(Component& component)
{
    Body* body = impl->Find(component.GetSceneObject());
    if (!body)
        return;
    if (body->rigidBody == &component)
    {
        body->rigidBody->world = nullptr;
        body->rigidBody->body = nullptr;
        body->rigidBody = nullptr;
    }
    else if (body->collider == &component)
    {
        body->collider->world = nullptr;
        body->collider->body = nullptr;
        body->collider = nullptr;
    }
    else
    {
        return;
    }
    // The Bullet object goes at once: the component it was made from is going away. A collider that
    // stays behind goes on as a static one.
    if (body->object->IsDying())
    {
        impl->Release(*body);
        if (!body->rigidBody && !body->collider)
            std::erase_if(impl->bodies, [body](const auto& owned) { return owned.get() == body; });
        return;
    }
    if (!body->rigidBody && !body->collider)
    {
        impl->Release(*body);
        std::erase_if(impl->bodies, [body](const auto& owned) { return owned.get() == body; });
        return;
    }
    impl->Build(*body);
}

void PhysicsWorld::UpdateKinematic(RigidBody& rigidBody)
{
    Body* body = rigidBody.body;
    if (!body || !body->bullet)
        return;
    impl->RemoveFromWorld(*body);
    impl->ApplyKinematic(*body);
    impl->AddToWorld(*body);
}

glm::vec3 RigidBody::GetVelocity() const
{
    const btRigidBody* rigid = body ? body->AsRigidBody() : nullptr;
    return rigid ? FromBullet(rigid->getLinearVelocity()) : glm::vec3(0.0f);
}

} // namespace velmora::physics
