#include "scenery/Firework.h"

#include "platform/frame/Random.h"
#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"

namespace velmora
{

void Firework::Init()
{
    Entity::Init();
    particleSystems.clear();
    currentTimeouts.clear();
    timeouts.clear();
    for (const auto& child : GetSceneObject().GetChildren())
    {
        particleSystems.push_back(child->GetComponent<ParticleSystem>());
        currentTimeouts.push_back(0.0f);
        timeouts.push_back(Random::Range(1.0f, 5.0f));
    }
}

void Firework::Update()
{
    if (!IsInitialized())
        return;
    const size_t count = std::min(GetSceneObject().GetChildCount(), timeouts.size());
    for (size_t i = 0; i < count; ++i)
    {
        if (currentTimeouts[i] >= timeouts[i])
            StartProcess(Process(static_cast<int>(i)));
        else
            currentTimeouts[i] += Time::DeltaTime();
    }
}

velmora::Process Firework::Process(int i)
{
    const auto index = static_cast<size_t>(i);
    currentTimeouts[index] = 0.0f;
    timeouts[index] = Random::Range(1.0f, 5.0f);
    if (particleSystems[index])
        particleSystems[index]->Play();
    co_await WaitSeconds(1.0f);
    Raise("OnFireworkCreated");
}

const ClassInfo& Firework::StaticClass()
{
    static const ClassInfo info = ClassBuilder<Firework, Entity>("Firework").Build();
    return info;
}

} // namespace velmora
