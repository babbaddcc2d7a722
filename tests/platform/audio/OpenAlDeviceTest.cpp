#include "platform/audio/OpenAlDevice.h"

#include "platform/audio/AudioClip.h"
#include "platform/store/SettingsStore.h"
#include "scenery/AudioManager.h"
#include "services/GameState.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <sndfile.h>

namespace velmora
{
namespace
{

constexpr int MIX_RATE = 48000;
constexpr double TONE = 440.0;

// Writes a sine tone of frequency as <folder>/Sounds/<name>.wav, the way the game's clips are stored.
void WriteTone(const test::TempFolder& folder, const std::string& name, double frequency,
               double seconds = 1.0)
{
    constexpr int RATE = 22050;
    std::filesystem::create_directories(folder.Path() / "Sounds");
    const std::filesystem::path file = AudioClip::FileOf(folder.Path(), "Sounds/" + name);
    SF_INFO info{};
    info.samplerate = RATE;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
    std::vector<int16_t> samples(static_cast<size_t>(seconds * RATE));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(16000.0 * std::sin(2.0 * std::numbers::pi * frequency * i / RATE));
    sf_writef_short(sound, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(sound);
}

// The samples under a Hann window, so that a tone's power stays in the bins next to it.
std::vector<float> Windowed(std::vector<float> samples)
{
    const double last = static_cast<double>(samples.size() - 1);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] *=
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / last));
    return samples;
}

// The power of one frequency in the samples (Goertzel's recurrence).
double PowerAt(const std::vector<float>& samples, double frequency)
{
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / MIX_RATE);
    double previous = 0.0;
    double older = 0.0;
    for (float sample : samples)
    {
        const double current = sample + coefficient * previous - older;
        older = previous;
        previous = current;
    }
    return previous * previous + older * older - coefficient * previous * older;
}

// The strongest frequency between 100 Hz and 3 kHz, to a quarter hertz: a coarse scan, then a fine one.
double DominantFrequency(const std::vector<float>& mix)
{
    const std::vector<float> samples = Windowed(mix);
    auto strongest = [&](double from, double to, double step)
    {
        double best = from;
        double bestPower = -1.0;
        for (double frequency = from; frequency <= to; frequency += step)
            if (const double power = PowerAt(samples, frequency); power > bestPower)
            {
                bestPower = power;
                best = frequency;
            }
        return best;
    };
    const double coarse = strongest(100.0, 3000.0, 4.0);
    return strongest(coarse - 4.0, coarse + 4.0, 0.25);
}

double Rms(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float sample : samples)
        sum += static_cast<double>(sample) * sample;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

float Loudest(const std::vector<float>& samples)
{
    float loudest = 0.0f;
    for (float sample : samples)
        loudest = std::max(loudest, std::abs(sample));
    return loudest;
}

struct LoopbackTest : ::testing::Test
{
    test::TempFolder folder;
    test::TestEngine world;
    OpenAlDevice device{folder.Path()};
    std::unique_ptr<SettingsStore> store = SettingsStore::OpenInMemory();

    void SetUp() override
    {
        SettingsStore::SetCurrent(store.get());
        WriteTone(folder, "Tone", TONE);
        ASSERT_TRUE(device.OpenLoopback(MIX_RATE));
    }
    void TearDown() override { SettingsStore::SetCurrent(nullptr); }

    AudioSource* MakeSource(const std::string& clip, float pitch = 1.0f, float volume = 1.0f)
    {
        auto* source = world.engine->GetScene().CreateObject("source").AddComponent<AudioSource>();
        source->clip = clip;
        source->pitch = pitch;
        source->volume = volume;
        return source;
    }

    // The next seconds of the mix.
    std::vector<float> Render(double seconds)
    {
        std::vector<float> samples(static_cast<size_t>(seconds * MIX_RATE));
        device.Render(samples);
        return samples;
    }
};

TEST_F(LoopbackTest, PitchScalesTheClipsFrequencyAndVolumeItsLevel)
{
    const auto reference = MakeSource("Sounds/Tone");
    reference->Play();
    Render(0.01); // past the start of the mix
    const double referenceLevel = Rms(Render(0.2));
    ASSERT_GT(referenceLevel, 0.05);
    device.Stop(*reference);

    struct Case
    {
        float pitch;
        float volume;
    };
    for (const Case c : {Case{2.0f, 1.0f}, Case{1.5f, 0.5f}, Case{0.5f, 0.25f}})
    {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << ", volume " << c.volume);
        AudioSource* source = MakeSource("Sounds/Tone", c.pitch, c.volume);
        source->Play();
        Render(0.01);
        const std::vector<float> mix = Render(0.2);
        EXPECT_NEAR(DominantFrequency(mix), TONE * c.pitch, TONE * c.pitch * 0.01);
        EXPECT_NEAR(Rms(mix) / referenceLevel, c.volume, 0.05 * c.volume);
        device.Stop(*source);
    }
}

