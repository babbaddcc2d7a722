/*
 * Ties a collider's life to the physics world: it attaches on Awake if a world is current and
 * detaches on destruction.
 */
#include "platform/physics/BoxCollider.h"

#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/Fields.h"

namespace velmora::physics
{

void BoxCollider::Awake()
{
    if (PhysicsWorld* current = PhysicsWorld::CurrentOrNull())
        current->Attach(*this);
}

void BoxCollider::OnDestroy()
{
    // Uses the world stored in the collider, not the current one, which may differ by now.
    if (world)
        world->Detach(*this);
}

const ClassInfo& BoxCollider::StaticClass()
{
    // Built once, on the first call.
    static const ClassInfo info = ClassBuilder<BoxCollider, Component>("BoxCollider")
                                      .Field("center", &BoxCollider::center)
                                      .Field("size", &BoxCollider::size)
                                      .Build();
    return info;
}

} // namespace velmora::physics
