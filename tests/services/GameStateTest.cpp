#include "platform/store/SettingsStore.h"
#include "services/GameState.h"
#include "support/TempFolder.h"

#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

// What another connection sees: only writes that were flushed.
std::optional<int64_t> DurableInt(const std::filesystem::path& file, const std::string& key)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?1", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    std::optional<int64_t> value;
    if (sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

struct GameStateTest : ::testing::Test
{
    test::TempFolder folder;
    std::filesystem::path file = folder.Path() / "settings.db";
    std::unique_ptr<SettingsStore> store = SettingsStore::Open(file);
    void SetUp() override { SettingsStore::SetCurrent(store.get()); }
    void TearDown() override { SettingsStore::SetCurrent(nullptr); }
};

TEST_F(GameStateTest, AnEmptyStoreReadsTheDefaults)
{
    EXPECT_EQ(GameState::LoadJokerPointLimit(), 500);
    EXPECT_EQ(GameState::LoadJokerCards(), 3);
    for (int value : {GameState::LoadJokerPoints(), GameState::LoadPopulationScore(), GameState::LoadHighscoreValue(),
                      GameState::LoadHighscoreRank(), GameState::LoadNextBlock(2), GameState::LoadBlockType("Tile_3_4")})
        EXPECT_EQ(value, 0);
    EXPECT_FALSE(GameState::HighscoreSubmitted());
    EXPECT_FALSE(GameState::HighscoreValueAvailable());
    EXPECT_FALSE(GameState::HasSeenTutorialHint());
    EXPECT_FALSE(GameState::IsGameSaved());
    EXPECT_FALSE(GameState::IsSoundEnabled());
}

TEST_F(GameStateTest, InitWritesFirstStartDefaultsOnceAndWithoutFlushing)
{
    GameState::Init();
    EXPECT_TRUE(GameState::IsSoundEnabled());
    EXPECT_FALSE(GameState::IsGameSaved());
    EXPECT_FALSE(DurableInt(file, "Sound"));

    GameState::SetIsSoundEnabled(0);
    GameState::SetIsGameSaved(1);
    GameState::Init();
    EXPECT_FALSE(GameState::IsSoundEnabled());
    EXPECT_TRUE(GameState::IsGameSaved());
    EXPECT_EQ(DurableInt(file, "Sound"), 0);
}

TEST_F(GameStateTest, EveryWriteButTheTutorialHintIsDurableAtOnce)
{
    GameState::SetHasSeenTutorialHint();
    EXPECT_TRUE(GameState::HasSeenTutorialHint());
    EXPECT_FALSE(DurableInt(file, "tutorialHint"));

    const std::vector<std::pair<std::string, std::function<void()>>> writes = {
        {"Sound", [] { GameState::SetIsSoundEnabled(1); }},
        {"IsGameSaved", [] { GameState::SetIsGameSaved(1); }},
        {"Tile_2_3-blockType", [] { GameState::SaveBlockType("Tile_2_3", -1); }},
        {"HighscoreValue", [] { GameState::SaveHighscoreValue(850); }},
        {"HighscoreRank", [] { GameState::SaveHighscoreRank(3); }},
        {"populationScore", [] { GameState::SavePopulationScore(77); }},
        {"jokerPoints", [] { GameState::SaveJokerPoints(12); }},
        {"jokerPointLimit", [] { GameState::SaveJokerPointLimit(750); }},
        {"jokerCards", [] { GameState::SaveJokerCards(4); }},
    };
    for (const auto& [key, write] : writes)
    {
        write();
        EXPECT_TRUE(DurableInt(file, key)) << key;
    }
    // The hint became durable with the first flushing write after it.
    EXPECT_EQ(DurableInt(file, "tutorialHint"), 1);
    EXPECT_EQ(GameState::LoadBlockType("Tile_2_3"), -1);
    EXPECT_EQ(GameState::LoadJokerPointLimit(), 750);
}

TEST_F(GameStateTest, StoredValuesThatMeanSomethingElseThanTheyLook)
{
    // Only a 1 turns sound on; the hint counts by presence; an identifier counts only when not empty.
    GameState::SetIsSoundEnabled(2);
    EXPECT_FALSE(GameState::IsSoundEnabled());
    store->SetInt("tutorialHint", 0);
    EXPECT_TRUE(GameState::HasSeenTutorialHint());
    GameState::SaveHighscoreUUID("");
    EXPECT_FALSE(GameState::HighscoreSubmitted());
    GameState::SaveHighscoreUUID("ab-cd");
    EXPECT_TRUE(GameState::HighscoreSubmitted());
    EXPECT_EQ(GameState::LoadHighscoreUUID(), "ab-cd");
}

TEST_F(GameStateTest, SavingAnEmptyQueueOnlyMarksTheGameSaved)
{
    GameState::SaveNextBlocks({});
    EXPECT_TRUE(GameState::IsGameSaved());
    EXPECT_EQ(DurableInt(file, "IsGameSaved"), 1);
    EXPECT_FALSE(store->HasKey("nextBlocks0"));
}

} // namespace
} // namespace velmora
