/*
 * Tests the bot that plays the game by itself. The choice tests call ChooseTile on prepared boards
 * with a queue whose first entry is the building to place now. The fixture tests then drive the
 * real application from a temporary data folder: one compares the prediction of rules::Place with
 * the game after each move, the other lets the bot play two whole games with one seed.
 */
#include "app/Application.h"
#include "app/Autoplay.h"
#include "app/GameDriver.h"
#include "rules/BoardRules.h"
#include "support/TempFolder.h"

#include "support/Boards.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora
{
namespace
{

using rules::Board;
using test::At;
using test::BoardOf;
using test::FullBoard;
using test::Layout;
constexpr int SIDE = rules::BOARD_SIDE;
const std::vector<int32_t>& SCORES = test::DISTINCT_SCORES;

// Points the application at an empty config file inside the temporary folder and fixes the seed.
AppOptions OptionsFor(const test::TempFolder& folder, uint64_t seed)
{
    AppOptions options;
    options.dataDir = folder.Path();
    options.configFile = folder.Write("config.toml", "");
    options.seed = seed;
    return options;
}

// ---- The bot's choice -----------------------------------------------------------------------------

TEST(AutoplayChoice, TakesAMergeWhenOneIsThere)
{
    // The two neighbours of type 1 wait for a third, which is the head of the queue; a stepCount
    // above 0 then shows that the chosen tile completes the merge.
    const Board board = BoardOf({{{0, 0}, 1}, {{0, 1}, 1}, {{4, 4}, 0}, {{3, 3}, 2}});
    const std::vector<int> queue = {1, 0, 0};
    const std::optional<int> choice = ChooseTile(board, queue, SCORES);
    ASSERT_TRUE(choice);
    EXPECT_EQ(board[static_cast<size_t>(*choice)], rules::EMPTY);
    EXPECT_GT(rules::Place(board, *choice, queue[0], SCORES).stepCount, 0) << "chose tile " << *choice;
}

TEST(AutoplayChoice, LeavesTheNextBuildingTheOnlyTileWhereItMerges)
{
    // A pair of type 1 in the corner, walled in but for (0, 2); three more free tiles far away.
    Board board = FullBoard();
    for (auto [x, y] : {std::pair{0, 2}, {4, 4}, {3, 4}, {4, 3}})
        board[static_cast<size_t>(At(x, y))] = rules::EMPTY;
    board[static_cast<size_t>(At(0, 0))] = 1;
    board[static_cast<size_t>(At(0, 1))] = 1;
    // The building to place now is a 2, and the 1 behind it is the one that merges at (0, 2). The
    // bot therefore has to look past the head of the queue to keep that tile free.
    const std::vector<int> queue = {2, 1, 0};
    const std::optional<int> choice = ChooseTile(board, queue, SCORES);
    ASSERT_TRUE(choice);
    EXPECT_NE(*choice, At(0, 2));
    EXPECT_EQ(board[static_cast<size_t>(*choice)], rules::EMPTY);
}

TEST(AutoplayChoice, PlaysTheLastTileWhenItMustAndNothingOnAFullBoard)
{
    Board oneFree = FullBoard();
    oneFree[static_cast<size_t>(At(4, 0))] = rules::EMPTY;
    const std::vector<int> queue = {0, 3, 3};
    // One free tile forces the answer; a full board or an empty queue gives nullopt instead of an
    // index.
    EXPECT_EQ(ChooseTile(oneFree, queue, SCORES), At(4, 0));
    EXPECT_EQ(ChooseTile(FullBoard(), queue, SCORES), std::nullopt);
    EXPECT_EQ(ChooseTile(BoardOf({}), std::vector<int>{}, SCORES), std::nullopt);
}

// ---- Playing the real game ------------------------------------------------------------------------

class AutoplayTest : public ::testing::Test
{
protected:
    test::TempFolder folder;
};

TEST_F(AutoplayTest, TheBotsModelAgreesWithTheGameMoveByMove)
{
    Application application(OptionsFor(folder, 3));
    GameDriver driver(application.GetEngine(), application.GetBackend());
    const GameView& view = driver.View();
    ASSERT_TRUE(driver.RunUntil([&] { return view.Mode() == GameAction::MainMenu; }, 30.0));
    driver.Raise("OnNewGame");
    // On a fresh store a new game stops at the tutorial question, which must be answered before
    // the board gets ready.
    ASSERT_TRUE(driver.RunUntil([&] { return view.Mode() == GameAction::Tutorial; }, 30.0));
    driver.Raise("OnTutorialHintNo");
    ASSERT_TRUE(driver.RunUntil([&] { return view.IsBoardReady(); }, 30.0));

    // The game's own merge scores go into both the choice and the prediction, as the population
    // totals are compared below.
    const std::vector<int32_t> mergeScore = view.Shared().mergeScore;
    int merges = 0;
    for (int move = 0; move < 40 && view.Shared().isRunning; ++move)
    {
        SCOPED_TRACE("move " + std::to_string(move));
        // Board, queue and population are read before the tap, because the prediction has to start
        // from the state that the move meets.
        const Board board = view.BoardTypes();
        const std::vector<int> queue = view.QueueTypes();
        const std::optional<int> tile = ChooseTile(board, queue, mergeScore);
        ASSERT_TRUE(tile);
        const rules::Placement predicted = rules::Place(board, *tile, queue.at(0), mergeScore);
        const int32_t population = view.Shared().populationScore;

        // Splits the tile index into x and y: with a side of 5, tile 13 is tapped at (2, 3).
        driver.TapTile(*tile / SIDE, *tile % SIDE);
        ASSERT_TRUE(driver.RunUntil([&] { return view.IsIdle(); }, 30.0));

        EXPECT_EQ(view.BoardTypes(), predicted.board);
        EXPECT_EQ(view.Shared().populationScore, population + predicted.TotalScore());
        merges += predicted.stepCount;
    }
    EXPECT_GT(merges, 0) << "no move merged: the comparison never covered a merge";
}

TEST_F(AutoplayTest, PlaysWholeGamesThatTheSeedRepeats)
{
    Application application(OptionsFor(folder, 1));
    GameDriver driver(application.GetEngine(), application.GetBackend());
    Autoplay bot(driver);

    // The first game on a fresh store passes the tutorial hint; the second does not.
    const AutoplayResult first = bot.PlayGame(8);
    const AutoplayResult second = bot.PlayGame(8);
    EXPECT_EQ(driver.View().Mode(), GameAction::MainMenu);

    // This is the seed passed to PlayGame, not the 1 given to the application.
    EXPECT_EQ(first.seed, 8u);
    EXPECT_GT(first.moves, 0);
    // Each move fills a tile or merges; a game ends on a full board, so it lasts at least the 17 free tiles.
    EXPECT_GE(first.moves, rules::TILE_COUNT - 8);
    EXPECT_GE(first.highestBuilding, 1);
    EXPECT_LE(first.highestBuilding, 7);
    EXPECT_GT(first.gameTime, 0.0);
    // The same seed has to repeat the game, even though only the first run meets the tutorial
    // question.
    EXPECT_EQ(second.moves, first.moves);
    EXPECT_EQ(second.populationScore, first.populationScore);
    EXPECT_EQ(second.highestBuilding, first.highestBuilding);

    const nlohmann::json line = nlohmann::json::parse(Autoplay::Format(first));
    // Comparing whole sets of keys catches an additional key as well as a missing one.
    std::set<std::string> keys;
    for (const auto& [key, value] : line.items())
        keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"seed", "moves", "populationScore", "highestBuilding", "gameTime",
                                           "wallTime"}));
    EXPECT_EQ(line.at("populationScore"), first.populationScore);
    EXPECT_EQ(line.at("moves"), first.moves);
}

} // namespace
} // namespace velmora
