// What the player hears of the real game: the rumble of the rising scenery, the click of switching sound
// on, and, mixed by OpenAL's loopback device, fireworks whose crackle starts as their burst shows and
// bursts that start without a click.

#include "platform/audio/AudioSource.h"
#include "platform/audio/OpenAlDevice.h"
#include "rules/BoardRules.h"
#include "rules/SavedGame.h"
#include "scenery/Firework.h"
#include "services/GameState.h"
#include "support/GameHarness.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <vector>

namespace velmora
{
namespace
{

AudioSource& Source(test::GameHarness& game, const char* name)
{
    SceneObject* object = game.GetEngine().GetScene().Find(name);
    EXPECT_NE(object, nullptr) << name;
    return *object->GetComponent<AudioSource>();
}

TEST(GameSoundTest, SwitchingSoundOnClicksAndTheSceneryRumblesAsItRises)
{
    test::GameHarness game;
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    game.Run(1.0); // the menu has faded in
    AudioSource& click = Source(game, "MouseClick");

    GameState::SetIsSoundEnabled(0);
    const uint64_t clicks = click.GetPlayCount();
    game.Click("Sound");
    EXPECT_TRUE(GameState::IsSoundEnabled());
    EXPECT_EQ(click.GetPlayCount(), clicks + 1) << "switching sound on is heard";
    game.Click("Sound");
    EXPECT_FALSE(GameState::IsSoundEnabled());
    EXPECT_EQ(click.GetPlayCount(), clicks + 1) << "switched off, the game is silent at once";

    GameState::SetIsSoundEnabled(1);
    GameState::SetHasSeenTutorialHint();
    AudioSource& rumble = Source(game, "CreateEnvironment");
    EXPECT_EQ(rumble.GetPlayCount(), 0u);
    game.StartNewGame();
    EXPECT_EQ(rumble.GetPlayCount(), 1u);
}

Firework* FindFirework(SceneObject& object)
{
    if (auto* firework = object.GetComponent<Firework>())
        return firework;
    for (const auto& child : object.GetChildren())
        if (Firework* found = FindFirework(*child))
            return found;
    return nullptr;
}

double Rms(const std::vector<float>& mix, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to && i < mix.size(); ++i)
        sum += static_cast<double>(mix[i]) * mix[i];
    return std::sqrt(sum / static_cast<double>(std::max<size_t>(to - from, 1)));
}

// For a look at the mix: VELMORA_SOUND_CAPTURE=file.wav writes it as 16-bit mono.
void WriteCapture(const std::vector<float>& mix, int rate)
{
    const char* file = std::getenv("VELMORA_SOUND_CAPTURE");
    if (!file)
        return;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    if (SNDFILE* sound = sf_open(file, SFM_WRITE, &info))
    {
        sf_writef_float(sound, mix.data(), static_cast<sf_count_t>(mix.size()));
        sf_close(sound);
    }
}

TEST(GameSoundTest, TheCrackleLandsOnTheBurstAndStartsWithoutAClick)
{
    constexpr int RATE = 48000;
    constexpr int FRAME_SAMPLES = RATE / 60;
    test::GameHarness game;
    OpenAlDevice device{VELMORA_ASSET_DIR};
    ASSERT_TRUE(device.OpenLoopback(RATE));
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    // One free tile, whose tent merges with nothing: the tap ends the game.
    SavedGame saved;
    for (int tile = 0; tile < rules::TILE_COUNT; ++tile)
        saved.tiles[static_cast<size_t>(tile)] = (rules::TileX(tile) + rules::TileY(tile)) % 2 == 0 ? 5 : 6;
    saved.tiles[static_cast<size_t>(rules::TileIndex(4, 4))] = rules::EMPTY;
    saved.queue = {0, 0, 0};
    GameState::SaveGame(saved);
    GameState::SetHasSeenTutorialHint();
    game.Raise("OnContinueGame");
    ASSERT_TRUE(game.RunUntil([&] { return game.View().IsIdle() && game.Mode() == GameAction::HighscoreGame; }));
    std::vector<float> start(RATE);
    device.Render(start); // what the start played is over

    game.TapTile(4, 4);
    std::vector<float> mix;
    std::vector<size_t> bursts; // sample index of each burst's frame
    std::vector<uint32_t> plays;
    for (int frame = 0; frame < 14 * 60; ++frame)
    {
        game.Frame();
        if (Firework* firework = FindFirework(*game.GetEngine().GetScene().Find("Game")))
        {
            plays.resize(firework->particleSystems.size(), 0);
            for (size_t i = 0; i < plays.size(); ++i)
                if (firework->particleSystems[i]->GetPlayCount() != plays[i])
                {
                    plays[i] = firework->particleSystems[i]->GetPlayCount();
                    bursts.push_back(mix.size());
                }
        }
        mix.resize(mix.size() + FRAME_SAMPLES);
        device.Render(std::span<float>(mix).last(FRAME_SAMPLES));
    }
    WriteCapture(mix, RATE);
    ASSERT_GE(bursts.size(), 3u) << "too few bursts to hear";

    // Each burst is heard in the frames it shows: the mix grows loud at once, not a second later.
    const size_t window = RATE / 20;
    int checked = 0;
    for (size_t k = 0; k < bursts.size(); ++k)
    {
        const size_t at = bursts[k];
        if (k > 0 && at - bursts[k - 1] < RATE / 3)
            continue; // the one before still sounds
        const double before = Rms(mix, at - window, at);
        const double after = Rms(mix, at, at + window);
        EXPECT_GT(after, 3.0 * before + 0.003) << "burst at " << static_cast<double>(at) / RATE << " s";
        if (std::getenv("VELMORA_SOUND_CAPTURE"))
            std::printf("burst at %.3f s of the capture: level %.4f before, %.4f after\n", static_cast<double>(at) / RATE,
                        before, after);
        ++checked;
    }
    EXPECT_GE(checked, 2);

    // A burst out of silence starts softly: no jump at its first samples (a clip without its fade-in
    // starts at a tenth of full scale).
    int onsets = 0;
    for (size_t at : bursts)
    {
        bool silent = true;
        for (size_t i = at - RATE / 100; i < at; ++i)
            silent &= std::abs(mix[i]) < 1e-4f;
        if (!silent)
            continue;
        size_t first = at;
        while (first < at + RATE / 50 && std::abs(mix[first]) < 1e-4f)
            ++first;
        float loudest = 0.0f;
        for (size_t j = first; j < first + RATE / 4000; ++j)
            loudest = std::max(loudest, std::abs(mix[j]));
        EXPECT_LT(loudest, 0.02f) << "a click at " << static_cast<double>(first) / RATE << " s";
        ++onsets;
    }
    EXPECT_GE(onsets, 1);
}

} // namespace
} // namespace velmora
