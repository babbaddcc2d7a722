#include "app/Application.h"
#include "app/Autoplay.h"
#include "app/GameDriver.h"
#include "support/TempFolder.h"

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

using Board = GameView::Board;
// Tile types keyed by (x, y); tiles not listed are empty.
using Layout = std::map<std::pair<int, int>, int>;

constexpr int SIDE = GameView::BOARD_SIDE;
// Scores of distinct magnitudes, so that a sum shows which terms went into it.
const std::vector<int32_t> SCORES = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

int At(int x, int y)
{
    return x * SIDE + y;
}

Board BoardOf(const Layout& layout)
{
    Board board;
    board.fill(GameView::EMPTY);
    for (const auto& [tile, type] : layout)
        board[static_cast<size_t>(At(tile.first, tile.second))] = type;
    return board;
}

Board FullBoard()
{
    // A checkerboard of two types that never merge with each other.
    Board board;
    for (int index = 0; index < GameView::TILE_COUNT; ++index)
        board[static_cast<size_t>(index)] = (index / SIDE + index % SIDE) % 2 == 0 ? 5 : 6;
    return board;
}

AppOptions OptionsFor(const test::TempFolder& folder, uint64_t seed)
{
    AppOptions options;
    options.dataDir = folder.Path();
    options.configFile = folder.Write("config.toml", "");
    options.seed = seed;
    return options;
}

// ---- The bot's model of a placement --------------------------------------------------------------

TEST(AutoplaySimulation, PlacesMergesAndChainsAsTheBoardDoes)
{
    struct Case
    {
        const char* what;
        Layout before;
        std::pair<int, int> tile;
        int type;
        Layout after;
        int32_t score;
        int merges;
    };
    const Case cases[] = {
        {"a lone building", {{{0, 1}, 0}}, {3, 3}, 0, {{{0, 1}, 0}, {{3, 3}, 0}}, SCORES[0], 0},
        {"a pair does not merge", {{{1, 0}, 0}}, {1, 1}, 0, {{{1, 0}, 0}, {{1, 1}, 0}}, SCORES[0], 0},
        {"three merge onto the placed tile",
         {{{1, 0}, 0}, {{2, 1}, 0}},
         {1, 1},
         0,
         {{{1, 1}, 1}},
         SCORES[0] + SCORES[1],
         1},
        {"a group of five scores its two extra buildings",
         {{{0, 0}, 2}, {{0, 1}, 2}, {{0, 3}, 2}, {{1, 2}, 2}},
         {0, 2},
         2,
         {{{0, 2}, 3}},
         SCORES[2] + SCORES[3] + 2 * SCORES[2],
         1},
        {"a chain counts its second merge twice",
         {{{1, 0}, 0}, {{2, 1}, 0}, {{0, 1}, 1}, {{1, 2}, 1}, {{4, 4}, 1}},
         {1, 1},
         0,
         {{{1, 1}, 2}, {{4, 4}, 1}},
         SCORES[0] + SCORES[1] + 2 * SCORES[2],
         2},
        {"diagonal neighbours do not connect",
         {{{0, 0}, 0}, {{2, 2}, 0}},
         {1, 1},
         0,
         {{{0, 0}, 0}, {{2, 2}, 0}, {{1, 1}, 0}},
         SCORES[0],
         0},
        {"equal buildings that touch each other but not the placed tile stay",
         {{{3, 0}, 1}, {{3, 1}, 1}},
         {0, 0},
         1,
         {{{3, 0}, 1}, {{3, 1}, 1}, {{0, 0}, 1}},
         SCORES[1],
         0},
        {"the highest type never merges",
         {{{2, 1}, 7}, {{2, 3}, 7}},
         {2, 2},
         7,
         {{{2, 1}, 7}, {{2, 2}, 7}, {{2, 3}, 7}},
         SCORES[7],
         0},
        {"six merges into the highest type, which never merges on",
         {{{2, 1}, 6}, {{2, 3}, 6}, {{1, 2}, 7}, {{3, 2}, 7}},
         {2, 2},
         6,
         {{{2, 2}, 7}, {{1, 2}, 7}, {{3, 2}, 7}},
         SCORES[6] + SCORES[7],
         1},
    };
    for (const Case& expected : cases)
    {
        SCOPED_TRACE(expected.what);
        const PlacementOutcome outcome = SimulatePlacement(
            BoardOf(expected.before), At(expected.tile.first, expected.tile.second), expected.type, SCORES);
        EXPECT_EQ(outcome.board, BoardOf(expected.after));
        EXPECT_EQ(outcome.score, expected.score);
        EXPECT_EQ(outcome.merges, expected.merges);
        EXPECT_FALSE(outcome.isGameOver);
    }
}

