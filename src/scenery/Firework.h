#pragma once

#include "core/Entity.h"
#include "platform/process/Process.h"
#include "platform/render/ParticleSystem.h"

#include <vector>

namespace velmora
{

// The firework behind the game-over screen: each child emitter launches at its own random intervals; its
// rocket (an optional child "Rocket" with a trail) rises for a second, and then the emitter bursts
// together with "OnFireworkCreated", on which the crackle sounds, so that the crackle lands on the burst.
class Firework : public Entity
{
public:
    static const ClassInfo& StaticClass();
    // Seconds from a launch to its burst and its sound.
    static constexpr float LAUNCH_SECONDS = 1.0f;
    // How far below its burst a rocket starts.
    static constexpr float ROCKET_RISE = 4.0f;

    void Init() override;
    void Update() override;
    // Launches emitter i: its rocket rises, then it bursts.
    velmora::Process Process(int i);

    // The bursts, one per child; the rockets' objects (or none) beside them.
    std::vector<ParticleSystem*> particleSystems;
    std::vector<ObjectRef<SceneObject>> rockets;
    std::vector<float> currentTimeouts;
    std::vector<float> timeouts;

private:
    velmora::Process Rise(ObjectRef<SceneObject> rocket);
};

} // namespace velmora
