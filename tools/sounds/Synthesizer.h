#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::sounds
{

// Every sample is mono, 16 bits, at this rate: enough for the sparkle and crackle, small on disk.
constexpr int SAMPLE_RATE = 22050;
// Every clip fades in and out over these, so it neither starts nor ends with a click.
constexpr double FADE_IN_SECONDS = 0.003;
constexpr double FADE_OUT_SECONDS = 0.005;

// One synthesised sound, named as its file under assets/Sounds/ (without ".wav").
struct SoundClip
{
    std::string name;
    std::vector<int16_t> samples;
};

// The names of the sounds, in the order Synthesize makes them.
const std::vector<std::string>& SoundNames();
// Makes one sound from its recipe. The same name gives the same samples on every run.
SoundClip Synthesize(const std::string& name);
// Writes the sound as <folder>/<name>.wav (16-bit PCM) through libsndfile; false with error set on failure.
bool WriteWave(const SoundClip& clip, const std::filesystem::path& folder, std::string& error);

} // namespace velmora::sounds
