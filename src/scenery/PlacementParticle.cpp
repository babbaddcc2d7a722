/*
 * Plays the particle system on its own object as soon as it is initialised and schedules that
 * object's removal, so whoever spawns it has nothing to clean up.
 */
#include "scenery/PlacementParticle.h"

#include "platform/render/ParticleSystem.h"
#include "platform/scene/Fields.h"

namespace velmora
{

void PlacementParticle::Init()
{
    Entity::Init();
    particles = GetSceneObject().GetComponent<ParticleSystem>();
    if (!particles)
        throw FatalError("the placement particle '" + GetSceneObject().name + "' has no ParticleSystem");
    particles->Play();
    // The delay is fixed at LIFETIME, whatever length the particle system itself has.
    Scene::Current().Destroy(GetSceneObject(), LIFETIME);
}

const ClassInfo& PlacementParticle::StaticClass()
{
    static const ClassInfo info = ClassBuilder<PlacementParticle, Entity>("PlacementParticle").Build();
    return info;
}

} // namespace velmora
