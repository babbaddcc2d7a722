#pragma once

#include "platform/scene/Component.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora
{

class AudioSource;

// Where sound really comes out (OpenAlDevice). Without one, sources only keep their state.
class AudioDevice
{
public:
    virtual void Play(const AudioSource& source) = 0;
    virtual void Stop(const AudioSource& source) = 0;

protected:
    ~AudioDevice() = default;
};

// A player of one audio clip at a volume and pitch. It remembers its plays, so headless runs and tests
// can see what would have sounded.
class AudioSource : public Component
{
public:
    static const ClassInfo& StaticClass();

    struct PlayRecord
    {
        double time;
        float pitch;
        float volume;
    };

    std::string clip; // resource path of the sound file under assets/
    float volume = 1.0f;
    float pitch = 1.0f;

    void Play();
    void OnDestroy() override;

    uint64_t GetPlayCount() const { return playCount; }
    // The most recent plays, oldest first (at most MAX_RECORDED_PLAYS).
    const std::vector<PlayRecord>& GetPlays() const { return plays; }

    static constexpr size_t MAX_RECORDED_PLAYS = 32;
    // The device that every source plays on from now on; nullptr: none, the sources only keep their state.
    static void SetDevice(AudioDevice* device);
    static AudioDevice* GetDevice();

private:
    uint64_t playCount = 0;
    std::vector<PlayRecord> plays;
};

} // namespace velmora
