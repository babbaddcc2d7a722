/*
 * Exercises the rules of the 5 by 5 board as plain functions, with no engine. Place puts a
 * building on a free tile, then merges the group around it while that has at least three equal
 * buildings below the highest type, leaving the result on the placed tile. It returns the new
 * board, the steps and whether the game is over. AddJokerPoints instead changes the state it is
 * given. Expected placement scores are sums over SCORES, indexed by building type.
 */
#include "rules/BoardRules.h"

#include "support/Boards.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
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
const std::vector<int32_t>& SCORES = test::DISTINCT_SCORES;

// Only the first count entries of the array belong to the group. A set is returned so that the
// order of the search does not matter.
std::set<int> TilesOf(const rules::Group& group)
{
    return {group.tiles.begin(), group.tiles.begin() + group.count};
}

TEST(BoardRules, NeighboursShareAnEdgeInTheBoardsOrder)
{
    struct Case
    {
        std::pair<int, int> tile;
        std::vector<int> neighbours;
    };
    // The order is column + 1, row - 1, column - 1, row + 1, with tiles off the board left out:
    // (0, 3) has no column - 1, which leaves three.
    const Case cases[] = {
        {{0, 0}, {At(1, 0), At(0, 1)}},
        {{4, 4}, {At(4, 3), At(3, 4)}},
        {{2, 2}, {At(3, 2), At(2, 1), At(1, 2), At(2, 3)}},
        {{0, 3}, {At(1, 3), At(0, 2), At(0, 4)}},
        {{4, 0}, {At(3, 0), At(4, 1)}},
    };
    for (const Case& c : cases)
    {
        const rules::Neighbors around = rules::NeighborsOf(At(c.tile.first, c.tile.second));
        EXPECT_EQ(std::vector<int>(around.tiles.begin(), around.tiles.begin() + around.count), c.neighbours)
            << "tile (" << c.tile.first << ", " << c.tile.second << ")";
    }
}

TEST(BoardRules, AGroupFollowsEdgesBetweenEqualBuildingsOnly)
{
    // An L of type 2, a diagonal type 2 that does not belong, and a type 3 inside the L's corner.
    const Board board = BoardOf({{{0, 0}, 2}, {{0, 1}, 2}, {{1, 1}, 2}, {{2, 2}, 2}, {{1, 0}, 3}});
    // The tile at (2, 2) touches (1, 1) only by a corner, so the group has three tiles. (0, 2),
    // next to the start, is free, which sets touchesFreeTile.
    const rules::Group group = rules::FindGroup(board, At(0, 1));
    EXPECT_EQ(TilesOf(group), (std::set<int>{At(0, 0), At(0, 1), At(1, 1)}));
    EXPECT_EQ(group.tiles[0], At(0, 1)) << "the start comes first";
    EXPECT_TRUE(group.touchesFreeTile);

    Board walled = FullBoard();
    walled[static_cast<size_t>(At(0, 0))] = 1;
    const rules::Group alone = rules::FindGroup(walled, At(0, 0));
    EXPECT_EQ(alone.count, 1);
    EXPECT_FALSE(alone.touchesFreeTile);
}

TEST(BoardRules, EachStepOfAChainNamesItsGroupTypeScoreAndPass)
{
    // Placing 0 at (1, 1) joins (1, 0) and (2, 1) into a 1, which then joins (0, 1) and (1, 2)
    // into a 2. The 1 at (4, 4) touches none of them and stays out.
    const Board board = BoardOf({{{1, 0}, 0}, {{2, 1}, 0}, {{0, 1}, 1}, {{1, 2}, 1}, {{4, 4}, 1}});
    const rules::Placement placement = rules::Place(board, At(1, 1), 0, SCORES);
    ASSERT_EQ(placement.stepCount, 2);
    EXPECT_EQ(placement.placementScore, SCORES[0]);
    const rules::MergeStep& first = placement.steps[0];
    EXPECT_EQ(TilesOf(first.group), (std::set<int>{At(1, 1), At(1, 0), At(2, 1)}));
    EXPECT_EQ(first.newType, 1);
    EXPECT_EQ(first.score, SCORES[1]);
    EXPECT_EQ(first.pass, 1);
    const rules::MergeStep& second = placement.steps[1];
    EXPECT_EQ(TilesOf(second.group), (std::set<int>{At(1, 1), At(0, 1), At(1, 2)}));
    EXPECT_EQ(second.newType, 2);
    // A step holds its score before the pass is applied; TotalScore multiplies by it, so this step
    // adds 2 * SCORES[2] there.
    EXPECT_EQ(second.score, SCORES[2]);
    EXPECT_EQ(second.pass, 2);
}