TEST_F(LoopbackTest, SourcesOverlapWhileASourcePlayedAgainRestarts)
{
    AudioSource* low = MakeSource("Sounds/Tone", 1.0f);
    AudioSource* high = MakeSource("Sounds/Tone", 1.5f);
    low->Play();
    Render(0.1);
    high->Play();
    Render(0.01);
    const std::vector<float> both = Windowed(Render(0.2));
    const double background = PowerAt(both, 1000.0);
    EXPECT_GT(PowerAt(both, TONE), 100.0 * background);
    EXPECT_GT(PowerAt(both, TONE * 1.5), 100.0 * background);
    EXPECT_EQ(device.GetVoiceCount(), 2u);

    // The 1 s clip would have ended 0.9 s into the mix had the second play not started it anew.
    Render(0.5);
    low->Play();
    Render(0.6);
    EXPECT_TRUE(device.IsPlaying(*low));
    EXPECT_FALSE(device.IsPlaying(*high));
    EXPECT_EQ(device.GetVoiceCount(), 2u);
}

TEST_F(LoopbackTest, NothingSoundsWhileSoundIsOffAndSwitchingOffLetsPlayingSoundsEnd)
{
    auto* audio = world.Make<AudioManager>("audio");
    audio->mergeBuilding = MakeSource("Sounds/Tone");
    audio->listeningEvents = {world.Event("OnBuildingMerged")};
    audio->Init();

    GameState::SetIsSoundEnabled(0);
    world.Event("OnBuildingMerged")->Raise();
    EXPECT_EQ(Loudest(Render(0.2)), 0.0f);

    GameState::SetIsSoundEnabled(1);
    world.Event("OnBuildingMerged")->Raise();
    Render(0.01);
    EXPECT_GT(Rms(Render(0.1)), 0.05);
    // Switched off, the playing merge sound goes on to its end, and the next merge stays silent.
    GameState::SetIsSoundEnabled(0);
    EXPECT_GT(Rms(Render(0.1)), 0.05);
    world.Event("OnBuildingMerged")->Raise();
    Render(1.0); // past the end of the clip at the lowest merge pitch
    EXPECT_EQ(Loudest(Render(0.2)), 0.0f);
}

TEST_F(LoopbackTest, FireworkBurstsOverlapAndFallSilentWithTheirObjects)
{
    WriteTone(folder, "Firework", TONE, 3.0);
    GameState::SetIsSoundEnabled(1);
    auto* audio = world.Make<AudioManager>("audio");
    audio->firework = MakeSource("Sounds/Firework");
    audio->listeningEvents = {world.Event("OnFireworkCreated")};
    audio->Init();

    world.Event("OnFireworkCreated")->Raise();
    world.engine->RunFor(0.5);
    world.Event("OnFireworkCreated")->Raise();
    SceneObject& manager = audio->GetSceneObject();
    ASSERT_EQ(manager.GetChildCount(), 2u);
    Render(0.1);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(device.IsPlaying(*manager.GetChild(i)->GetComponent<AudioSource>())) << "burst " << i;
    EXPECT_EQ(device.GetVoiceCount(), 2u);
    EXPECT_GT(Rms(Render(0.1)), 0.05);

    // The 3 s clip is cut when each temporary object goes, 2 s after its burst.
    world.engine->RunFor(2.1);
    EXPECT_EQ(manager.GetChildCount(), 0u);
    EXPECT_EQ(device.GetVoiceCount(), 0u);
    EXPECT_EQ(Loudest(Render(0.1)), 0.0f);
}

TEST_F(LoopbackTest, TheSoundFolderIsDecodedWhenTheDeviceOpensAndOtherClipsOnFirstPlay)
{
    // SetUp wrote Sounds/Tone before opening the device.
    EXPECT_TRUE(device.IsLoaded("Sounds/Tone"));
    WriteTone(folder, "Late", 2.0 * TONE); // written after the opening
    EXPECT_FALSE(device.IsLoaded("Sounds/Late"));
    MakeSource("Sounds/Late")->Play();
    EXPECT_TRUE(device.IsLoaded("Sounds/Late"));
    EXPECT_NEAR(DominantFrequency(Render(0.2)), 2.0 * TONE, TONE * 0.01);
}

