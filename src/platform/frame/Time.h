#pragma once

#include <cstdint>

namespace velmora
{

// Frame time and game time, sampled once per frame by the engine before anything runs.
class Time
{
public:
    // Duration of the current frame in seconds.
    static float DeltaTime() { return deltaTime; }
    // Seconds of game time since the engine started, including the current frame.
    static double GameTime() { return gameTime; }
    // Number of the current frame, counting from 1.
    static uint64_t FrameCount() { return frameCount; }

    static void Set(float frameTime, double time, uint64_t frame)
    {
        deltaTime = frameTime;
        gameTime = time;
        frameCount = frame;
    }

private:
    static inline float deltaTime = 0.0f;
    static inline double gameTime = 0.0;
    static inline uint64_t frameCount = 0;
};

} // namespace velmora
