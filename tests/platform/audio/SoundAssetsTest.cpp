#include "platform/audio/AudioClip.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

namespace velmora
{
namespace
{

// The clips of every audio source in a template, found anywhere in its tree.
void CollectClips(const nlohmann::json& node, const std::string& file,
                  std::map<std::string, std::string>& clips)
{
    if (node.is_object() && node.value("type", "") == "AudioSource" && node.contains("clip"))
        clips.emplace(node["clip"].get<std::string>(), file);
    if (node.is_structured())
        for (const auto& child : node)
            CollectClips(child, file, clips);
}

TEST(SoundAssetsTest, EveryClipOfTheTemplatesIsThereShortAndSoft)
{
    std::map<std::string, std::string> clips; // clip to the template naming it
    for (const auto& entry : std::filesystem::directory_iterator(VELMORA_ASSET_DIR))
        if (entry.path().extension() == ".json")
        {
            std::ifstream in(entry.path());
            CollectClips(nlohmann::json::parse(in), entry.path().filename().string(), clips);
        }
    ASSERT_GE(clips.size(), 9u); // the audio manager's seven and the in-game display's two joker sounds

    for (const auto& [clip, file] : clips)
    {
        SCOPED_TRACE(clip + " of " + file);
        std::string error;
        auto decoded = AudioClip::Decode(AudioClip::FileOf(VELMORA_ASSET_DIR, clip), error);
        ASSERT_TRUE(decoded) << error;
        // The firework's temporary source lives 2 s; every other sound is under a second.
        EXPECT_LT(decoded->GetDuration(), clip == "Sounds/Firework" ? 2.0 : 1.0);
        int loudest = 0;
        for (int16_t sample : decoded->samples)
            loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
        EXPECT_LE(loudest, 32768 / 2); // at most half of full scale
    }
}

} // namespace
} // namespace velmora