TEST_F(LoopbackTest, AClipIsDecodedOnceAndShared)
{
    AudioSource* first = MakeSource("Sounds/Tone");
    first->Play();
    Render(0.05);
    device.Stop(*first);
    WriteTone(folder, "Tone", 2.0 * TONE); // a changed file is not read again
    MakeSource("Sounds/Tone")->Play();
    Render(0.01);
    EXPECT_NEAR(DominantFrequency(Render(0.2)), TONE, TONE * 0.01);
}

TEST_F(LoopbackTest, AnUnreadableClipLogsOneErrorAndStaysSilent)
{
    folder.Write("Sounds/Broken.wav", "RIFF\x10\0\0\0WAVEjunk that is no sound");
    folder.Write("Sounds/Empty.wav", "");
    WriteTone(folder, "Silent", TONE, 0.0);
    struct Case
    {
        const char* clip;
        const char* file;
    };
    for (const Case c : {Case{"Sounds/Missing", "Missing.wav"}, Case{"Sounds/Broken", "Broken.wav"},
                         Case{"Sounds/Empty", "Empty.wav"}, Case{"Sounds/Silent", "Silent.wav"}})
    {
        SCOPED_TRACE(c.clip);
        test::LogCapture log;
        AudioSource* source = MakeSource(c.clip);
        source->Play();
        source->Play();
        EXPECT_EQ(Loudest(Render(0.1)), 0.0f);
        EXPECT_EQ(source->GetPlayCount(), 2u); // the source keeps its state all the same
        const auto entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u) << log.All();
        EXPECT_EQ(entries[0].first, log::Severity::Error);
        EXPECT_NE(entries[0].second.find(c.file), std::string::npos) << entries[0].second;
        EXPECT_NE(entries[0].second.find(c.clip), std::string::npos) << entries[0].second;
    }
    // The device goes on playing the clips it can read.
    MakeSource("Sounds/Tone")->Play();
    EXPECT_GT(Loudest(Render(0.1)), 0.1f);
}

TEST_F(LoopbackTest, ClosingStopsEverySoundAndLeavesTheSourcesTheirState)
{
    AudioSource* source = MakeSource("Sounds/Tone");
    source->Play();
    device.Close();
    EXPECT_EQ(AudioSource::GetDevice(), nullptr);
    EXPECT_EQ(device.GetVoiceCount(), 0u);
    source->Play();
    EXPECT_EQ(source->GetPlayCount(), 2u);
    EXPECT_FALSE(device.IsPlaying(*source));
}

TEST(OpenAlDeviceTest, TheNullDriverPlaysOnItsOwnMixingThreadWithoutASoundCard)
{
    // OpenAL Soft reads its drivers once, at its first call in the process, so this holds when the test
    // runs alone, as ctest runs it. Run after other tests, the system's device may be missing.
    setenv("ALSOFT_DRIVERS", "null", 0);
    test::TestEngine world;
    OpenAlDevice device(VELMORA_ASSET_DIR);
    if (!device.Open())
        GTEST_SKIP() << "OpenAL was set up earlier in this process without its null driver";
    EXPECT_EQ(AudioSource::GetDevice(), &device);
    auto* source = world.Make<AudioSource>("source");
    source->clip = "Sounds/Firework";
    source->volume = 0.0f; // a real device, if that is what opened, stays quiet
    source->Play();
    EXPECT_TRUE(device.IsPlaying(*source));
    device.Close(); // while the clip is playing
    EXPECT_FALSE(device.IsPlaying(*source));
}

TEST(OpenAlDeviceTest, WithoutADeviceOneWarningAndASilentGame)
{
    test::TestEngine world;
    test::LogCapture log;
    OpenAlDevice device(VELMORA_ASSET_DIR);
    EXPECT_FALSE(device.Open("Velmora test: no such device"));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(AudioSource::GetDevice(), nullptr);
    auto* source = world.Make<AudioSource>("source");
    source->clip = "Sounds/ButtonClick";
    source->Play();
    EXPECT_EQ(source->GetPlayCount(), 1u);
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u) << log.All();
    EXPECT_EQ(entries[0].first, log::Severity::Warning);
    EXPECT_NE(entries[0].second.find("silent"), std::string::npos) << entries[0].second;
}

} // namespace
} // namespace velmora
