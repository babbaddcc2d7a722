#include "Synthesizer.h"
#include "support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>

namespace velmora::sounds
{
namespace
{

std::string ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SoundsTest, TheCommittedSoundsAreWhatTheSynthesiserWritesByteForByte)
{
    test::TempFolder folder;
    for (const std::string& name : SoundNames())
    {
        std::string error;
        ASSERT_TRUE(WriteWave(Synthesize(name), folder.Path(), error)) << error;
        const std::string made = ReadBytes(folder.Path() / (name + ".wav"));
        const std::string committed = ReadBytes(std::filesystem::path(VELMORA_SOUND_DIR) / (name + ".wav"));
        EXPECT_FALSE(committed.empty()) << name << ".wav is not committed; run velmora-sounds";
        EXPECT_TRUE(made == committed) << name << ".wav differs from the synthesiser's; run velmora-sounds";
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
