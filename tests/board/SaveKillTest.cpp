#include "board/BoardFixture.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <random>
#include <unistd.h>

namespace velmora::test
{
namespace
{

// Turns a hung writer into a failure; nothing waits for it when all goes well.
constexpr int WAIT_LIMIT_MILLISECONDS = 120'000;

// A board save in a writer that is killed at random moments, many times, leaves either the previous
// saved game or the new one: every key of the store belongs to the same save.
class SaveKillTest : public BoardFixture
{
};

void WriteSavesForever(Grid& grid, SharedGameData& shared, int writeEnd)
{
    for (int32_t k = 1;; ++k)
    {
        shared.populationScore = k;
        shared.joker.points = k;
        shared.joker.cards = k;
        shared.joker.limit = k;
        for (size_t j = 0; j < grid.tiles.size(); ++j)
            grid.tiles[j]->GetBuilding()->type = static_cast<int>((k + j) % 8);
        for (size_t i = 0; i < grid.nextBlocks.size(); ++i)
            grid.nextBlocks[i]->GetComponent<Building>()->type = static_cast<int>((k + i) % 8);
        grid.SaveGameState();
        const char tick = 1;
        if (write(writeEnd, &tick, 1) != 1)
            _exit(2);
    }
}

TEST_F(SaveKillTest, AKilledWriterNeverLeavesAMixedOrDamagedSave)
{
    Layout full;
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 5; ++y)
            full[{x, y}] = (x + y) % 2;
    // A full board ends its continued game, but every building and the queue are there first.
    WriteSavedGame(full, {0, 1, 2});
    CreateGrid(false);
    ASSERT_TRUE(RunUntil([this] { return grid->isInitialized; }));
    ASSERT_EQ(LiveTiles().size(), 25u);

    TempFolder folder;
    const auto file = folder.Path() / "settings.db";
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round)
    {
        ChildProcess writer = ChildProcess::Fork([&](int writeEnd) {
            auto writerStore = SettingsStore::Open(file);
            SettingsStore::SetCurrent(writerStore.get());
            WriteSavesForever(*grid, *shared, writeEnd);
        });
        // Let a random number of saves finish, then kill the writer wherever it is.
        const int saves = std::uniform_int_distribution<int>(1, 12)(random);
        char tick;
        for (int i = 0; i < saves; ++i)
            ASSERT_TRUE(writer.Read(&tick, 1, WAIT_LIMIT_MILLISECONDS)) << "the writer stopped saving";
        writer.Kill();

        auto check = SettingsStore::Open(file);
        const int32_t k = check->GetInt("populationScore", -1);
        ASSERT_GE(k, 1) << "round " << round;
        EXPECT_EQ(check->GetInt("jokerPoints", -1), k);
        EXPECT_EQ(check->GetInt("jokerCards", -1), k);
        EXPECT_EQ(check->GetInt("jokerPointLimit", -1), k);
        EXPECT_EQ(check->GetInt("IsGameSaved", -1), 1);
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 5; ++y)
                ASSERT_EQ(check->GetInt(TileName(x, y) + "-blockType", -1), (k + x * 5 + y) % 8)
                    << "round " << round << " save " << k;
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(check->GetInt("nextBlocks" + std::to_string(i), -1), (k + i) % 8);
    }
    // Nothing was ever found damaged and moved aside.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        files += entry.path().string().find("damaged") != std::string::npos ? 1 : 0;
    EXPECT_EQ(files, 0u);
}

// The stored board is one the rules leave at rest: no group of three or more connected buildings that
// would merge. Empty when it is, else the offending group.
std::string GroupLeftUnmerged(const rules::Board& board)
{
    for (int tile = 0; tile < rules::TILE_COUNT; ++tile)
    {
        const int type = board[static_cast<size_t>(tile)];
        if (type == rules::EMPTY || type >= rules::HIGHEST_TYPE)
            continue;
        const rules::Group group = rules::FindGroup(board, tile);
        if (group.count < rules::MERGE_GROUP_SIZE)
            continue;
        std::string text = "type " + std::to_string(type) + " on";
        for (int i = 0; i < group.count; ++i)
            text += " " + rules::TileName(group.tiles[static_cast<size_t>(i)]);
        return text;
    }
    return {};
}

// A chain of two merges outlasts the queue's move, so the board takes a tap again as soon as the chain
// ends. A tap in that very frame must not land before the chain's placement is saved: that save would
// store the new building beside the pair it is about to merge with, and the queue in mid-move.
TEST_F(SaveKillTest, ATapInTheFirstFrameAfterAChainNeverSavesTheNextPlacementHalfDone)
{
    // A type 0 on (0, 0) merges with (1, 0) and (2, 0), the type 1 it becomes with (0, 1) and (0, 2); a
    // type 0 on (4, 4) then merges with (4, 3) and (3, 4).
    ContinueGame({{{1, 0}, 0}, {{2, 0}, 0}, {{0, 1}, 1}, {{0, 2}, 1}, {{4, 3}, 0}, {{3, 4}, 0}}, {0, 0, 2});
    Tap(0, 0);
    ASSERT_TRUE(RunUntil([this] { return !grid->IsGridReady(); }));
    std::string unmerged;
    bool queueShort = false;
    const auto watchSave = [&] {
        const SavedGame saved = GameState::LoadGame();
        if (unmerged.empty())
            unmerged = GroupLeftUnmerged(saved.tiles);
        queueShort = queueShort || std::ranges::find(saved.queue, rules::EMPTY) != saved.queue.end();
    };
    ASSERT_TRUE(RunUntil([&] {
        watchSave();
        return grid->IsGridReady();
    }));
    Tap(4, 4);
    ASSERT_TRUE(RunUntil([&] {
        watchSave();
        return IsIdle();
    }));
    watchSave();
    EXPECT_EQ(unmerged, "") << "a save held a group the rules would have merged";
    EXPECT_FALSE(queueShort) << "a save held a queue in the middle of its move";
    // Both placements ran their chains, and the last save holds the board at rest.
    EXPECT_EQ(BoardTypes(), (Layout{{{0, 0}, 2}, {{4, 4}, 1}}));
    const SavedGame saved = GameState::LoadGame();
    EXPECT_EQ(saved.tiles[static_cast<size_t>(rules::TileIndex(0, 0))], 2);
    EXPECT_EQ(saved.tiles[static_cast<size_t>(rules::TileIndex(4, 4))], 1);
    EXPECT_EQ(saved.tiles[static_cast<size_t>(rules::TileIndex(4, 3))], rules::EMPTY);
}

} // namespace
} // namespace velmora::test
