/*
 * Links the component to the physics world. Awake attaches it to the current world, if there is
 * one, and the world then sets the back pointer that SetKinematic and OnDestroy go through, so
 * both skip the world when the component never joined it.
 */
#include "platform/physics/RigidBody.h"

#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/Fields.h"

namespace velmora::physics
{

void RigidBody::SetKinematic(bool kinematic)
{
    if (kinematic == isKinematic)
        return;
    // The flag must change before the call, since UpdateKinematic reads it back to choose the
    // body's mass and collision flags.
    isKinematic = kinematic;
    if (world)
        world->UpdateKinematic(*this);
}

void RigidBody::Awake()
{
    if (PhysicsWorld* current = PhysicsWorld::CurrentOrNull())
        current->Attach(*this);
}

void RigidBody::OnDestroy()
{
    if (world)
        world->Detach(*this);
}

const ClassInfo& RigidBody::StaticClass()
{
    static const ClassInfo info = ClassBuilder<RigidBody, Component>("RigidBody")
                                      .Field("mass", &RigidBody::mass)
                                      .Field("isKinematic", &RigidBody::isKinematic)
                                      .Field("freezeRotation", &RigidBody::freezeRotation)
                                      .Build();
    return info;
}

} // namespace velmora::physics
