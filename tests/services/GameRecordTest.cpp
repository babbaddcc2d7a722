// The saved game's slots and the archive of finished games in the store.

#include "platform/store/SettingsStore.h"
#include "services/GameState.h"

#include <gtest/gtest.h>

namespace velmora
{
namespace
{

// GoogleTest builds a new fixture for each test, so a test starts with an empty in-memory store.
// SetCurrent gets a raw pointer: the fixture keeps ownership, and TearDown takes the pointer back
// before the store is destroyed.
struct GameRecordTest : ::testing::Test
{
    std::unique_ptr<SettingsStore> store = SettingsStore::OpenInMemory();
    void SetUp() override { SettingsStore::SetCurrent(store.get()); }
    void TearDown() override
    {
        // GameState is used through static calls, so a slot chosen in one test would still be
        // chosen in the next one. Put it back while the store is still current.
        GameState::SetSlot(GameSlot::Normal);
        SettingsStore::SetCurrent(nullptr);
    }

    static SavedGame Game(int32_t population)
    {
        SavedGame game;
        game.populationScore = population;
        game.tiles.fill(rules::EMPTY);
        // Index 7 is row 1, column 2 on a board five tiles wide (1 * 5 + 2), which is why the
        // daily key Tile_1_2 is expected to hold 2 below.
        game.tiles[7] = 2;
        game.queue = {0, 1, 0};
        return game;
    }
};

TEST_F(GameRecordTest, EachSlotKeepsItsOwnGameAndAWatchedReplayKeepsNone)
{
    GameState::SetSlot(GameSlot::Normal);
    GameState::SaveGame(Game(10), {"normal record", 5, nullptr});
    GameState::SetSlot(GameSlot::Daily, "2026-12-25");
    GameState::SaveGame(Game(20), {"daily record", 7, nullptr});
    // Playback is the slot of a watched replay. Neither this save nor the cleared flag may reach
    // the other two slots, which the loop below proves by finding both games still saved and
    // unchanged.
    GameState::SetSlot(GameSlot::Playback);
    GameState::SaveGame(Game(30), {"watched", 9, nullptr});
    GameState::SetIsGameSaved(0);
    EXPECT_FALSE(GameState::IsGameSaved());

    struct Expect
    {
        GameSlot slot;
        int32_t population;
        const char* record;
        int32_t seconds;
    };
    for (const Expect& e : {Expect{GameSlot::Normal, 10, "normal record", 5}, Expect{GameSlot::Daily, 20, "daily record", 7}})
    {
        // The date goes in for both slots, yet the normal game must still come back from its own
        // keys.
        GameState::SetSlot(e.slot, "2026-12-25");
        EXPECT_TRUE(GameState::IsGameSaved());
        EXPECT_EQ(GameState::LoadGame(), Game(e.population));
        EXPECT_EQ(GameState::LoadCurrentReplay(), e.record);
        EXPECT_EQ(GameState::LoadCurrentPlaySeconds(), e.seconds);
    }
    // The normal game's keys are those of old; the daily city's sit behind its prefix.
    EXPECT_EQ(store->GetInt(GameState::KEY_POPULATION_SCORE), 10);
    EXPECT_EQ(store->GetInt("daily.populationScore"), 20);
    EXPECT_EQ(store->GetInt("daily.Tile_1_2-blockType"), 2);
    EXPECT_TRUE(GameState::IsDailyCitySaved("2026-12-25"));
    // A saved daily city counts for its own date only, so the next day starts without one.
    EXPECT_FALSE(GameState::IsDailyCitySaved("2026-12-26"));
    // The daily city's game over clears its own flag only.
    GameState::SetSlot(GameSlot::Daily, "2026-12-25");
    GameState::SetIsGameSaved(0);
    EXPECT_FALSE(GameState::IsDailyCitySaved("2026-12-25"));
    GameState::SetSlot(GameSlot::Normal);
    EXPECT_TRUE(GameState::IsGameSaved());
}

TEST_F(GameRecordTest, FinishedGamesKeepTheLastTwentyAndTheBestAndAreCountedOnce)
{
    // Twenty-five games, more than the archive keeps. The best one, 900, is the second game and
    // has long left the last twenty when the loop ends, so it can only be found if the best replay
    // is kept separately. The 800 near the end must not replace it.
    const std::vector<int32_t> populations = {50,  900, 120, 300, 40,  77,  15,  16,  17, 18, 19, 20, 21,
                                              22,  23,  24,  25,  26,  27,  28,  29,  30, 31, 800, 5};
    std::vector<std::string> texts;
    for (size_t i = 0; i < populations.size(); ++i)
        texts.push_back("game " + std::to_string(i));
    for (size_t i = 0; i < populations.size(); ++i)
    {
        FinishedGame game;
        game.replay = texts[i];
        game.population = populations[i];
        // The remainders make the totals easy to foresee: games 0, 5, 10, 15 and 20 are daily,
        // which gives 5; i % 6 peaks at 5 for the highest building; i % 4 peaks at 3 for the
        // longest chain; and 25 games with 2 each give reached[1] = 50.
        game.daily = i % 5 == 0;
        game.tally.highestReached = static_cast<int>(i % 6);
        game.tally.reached[1] = 2;
        game.tally.longestChain = static_cast<int>(i % 4);
        game.playSeconds = 60;
        GameState::SaveGame(Game(populations[i]), {texts[i], 60, &game});
    }
    // Counts back from the newest game: 0 is "game 24", 1 is "game 23". One step past the kept
    // range gives an empty text.
    for (int back = 0; back < GameState::REPLAYS_KEPT; ++back)
        EXPECT_EQ(GameState::LoadLastReplay(back), texts[texts.size() - 1 - static_cast<size_t>(back)]) << back;
    EXPECT_EQ(GameState::LoadLastReplay(GameState::REPLAYS_KEPT), "");
    EXPECT_EQ(GameState::LoadBestReplay(), "game 1");

    const PlayerStatistics statistics = GameState::LoadStatistics();
    EXPECT_EQ(statistics.gamesPlayed, 25);
    int64_t total = 0;
    for (const int32_t population : populations)
        total += population;
    EXPECT_EQ(statistics.populationTotal, total);
    // The average drops the fraction: 2683 / 25 is 107.
    EXPECT_EQ(statistics.AveragePopulation(), static_cast<int32_t>(total / 25));
    EXPECT_EQ(statistics.bestPopulation, 900);
    EXPECT_EQ(statistics.highestBuilding, 5);
    EXPECT_EQ(statistics.reached[1], 50);
    EXPECT_EQ(statistics.longestChain, 3);
    EXPECT_EQ(statistics.playSeconds, 25 * 60);
    EXPECT_EQ(statistics.dailyPlayed, 5);

    GameState::SaveDailyRank(12);
    // A lower rank is better, so 40 does not replace 12. The 0 that follows is no rank at all and
    // must not win by being the smallest number.
    GameState::SaveDailyRank(40);
    GameState::SaveDailyRank(0);
    EXPECT_EQ(GameState::LoadStatistics().bestDailyRank, 12);
}

} // namespace
} // namespace velmora