TEST(AutoplaySimulation, TheGameIsOverOnlyWhenTheChainLeavesNoFreeTile)
{
    Board almostFull = FullBoard();
    almostFull[static_cast<size_t>(At(2, 2))] = GameView::EMPTY;
    EXPECT_TRUE(SimulatePlacement(almostFull, At(2, 2), 0, SCORES).isGameOver);

    // The same last tile, but the placement merges with two neighbours and frees their tiles.
    Board merging = almostFull;
    merging[static_cast<size_t>(At(1, 2))] = 0;
    merging[static_cast<size_t>(At(3, 2))] = 0;
    const PlacementOutcome outcome = SimulatePlacement(merging, At(2, 2), 0, SCORES);
    EXPECT_EQ(outcome.merges, 1);
    EXPECT_FALSE(outcome.isGameOver);
}

// ---- The bot's choice -----------------------------------------------------------------------------

TEST(AutoplayChoice, TakesAMergeWhenOneIsThere)
{
    const Board board = BoardOf({{{0, 0}, 1}, {{0, 1}, 1}, {{4, 4}, 0}, {{3, 3}, 2}});
    const std::vector<int> queue = {1, 0, 0};
    const std::optional<int> choice = ChooseTile(board, queue, SCORES);
    ASSERT_TRUE(choice);
    EXPECT_EQ(board[static_cast<size_t>(*choice)], GameView::EMPTY);
    EXPECT_GT(SimulatePlacement(board, *choice, queue[0], SCORES).merges, 0) << "chose tile " << *choice;
}

TEST(AutoplayChoice, LeavesTheNextBuildingTheOnlyTileWhereItMerges)
{
    // A pair of type 1 in the corner, walled in but for (0, 2); three more free tiles far away.
    Board board = FullBoard();
    for (auto [x, y] : {std::pair{0, 2}, {4, 4}, {3, 4}, {4, 3}})
        board[static_cast<size_t>(At(x, y))] = GameView::EMPTY;
    board[static_cast<size_t>(At(0, 0))] = 1;
    board[static_cast<size_t>(At(0, 1))] = 1;
    const std::vector<int> queue = {2, 1, 0};
    const std::optional<int> choice = ChooseTile(board, queue, SCORES);
    ASSERT_TRUE(choice);
    EXPECT_NE(*choice, At(0, 2));
    EXPECT_EQ(board[static_cast<size_t>(*choice)], GameView::EMPTY);
}

TEST(AutoplayChoice, PlaysTheLastTileWhenItMustAndNothingOnAFullBoard)
{
    Board oneFree = FullBoard();
    oneFree[static_cast<size_t>(At(4, 0))] = GameView::EMPTY;
    const std::vector<int> queue = {0, 3, 3};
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
    ASSERT_TRUE(driver.RunUntil([&] { return view.Mode() == GameAction::Tutorial; }, 30.0));
    driver.Raise("OnTutorialHintNo");
    ASSERT_TRUE(driver.RunUntil([&] { return view.IsBoardReady(); }, 30.0));

    const std::vector<int32_t> mergeScore = view.Shared().mergeScore;
    int merges = 0;
    for (int move = 0; move < 40 && view.Shared().isRunning; ++move)
    {
        SCOPED_TRACE("move " + std::to_string(move));
        const Board board = view.BoardTypes();
        const std::vector<int> queue = view.QueueTypes();
        const std::optional<int> tile = ChooseTile(board, queue, mergeScore);
        ASSERT_TRUE(tile);
        const PlacementOutcome predicted = SimulatePlacement(board, *tile, queue.at(0), mergeScore);
        const int32_t population = view.Shared().populationScore;

        driver.TapTile(*tile / SIDE, *tile % SIDE);
        ASSERT_TRUE(driver.RunUntil([&] { return view.IsIdle(); }, 30.0));

        EXPECT_EQ(view.BoardTypes(), predicted.board);
        EXPECT_EQ(view.Shared().populationScore, population + predicted.score);
        merges += predicted.merges;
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

    EXPECT_EQ(first.seed, 8u);
    EXPECT_GT(first.moves, 0);
    // Each move fills a tile or merges; a game ends on a full board, so it lasts at least the 17 free tiles.
    EXPECT_GE(first.moves, GameView::TILE_COUNT - 8);
    EXPECT_GE(first.highestBuilding, 1);
    EXPECT_LE(first.highestBuilding, 7);
    EXPECT_GT(first.gameTime, 0.0);
    EXPECT_EQ(second.moves, first.moves);
    EXPECT_EQ(second.populationScore, first.populationScore);
    EXPECT_EQ(second.highestBuilding, first.highestBuilding);

    const nlohmann::json line = nlohmann::json::parse(Autoplay::Format(first));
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
