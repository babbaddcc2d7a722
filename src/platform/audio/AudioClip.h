#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora
{

// A sound file decoded into memory: 16-bit samples with the channels interleaved (mono or stereo).
struct AudioClip
{
    int sampleRate = 0;
    int channels = 0;
    std::vector<int16_t> samples;

    size_t GetFrameCount() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
    double GetDuration() const
    {
        return sampleRate > 0 ? static_cast<double>(GetFrameCount()) / sampleRate : 0.0;
    }

    // The file of the clip at a resource path: "Sounds/Firework" is <assetRoot>/Sounds/Firework.wav.
    static std::filesystem::path FileOf(const std::filesystem::path& assetRoot, const std::string& path);
    // Decodes a sound file with libsndfile. On failure: nullptr, and error says which file and why.
    static std::shared_ptr<const AudioClip> Decode(const std::filesystem::path& file, std::string& error);
};

} // namespace velmora
