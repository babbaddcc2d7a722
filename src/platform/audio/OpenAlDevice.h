#pragma once

#include "platform/audio/AudioSource.h"

#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace velmora
{

// The sound output on OpenAL Soft. While open it is the device of every AudioSource: a source that plays
// gets one OpenAL source of its own, so separate sources (the temporary firework sources) overlap while
// a source played again restarts its clip. A destroyed source stops sounding. Each clip is decoded once
// and shared by its resource path, the clips of the sound folder all when the device opens, so that no
// first play decodes on the main thread in a game; a clip that cannot be read logs one error and stays
// silent.
// Everything happens on the main thread (OpenAL Soft mixes on a thread of its own).
class OpenAlDevice final : public AudioDevice
{
public:
    // Clips are read from assetRoot (see AudioClip::FileOf).
    explicit OpenAlDevice(std::filesystem::path assetRoot);
    ~OpenAlDevice();
    OpenAlDevice(const OpenAlDevice&) = delete;
    OpenAlDevice& operator=(const OpenAlDevice&) = delete;

    // Opens the system's output (empty name: the default one) and becomes the sources' device. Without
    // one (a server, CI, a machine with no sound card) it logs one warning and returns false, and the game
    // stays silent.
    bool Open(const std::string& deviceName = {});
    // Opens a loopback device that mixes mono float samples at sampleRate only when Render asks, with no
    // sound card at all; otherwise like Open.
    bool OpenLoopback(int sampleRate);
    // Stops every sound and lets go of the device; the sources only keep their state again.
    void Close();
    bool IsOpen() const { return state != nullptr; }

    // Mixes the next out.size() samples of a loopback device into out (zeros when not a loopback device).
    void Render(std::span<float> out);

    // Whether the source's clip is sounding now.
    bool IsPlaying(const AudioSource& source) const;
    // How many OpenAL sources the device holds (one per source that has played and still exists).
    size_t GetVoiceCount() const;
    // Whether the clip has been decoded (or found unreadable) already, so playing it decodes nothing.
    bool IsLoaded(const std::string& clipPath) const;

    void Play(const AudioSource& source) override;
    void Stop(const AudioSource& source) override;

private:
    struct State;

    bool Start(std::unique_ptr<State> opened);
    // Decodes every clip under <assetRoot>/Sounds once, when the device opens.
    void Preload();
    // Decodes the clip into a new OpenAL buffer; 0, with the error logged, when it cannot.
    unsigned int LoadBuffer(const std::string& clipPath);

    std::filesystem::path assetRoot;
    std::unique_ptr<State> state;
};

} // namespace velmora
