/*
 * Launches a firework from each child object again and again, at random intervals of 1 to 5
 * seconds. Init fills four lists that share the child's index, Update counts the timers, and a due
 * timer starts a process that sends up the rocket, waits, then plays the burst and raises the
 * sound event.
 */
#include "scenery/Firework.h"

#include "platform/frame/Random.h"
#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"

#include <algorithm>

namespace velmora
{

void Firework::Init()
{
    Entity::Init();
    particleSystems.clear();
    rockets.clear();
    currentTimeouts.clear();
    timeouts.clear();
    for (const auto& child : GetSceneObject().GetChildren())
    {
        particleSystems.push_back(child->GetComponent<ParticleSystem>());
        SceneObject* rocket = child->FindByPath("Rocket");
        if (rocket)
            rocket->SetActive(false);
        // Null entries are kept for a missing rocket or particle system, so the four lists stay
        // aligned.
        rockets.emplace_back(rocket);
        currentTimeouts.push_back(0.0f);
        timeouts.push_back(Random::Range(1.0f, 5.0f));
    }
}

void Firework::Update()
{
    if (!IsInitialized())
        return;
    // Children added after Init have no timer and are left out.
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
    // Reset before the wait; otherwise Update would find the timer still due and launch again
    // during the rocket's flight.
    currentTimeouts[index] = 0.0f;
    timeouts[index] = Random::Range(1.0f, 5.0f);
    // The rise runs alongside this process and lasts about LAUNCH_SECONDS too, so the burst comes
    // as the rocket reaches the top.
    if (rockets[index])
        StartProcess(Rise(rockets[index]));
    co_await WaitSeconds(LAUNCH_SECONDS);
    if (particleSystems[index])
        particleSystems[index]->Play();
    Raise("OnFireworkCreated");
}

velmora::Process Firework::Rise(ObjectRef<SceneObject> rocket)
{
    rocket->SetActive(true);
    if (auto* trail = rocket->GetComponent<ParticleSystem>())
        trail->Play();
    for (const auto& part : rocket->GetChildren())
        if (auto* sparks = part->GetComponent<ParticleSystem>())
            sparks->Play();
    // Fast at first, slowing towards the top, as a rocket does.
    float t = 0.0f;
    // The rocket is tested again after each wait, since it may be destroyed between frames.
    while (t < 1.0f && rocket)
    {
        const float c = std::clamp(t, 0.0f, 1.0f);
        // Halfway through, c is 0.5 and the rocket is a quarter of ROCKET_RISE below its end point
        // at local zero.
        rocket->localPosition = glm::vec3(0.0f, -ROCKET_RISE * (1.0f - c) * (1.0f - c), 0.0f);
        t += Time::DeltaTime() / LAUNCH_SECONDS;
        co_await NextFrame();
    }
    if (rocket)
        rocket->SetActive(false);
}

const ClassInfo& Firework::StaticClass()
{
    static const ClassInfo info = ClassBuilder<Firework, Entity>("Firework").Build();
    return info;
}

} // namespace velmora
