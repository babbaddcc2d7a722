#pragma once

#include "platform/scene/Component.h"

#include <cstdint>
#include <glm/vec4.hpp>
#include <vector>

namespace velmora
{

// A particle emitter configured in scene data. It holds its state (when it was told to play, whether
// it still emits); drawing the particles belongs to the renderer, which derives every particle from
// the time since the last play and the settings below, so drawing changes nothing.
class ParticleSystem : public Component
{
public:
    static const ClassInfo& StaticClass();

    // Seconds one play emits for, unless looping.
    float duration = 1.0f;
    bool looping = false;

    // How the particles look. A play emits count particles at once; a looping system keeps count
    // particles alive, each reborn when its lifetime ends.
    enum class Shape
    {
        Sphere, // out in all directions (bursts)
        Ring,   // out along the ground plane, rising a little (dust)
        Column, // slowly up from a small disc (sparkles)
    };
    int count = 24;
    float speed = 1.5f;     // world units per second at emission
    float lifetime = 0.8f;  // seconds a particle lives
    float size = 0.08f;     // world units across
    float gravity = -2.0f;  // world units per second squared along y
    Shape shape = Shape::Sphere;
    // Particle colours, taken in turn; empty means white.
    std::vector<glm::vec4> colors;

    // Starts emitting from the beginning.
    void Play();
    // Stops emitting.
    void Stop();
    // Emitting: played, not stopped, and within its duration unless looping.
    bool IsPlaying() const;

    // How often Play was called.
    uint32_t GetPlayCount() const { return playCount; }
    // Game time of the last Play, or a negative number before the first.
    double GetLastPlayTime() const { return lastPlayTime; }
    // Whether Stop was called after the last Play.
    bool IsStopped() const { return stopped; }

private:
    uint32_t playCount = 0;
    double lastPlayTime = -1.0;
    bool stopped = true;
};

} // namespace velmora