TEST(BoardRules, JokerPointsAboveTheLimitBuyCardsAndRaiseTheLimit)
{
    struct Case
    {
        const char* what;
        rules::JokerState before;
        int32_t score;
        rules::JokerState after;
        // Cards bought by the call, even if the stored number cannot hold them: in the last case 4
        // are bought while the number rises by 1.
        int gained;
    };
    // A state is points, limit and cards. A card is bought while the points are above the limit,
    // which is taken off them before it grows by 250, up to 1000. From {0, 250, 0}, 1600 points
    // leave 1350, 850 and 100 after paying 250, 500 and 750: three cards and a limit of 1000.
    const Case cases[] = {
        {"below the limit", {0, 250, 0}, 100, {100, 250, 0}, 0},
        {"exactly the limit buys nothing", {200, 250, 1}, 50, {250, 250, 1}, 0},
        {"one past the limit", {200, 250, 1}, 51, {1, 500, 2}, 1},
        {"several limits at once", {0, 250, 0}, 1600, {100, 1000, 3}, 3},
        {"the limit stops growing at its largest", {900, 1000, 5}, 1200, {100, 1000, 7}, 2},
        // Points near the largest int32_t neither wrap nor take a turn per card.
        {"a score that would overflow the points saturates", {1000, 1000, 0}, INT32_MAX,
         {647, 1000, 2147483}, 2147483},
        {"cards saturate", {0, 1000, INT32_MAX - 1}, 5000, {1000, 1000, INT32_MAX}, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        rules::JokerState joker = c.before;
        EXPECT_EQ(rules::AddJokerPoints(joker, c.score), c.gained);
        EXPECT_EQ(joker, c.after);
    }
}

TEST(BoardRules, ScoresSaturateInsteadOfWrapping)
{
    EXPECT_EQ(rules::SaturatingAdd(INT32_MAX - 3, 10), INT32_MAX);
    EXPECT_EQ(rules::SaturatingAdd(INT32_MIN + 3, -10), INT32_MIN);
    EXPECT_EQ(rules::SaturatingAdd(40, -50), -10);
    EXPECT_EQ(rules::SaturatingMultiply(INT32_MAX / 2, 3), INT32_MAX);
    EXPECT_EQ(rules::SaturatingMultiply(1000, 7), 7000);

    // Scene data with scores near the limit: a four-building merge on pass one, and a chain of two.
    const std::vector<int32_t> huge = {INT32_MAX / 2, INT32_MAX - 1, INT32_MAX - 1, 5};
    // Four buildings of type 0 are one more than a merge needs, so the step scores huge[1] + 1 *
    // huge[0], which is past INT32_MAX.
    const rules::Placement four =
        rules::Place(BoardOf({{{0, 0}, 0}, {{0, 1}, 0}, {{0, 3}, 0}}), rules::TileIndex(0, 2), 0, huge);
    ASSERT_EQ(four.stepCount, 1);
    EXPECT_EQ(four.steps[0].score, INT32_MAX);
    EXPECT_EQ(four.TotalScore(), INT32_MAX);
    // The first merge gives huge[1] and the second 2 * huge[2]; both the doubling and the sum have
    // to stop at the largest value.
    const rules::Placement chain = rules::Place(
        BoardOf({{{1, 0}, 0}, {{2, 0}, 0}, {{0, 1}, 1}, {{0, 2}, 1}}), rules::TileIndex(0, 0), 0, huge);
    ASSERT_EQ(chain.stepCount, 2);
    EXPECT_EQ(chain.steps[1].pass, 2);
    EXPECT_EQ(chain.TotalScore(), INT32_MAX);
}

TEST(BoardRules, OnlyTheStepsOfTheLimitAreReachableLimits)
{
    for (int32_t limit : {250, 500, 750, 1000})
        EXPECT_TRUE(rules::IsReachableJokerLimit(limit)) << limit;
    // 0 and 1250 are multiples of 250 as well, but lie outside the range from 250 to 1000.
    for (int32_t limit : {0, 249, 251, 499, 1250, -250, INT32_MIN, INT32_MAX})
        EXPECT_FALSE(rules::IsReachableJokerLimit(limit)) << limit;
}

TEST(BoardRules, TilesAreNamedByColumnAndRow)
{
    EXPECT_EQ(rules::TileName(At(0, 0)), "Tile_0_0");
    // This is the case that would show column and row swapped; the other two read the same either
    // way.
    EXPECT_EQ(rules::TileName(At(3, 1)), "Tile_3_1");
    EXPECT_EQ(rules::TileName(At(4, 4)), "Tile_4_4");
}


TEST(BoardRules, PlacesMergesAndChains)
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
    // A merge scores the new type, plus the old type for each building beyond three. In the group
    // of five, 5 - 3 = 2 extras give SCORES[3] + 2 * SCORES[2], on top of SCORES[2] for placing.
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
        const rules::Placement outcome =
            rules::Place(BoardOf(expected.before), At(expected.tile.first, expected.tile.second), expected.type, SCORES);
        // Comparing whole boards also shows that merged tiles were emptied and that bystanders
        // kept their buildings.
        EXPECT_EQ(outcome.board, BoardOf(expected.after));
        EXPECT_EQ(outcome.TotalScore(), expected.score);
        EXPECT_EQ(outcome.stepCount, expected.merges);
        EXPECT_FALSE(outcome.isGameOver);
    }
}

TEST(BoardRules, TheGameIsOverOnlyWhenTheChainLeavesNoFreeTile)
{
    Board almostFull = FullBoard();
    almostFull[static_cast<size_t>(At(2, 2))] = rules::EMPTY;
    EXPECT_TRUE(rules::Place(almostFull, At(2, 2), 0, SCORES).isGameOver);

    // The same last tile, but the placement merges with two neighbours and frees their tiles.
    Board merging = almostFull;
    // Three buildings of type 0 become one, which frees two tiles. The game-over check therefore
    // has to look at the board after the merges, not right after the placement.
    merging[static_cast<size_t>(At(1, 2))] = 0;
    merging[static_cast<size_t>(At(3, 2))] = 0;
    const rules::Placement outcome = rules::Place(merging, At(2, 2), 0, SCORES);
    EXPECT_EQ(outcome.stepCount, 1);
    EXPECT_FALSE(outcome.isGameOver);
}

} // namespace
} // namespace velmora
