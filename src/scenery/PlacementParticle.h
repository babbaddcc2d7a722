#pragma once

#include "core/Entity.h"

namespace velmora
{

class ParticleSystem;

// The small burst where a building lands: plays once and removes itself.
class PlacementParticle : public Entity
{
public:
    // Seconds the effect lives.
    static constexpr float LIFETIME = 1.5f;

    static const ClassInfo& StaticClass();

    // Plays the effect and schedules its destruction.
    void Init() override;

    ParticleSystem* particles = nullptr;
};

} // namespace velmora
