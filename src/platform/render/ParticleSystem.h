#pragma once

#include "platform/scene/Component.h"

#include <cstdint>

namespace velmora
{

// A particle emitter configured in scene data. It holds its state (when it was told to play, whether
// it still emits); drawing the particles belongs to the renderer.
class ParticleSystem : public Component
{
public:
    static const ClassInfo& StaticClass();

    // Seconds one play emits for, unless looping.
    float duration = 1.0f;
    bool looping = false;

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

private:
    uint32_t playCount = 0;
    double lastPlayTime = -1.0;
    bool stopped = true;
};

} // namespace velmora
