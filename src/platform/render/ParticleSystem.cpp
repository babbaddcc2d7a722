#include "platform/render/ParticleSystem.h"

#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"

namespace velmora
{

void ParticleSystem::Play()
{
    ++playCount;
    lastPlayTime = Time::GameTime();
    stopped = false;
}

void ParticleSystem::Stop()
{
    stopped = true;
}

bool ParticleSystem::IsPlaying() const
{
    if (stopped)
        return false;
    return looping || Time::GameTime() - lastPlayTime < static_cast<double>(duration);
}

const ClassInfo& ParticleSystem::StaticClass()
{
    static const ClassInfo info = ClassBuilder<ParticleSystem, Component>("ParticleSystem")
                                      .Field("duration", &ParticleSystem::duration)
                                      .Field("looping", &ParticleSystem::looping)
                                      .Build();
    return info;
}

static const ClassRegistration<ParticleSystem> registration;

} // namespace velmora
