#include "Synthesizer.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <sndfile.h>

namespace velmora::sounds
{
namespace
{

// Compilers may round the recipes' floating point differently in the last bit; a sample may differ
// from the committed one by this many steps of 16 bits, which no ear can tell.
constexpr int SAMPLE_TOLERANCE = 2;

std::string ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<int16_t> ReadSamples(const std::filesystem::path& file)
{
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (!sound)
        return {};
    std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(sound, samples.data(), info.frames);
    sf_close(sound);
    return samples;
}

TEST(SoundsTest, TheCommittedSoundsAreWhatTheSynthesiserWrites)
{
    test::TempFolder folder;
    for (const std::string& name : SoundNames())
    {
        SCOPED_TRACE(name);
        std::string error;
        ASSERT_TRUE(WriteWave(Synthesize(name), folder.Path(), error)) << error;
        const std::filesystem::path madeFile = folder.Path() / (name + ".wav");
        const std::filesystem::path committedFile = std::filesystem::path(VELMORA_SOUND_DIR) / (name + ".wav");
        const std::string made = ReadBytes(madeFile);
        const std::string committed = ReadBytes(committedFile);
        ASSERT_FALSE(committed.empty()) << name << ".wav is not committed; run velmora-sounds";
        // The same header and length, byte for byte: everything before the 16-bit samples at the end.
        const std::vector<int16_t> madeSamples = ReadSamples(madeFile);
        const std::vector<int16_t> committedSamples = ReadSamples(committedFile);
        ASSERT_EQ(made.size(), committed.size()) << name << ".wav differs from the synthesiser's; run velmora-sounds";
        ASSERT_EQ(madeSamples.size(), committedSamples.size());
        const size_t header = made.size() - 2 * madeSamples.size();
        EXPECT_EQ(made.substr(0, header), committed.substr(0, header));
        int worst = 0;
        for (size_t i = 0; i < madeSamples.size(); ++i)
            worst = std::max(worst, std::abs(madeSamples[i] - committedSamples[i]));
        EXPECT_LE(worst, SAMPLE_TOLERANCE) << name << ".wav differs from the synthesiser's; run velmora-sounds";
    }
}

TEST(SoundsTest, EveryCommittedClipFadesInAndOutWithoutAClick)
{
    for (const std::string& name : SoundNames())
    {
        SCOPED_TRACE(name);
        const std::vector<int16_t> samples = ReadSamples(std::filesystem::path(VELMORA_SOUND_DIR) / (name + ".wav"));
        ASSERT_GT(samples.size(), 1000u);
        int peak = 0;
        for (int16_t sample : samples)
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        // From silence and back to it: the outermost samples are (nearly) zero, and the first and last
        // half millisecond stay far below the clip's peak.
        EXPECT_LE(std::abs(samples.front()), 1);
        EXPECT_LE(std::abs(samples.back()), 1);
        const size_t edge = SAMPLE_RATE / 2000;
        for (size_t i = 0; i < edge; ++i)
        {
            EXPECT_LT(std::abs(samples[i]), peak / 4) << "sample " << i;
            EXPECT_LT(std::abs(samples[samples.size() - 1 - i]), peak / 4) << "sample " << i << " from the end";
        }
    }
}

TEST(SoundsTest, EverySoundFileHasARecipe)
{
    const std::set<std::string> names(SoundNames().begin(), SoundNames().end());
    for (const auto& entry : std::filesystem::directory_iterator(VELMORA_SOUND_DIR))
        EXPECT_TRUE(names.contains(entry.path().stem().string()))
            << entry.path() << " is not made by the synthesiser";
}

} // namespace
} // namespace velmora::sounds
