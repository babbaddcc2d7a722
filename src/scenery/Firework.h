#pragma once

#include "core/Entity.h"
#include "platform/process/Process.h"
#include "platform/render/ParticleSystem.h"

#include <vector>

namespace velmora
{

// The firework behind the game-over screen: each child emitter bursts at its own random intervals, and
// every burst is followed a second later by "OnFireworkCreated".
class Firework : public Entity
{
public:
    static const ClassInfo& StaticClass();

    void Init() override;
    void Update() override;
    // Fires emitter i.
    velmora::Process Process(int i);

    std::vector<ParticleSystem*> particleSystems;
    std::vector<float> currentTimeouts;
    std::vector<float> timeouts;
};

} // namespace velmora
