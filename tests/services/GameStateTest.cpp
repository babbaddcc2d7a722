/*
 * Checks how the game's values go into the settings database and come back: defaults, key names,
 * repair of impossible values, and the moment a write becomes durable. The fixture opens a real
 * database file in a temporary folder and makes it the current store, which GameState then uses.
 * Durability is judged by DurableInt, which reads the same file through a second SQLite connection
 * and therefore misses what the store has not flushed yet. Other tests write raw values through
 * the store itself, to plant data that the setters would not produce.
 */
#include "platform/store/SettingsStore.h"
#include "services/GameState.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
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
    // SQLITE_TRANSIENT makes SQLite take its own copy of the key, so the binding does not depend
    // on the string's lifetime.
    sqlite3_bind_text(statement, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    std::optional<int64_t> value;
    // Without a row the result stays empty, which lets callers tell an absent key from a stored 0.
    if (sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    // The statement goes first: sqlite3_close refuses to close a connection that still has an open
    // statement.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// The members depend on their order: the path is built from the folder and the store is opened on
// the path. Destruction runs the other way round, so the store is closed before the folder object
// goes.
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
    SavedGame defaults;
    // The order is points, limit, cards. A store without any joker keys reads as 0 points of 500
    // and 3 cards.
    defaults.joker = {0, 500, 3};
    // Absent tiles read as 0, which is a block type and not rules::EMPTY (-1). An empty store
    // therefore does not read as an empty board, and IsGameSaved has to be asked first.
    defaults.tiles.fill(0);
    defaults.queue.fill(0);
    EXPECT_EQ(GameState::LoadGame(), defaults);
    EXPECT_EQ(GameState::LoadHighscoreValue(), 0);
    EXPECT_EQ(GameState::LoadHighscoreRank(), 0);
    EXPECT_FALSE(GameState::HighscoreSubmitted());
    EXPECT_FALSE(GameState::HighscoreValueAvailable());
    EXPECT_FALSE(GameState::HasSeenTutorialHint());
    EXPECT_FALSE(GameState::IsGameSaved());
    // Without Init the sound reads as off; it is Init that writes the first start's "on".
    EXPECT_FALSE(GameState::IsSoundEnabled());
}

TEST_F(GameStateTest, InitWritesFirstStartDefaultsOnceAndWithoutFlushing)
{
    GameState::Init();
    EXPECT_TRUE(GameState::IsSoundEnabled());
    EXPECT_FALSE(GameState::IsGameSaved());
    // The store already answers with the default, but the second connection finds no key yet.
    EXPECT_FALSE(DurableInt(file, "Sound"));

    // Both values now differ from the first start's. A second Init must leave them alone, since it
    // runs again at each start on a store that is already filled.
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
    // The hint is visible through the store at once but not yet in the file. It has to be checked
    // before the loop, whose first write flushes it as well.
    EXPECT_FALSE(DurableInt(file, "tutorialHint"));

    const std::vector<std::pair<std::string, std::function<void()>>> writes = {
        {"Sound", [] { GameState::SetIsSoundEnabled(1); }},
        {"IsGameSaved", [] { GameState::SetIsGameSaved(1); }},
        {"HighscoreValue", [] { GameState::SaveHighscoreValue(850); }},
        {"HighscoreRank", [] { GameState::SaveHighscoreRank(3); }},
    };
    for (const auto& [key, write] : writes)
    {
        write();
        // This asks whether the key is there, not what it holds: an optional with a 0 in it would
        // pass too.
        EXPECT_TRUE(DurableInt(file, key)) << key;
    }
    // The hint became durable with the first flushing write after it.
    EXPECT_EQ(DurableInt(file, "tutorialHint"), 1);
}

TEST_F(GameStateTest, TheSavedGameIsOneDurableWriteUnderTheKeysOfEarlierBuilds)
{
    SavedGame game;
    game.populationScore = 777;
    game.joker = {12, 750, 4};
    // Mixes empty tiles with block types 0 to 7. Tile 13, for example, is row 2, column 3; 13 % 3
    // is 1, so it holds 13 % 8 = 5, as the key list below expects for Tile_2_3.
    for (int tile = 0; tile < rules::TILE_COUNT; ++tile)
        game.tiles[static_cast<size_t>(tile)] = tile % 3 == 0 ? rules::EMPTY : tile % 8;
    game.queue = {5, 0, 2};
    // Saving also raises the IsGameSaved flag: the test does not set it, yet the list below
    // expects 1.
    GameState::SaveGame(game);

    // Read through another connection: what a kill right now would leave.
    const std::vector<std::pair<std::string, int>> keys = {
        {"populationScore", 777}, {"jokerPoints", 12}, {"jokerPointLimit", 750}, {"jokerCards", 4},
        {"Tile_0_0-blockType", -1}, {"Tile_0_1-blockType", 1}, {"Tile_2_3-blockType", 5}, {"Tile_4_3-blockType", 7}, {"Tile_4_4-blockType", -1},
        {"nextBlocks0", 5}, {"nextBlocks1", 0}, {"nextBlocks2", 2}, {"IsGameSaved", 1},
    };
    for (const auto& [key, value] : keys)
        EXPECT_EQ(DurableInt(file, key), value) << key;
    EXPECT_EQ(GameState::LoadGame(), game);
}

TEST_F(GameStateTest, ScoresAndJokerValuesTheRulesCannotProduceAreErrorsAndReadAsSafeValues)
{
    // One value is planted under the key and LoadGame must give back the read value. Where the two
    // are equal the value is accepted and nothing may be logged; where they differ an error is
    // due.
    struct Case
    {
        const char* key;
        int32_t stored;
        int32_t read;
    };
    // The other values as a game could have left them: population 90, points 300 of the limit 500, 2 cards.
    const Case cases[] = {
        {"populationScore", -5, 0},
        {"populationScore", INT32_MIN, 0},
        {"populationScore", INT32_MAX, INT32_MAX},
        {"jokerCards", -5, 0},
        {"jokerCards", 0, 0},
        {"jokerCards", INT32_MAX, INT32_MAX},
        {"jokerPoints", -1, 0},
        {"jokerPoints", 501, 0},
        {"jokerPoints", 500, 500},
        {"jokerPointLimit", INT32_MIN, 250},
        {"jokerPointLimit", 0, 250},
        {"jokerPointLimit", 600, 250},
        {"jokerPointLimit", 1250, 250},
        {"jokerPointLimit", 1000, 1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.stored));
        store->SetInt("populationScore", 90);
        store->SetInt("jokerPoints", 300);
        store->SetInt("jokerPointLimit", 500);
        store->SetInt("jokerCards", 2);
        // Written last, so it replaces one of the four sound values and leaves the other three as
        // they are.
        store->SetInt(c.key, c.stored);
        // The capture begins after the writes, so its entries come from this one load.
        test::LogCapture log;
        const SavedGame game = GameState::LoadGame();
        const std::map<std::string, int32_t> read = {{"populationScore", game.populationScore},
                                                     {"jokerPoints", game.joker.points},
                                                     {"jokerPointLimit", game.joker.limit},
                                                     {"jokerCards", game.joker.cards}};
        std::map<std::string, int32_t> expected = {
            {"populationScore", 90}, {"jokerPoints", 300}, {"jokerPointLimit", 500}, {"jokerCards", 2}};
        // The other values must survive the damaged one. Points show both sides: 500 of 500 is
        // accepted, while 501 is above the limit and reads as 0.
        expected[c.key] = c.read;
        // Points are checked against the limit as read: a damaged limit falls to 250, below 300.
        if (std::string(c.key) == "jokerPointLimit" && c.read == 250)
            expected["jokerPoints"] = 0;
        EXPECT_EQ(read, expected);
        const bool damaged = c.stored != c.read;
        const auto entries = log.Entries();
        // An assertion, because the lines below read the first entry. Just that entry is compared:
        // a limit of 600 falls to 250, which makes the 300 points impossible too, so the limit has
        // to be reported before the points.
        ASSERT_EQ(entries.empty(), !damaged) << log.All();
        if (damaged)
        {
            EXPECT_EQ(entries[0].first, log::Severity::Error);
            EXPECT_EQ(entries[0].second, "Saved " + std::string(c.key) + " " + std::to_string(c.stored) +
                                             " is impossible; it is read as " + std::to_string(c.read) + ".");
        }
    }
}

TEST_F(GameStateTest, StoredValuesThatMeanSomethingElseThanTheyLook)
{
    // Only a 1 turns sound on; the hint counts by presence; an identifier counts only when not empty.
    GameState::SetIsSoundEnabled(2);
    EXPECT_FALSE(GameState::IsSoundEnabled());
    // Even a stored 0 means the hint was seen, because the key exists.
    store->SetInt("tutorialHint", 0);
    EXPECT_TRUE(GameState::HasSeenTutorialHint());
    // The empty identifier is what a failed or unfinished upload leaves behind, so it must not
    // count as submitted.
    GameState::SaveHighscoreUUID("");
    EXPECT_FALSE(GameState::HighscoreSubmitted());
    GameState::SaveHighscoreUUID("ab-cd");
    EXPECT_TRUE(GameState::HighscoreSubmitted());
    EXPECT_EQ(GameState::LoadHighscoreUUID(), "ab-cd");
}

} // namespace
} // namespace velmora
