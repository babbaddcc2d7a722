/*
 * Records each play of a source and passes it on to the one device that all sources share, if one
 * is set. The record is made first, so it also holds plays that made no sound.
 */
#include "platform/audio/AudioSource.h"

#include "platform/frame/Time.h"
#include "platform/scene/Fields.h"

namespace velmora
{

namespace
{
AudioDevice* currentDevice = nullptr;
}

void AudioSource::SetDevice(AudioDevice* device)
{
    currentDevice = device;
}

AudioDevice* AudioSource::GetDevice()
{
    return currentDevice;
}

void AudioSource::Play()
{
    ++playCount;
    // The oldest record makes room for the new one: after 40 plays the list holds the last 32,
    // while playCount says 40.
    if (plays.size() == MAX_RECORDED_PLAYS)
        plays.erase(plays.begin());
    plays.push_back({Time::GameTime(), pitch, volume});
    if (currentDevice)
        currentDevice->Play(*this);
}

void AudioSource::OnDestroy()
{
    // A destroyed source stops sounding, also in the middle of a long clip.
    if (currentDevice)
        currentDevice->Stop(*this);
}

const ClassInfo& AudioSource::StaticClass()
{
    static const ClassInfo info = ClassBuilder<AudioSource, Component>("AudioSource")
                                      .Field("clip", &AudioSource::clip)
                                      .Field("volume", &AudioSource::volume)
                                      .Field("pitch", &AudioSource::pitch)
                                      .Build();
    return info;
}

} // namespace velmora
