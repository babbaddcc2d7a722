/*
 * Checks what follows a placement: groups that merge, chains of merges, the scores and joker cards
 * they bring, and the end of the game on a full board. Most tests are driven by tables, where a
 * row gives the board before the tap and the outcome after it. The expected totals are worked out
 * again from the shared score table and the joker rules, so the rows name types and group sizes
 * instead of points.
 */
#include "board/BoardFixture.h"

namespace velmora
{
namespace
{

using test::Layout;

// An expected pop-up: a placement of scoreType (groupSize 0), or the merge of groupSize buildings into
// scoreType, in chain pass iteration.
struct ExpectedPopUp
{
    int scoreType;
    int groupSize;
    int iteration;
};

// The pop-ups are listed in the order they appear. mergeIterations also counts the last pass,
// which finds nothing to merge: 1 without a merge, 2 after one merge, 3 after a chain of two.
struct MergeCase
{
    const char* name;
    Layout before;
    int head;
    std::pair<int, int> tap;
    Layout after;
    std::vector<ExpectedPopUp> popUps;
    int mergeIterations;
};

// A group needs at least three buildings of one type joined by edges, and the result appears on
// the tapped tile. In the chain row three of type 0 become a 1 on (1, 1), which joins the 1s on
// (0, 1) and (1, 2) to become a 2. Type 7 is the top, so it stays even when several touch.
const MergeCase MERGE_CASES[] = {
    {"PairStays", {{{1, 0}, 0}}, 0, {1, 1}, {{{1, 0}, 0}, {{1, 1}, 0}}, {{0, 0, 1}}, 1},
    {"ThreeInAnAngleMergeOntoTheTappedTile",
     {{{1, 0}, 0}, {{2, 1}, 0}},
     0,
     {1, 1},
     {{{1, 1}, 1}},
     {{0, 0, 1}, {1, 3, 1}},
     2},
    {"FiveMergeWithTheExtraBuildingsScored",
     {{{1, 2}, 2}, {{3, 2}, 2}, {{2, 1}, 2}, {{2, 3}, 2}},
     2,
     {2, 2},
     {{{2, 2}, 3}},
     {{2, 0, 1}, {3, 5, 1}},
     2},
    {"ChainScoresEachPassTimesItsNumber",
     {{{1, 0}, 0}, {{2, 1}, 0}, {{0, 1}, 1}, {{1, 2}, 1}},
     0,
     {1, 1},
     {{{1, 1}, 2}},
     {{0, 0, 1}, {1, 3, 1}, {2, 3, 2}},
     3},
    {"DiagonalsDoNotConnect",
     {{{0, 0}, 0}, {{2, 2}, 0}, {{0, 2}, 0}},
     0,
     {1, 1},
     {{{0, 0}, 0}, {{2, 2}, 0}, {{0, 2}, 0}, {{1, 1}, 0}},
     {{0, 0, 1}},
     1},
    {"SameTypeBeyondAnotherTypeIsNotInTheGroup",
     {{{1, 0}, 0}, {{2, 1}, 1}, {{3, 1}, 0}, {{4, 1}, 0}},
     0,
     {1, 1},
     {{{1, 0}, 0}, {{1, 1}, 0}, {{2, 1}, 1}, {{3, 1}, 0}, {{4, 1}, 0}},
     {{0, 0, 1}},
     1},
    {"SkyscrapersMakeALandmarkThatNeverMerges",
     {{{0, 0}, 6}, {{0, 1}, 6}, {{4, 4}, 7}, {{4, 3}, 7}},
     6,
     {1, 0},
     {{{1, 0}, 7}, {{4, 4}, 7}, {{4, 3}, 7}},
     {{6, 0, 1}, {7, 3, 1}},
     2},
};

class MergeTest : public test::BoardFixture, public testing::WithParamInterface<MergeCase>
{
};

TEST_P(MergeTest, PlacementMergesItsGroupAndScores)
{
    const MergeCase& c = GetParam();
    ContinueGame(c.before, {c.head, 0, 0});
    ClearRecords();
    Place(c.tap.first, c.tap.second);

    EXPECT_EQ(BoardTypes(), c.after);
    EXPECT_EQ(grid->mergeIterations, c.mergeIterations);
    const auto score = [this](int type) { return shared->mergeScore.at(static_cast<size_t>(type)); };
    // A chain of two or more passes ends with its total, over the tapped tile.
    const bool isChain = c.mergeIterations >= 3;
    ASSERT_EQ(popUps.size(), c.popUps.size() + (isChain ? 1 : 0));
    if (isChain)
    {
        EXPECT_TRUE(popUps.back().isTotal);
        EXPECT_EQ(popUps.back().tile, &TileAt(c.tap.first, c.tap.second));
        // The total can be compared with the whole population because these games start from zero.
        EXPECT_EQ(popUps.back().score, shared->populationScore);
        // Removed so that the remaining pop-ups line up with the expected ones, index by index.
        popUps.pop_back();
    }
    int population = 0;
    int merges = 0;
    rules::JokerState joker;
    for (size_t i = 0; i < popUps.size(); ++i)
    {
        const ExpectedPopUp& expected = c.popUps[i];
        // Buildings beyond the third add the score of the type that was merged. Five of type 2
        // give score(3) + 2 * score(2).
        const int amount =
            score(expected.scoreType) +
            (expected.groupSize > 3 ? (expected.groupSize - 3) * score(expected.scoreType - 1) : 0);
        EXPECT_EQ(popUps[i].tile, &TileAt(c.tap.first, c.tap.second)) << "pop-up " << i;
        EXPECT_EQ(popUps[i].score, amount) << "pop-up " << i;
        EXPECT_EQ(popUps[i].iterations, expected.iteration) << "pop-up " << i;
        EXPECT_FALSE(popUps[i].isTotal) << "pop-up " << i;
        // The pop-up shows the plain amount and its pass number, while the population and the
        // joker points receive the product. A second pass worth score(2) adds twice that.
        population += amount * expected.iteration;
        rules::AddJokerPoints(joker, amount * expected.iteration);
        merges += expected.groupSize > 0 ? 1 : 0;
    }
    EXPECT_EQ(shared->populationScore, population);
    EXPECT_EQ(shared->joker.points, joker.points);
    EXPECT_EQ(shared->joker.cards, shared->jokerCardStartCount + joker.cards);
    EXPECT_EQ(Count("OnBuildingMerged"), merges);
    // The placement itself raises one event, and each merge another.
    EXPECT_EQ(Count("OnScoreChanged"), 1 + merges);
    EXPECT_EQ(Count("OnGameOver"), 0);
    EXPECT_TRUE(shared->isRunning);
    // The merged building came down onto its tile like a placed one.
    EXPECT_EQ(Count("OnBuildingPlaced"), 1 + merges);
}

INSTANTIATE_TEST_SUITE_P(Merge, MergeTest, testing::ValuesIn(MERGE_CASES),
                         [](const testing::TestParamInfo<MergeCase>& info)
                         { return std::string(info.param.name); });

class MergeScoreTest : public test::BoardFixture
{
};

// A stored population just below the limit of int32_t (the store may hold anything) takes a merge's
// score without wrapping to a negative record.
TEST_F(MergeScoreTest, APopulationNearTheLimitSaturatesInsteadOfWrapping)
{
    // This is 3 below INT32_MAX, so the placement and the merge together go past the limit. The
    // save is checked as well, since a wrapped value would be kept there as a negative record.
    shared->populationScore = 2147483644;
    ContinueGame({{{1, 2}, 0}, {{3, 2}, 0}}, {0, 0, 0});
    ClearRecords();
    Place(2, 2);
    EXPECT_EQ(Count("OnBuildingMerged"), 1);
    EXPECT_EQ(shared->populationScore, INT32_MAX);
    EXPECT_EQ(GameState::LoadGame().populationScore, INT32_MAX);
}

struct JokerCase
{
    const char* name;
    int pointsAfterScore; // the joker points once the placement's score is added
    int limit;
    int points;
    int limitAfter;
    int cards;
    int newJokerEvents;
};

// Each card costs the current limit, which then grows by 250 up to 1000. From 1300 points, 250 are
// paid and 1050 remain, then 500 are paid and 550 remain, which is below the new limit of 750: two
// cards, yet one event. Points equal to the limit buy nothing.
const JokerCase JOKER_CASES[] = {
    {"OverTheLimitWinsACard", 270, 250, 20, 500, 1, 1},
    {"EqualToTheLimitWinsNothing", 250, 250, 250, 250, 0, 0},
    {"SeveralCardsAtOnceRaiseOneEvent", 1300, 250, 550, 750, 2, 1},
    {"TheLimitStopsGrowingAtAThousand", 1001, 1000, 1, 1000, 1, 1},
};

class MergeJokerTest : public test::BoardFixture, public testing::WithParamInterface<JokerCase>
{
};

TEST_P(MergeJokerTest, JokerPointsTurnIntoCardsAboveTheLimit)
{
    const JokerCase& c = GetParam();
    ContinueGame({}, {0, 0, 0});
    const int score = shared->mergeScore.at(0);
    // Starts short by the score of the type about to be placed, so the placement brings the points
    // exactly to the row's figure. This has to follow ContinueGame, which sets up the joker state.
    shared->joker.points = c.pointsAfterScore - score;
    shared->joker.limit = c.limit;
    const int cardsBefore = shared->joker.cards;
    ClearRecords();
    Place(2, 2);

    EXPECT_EQ(shared->joker.points, c.points);
    EXPECT_EQ(shared->joker.limit, c.limitAfter);
    EXPECT_EQ(shared->joker.cards, cardsBefore + c.cards);
    EXPECT_EQ(Count("OnGetNewJoker"), c.newJokerEvents);
    EXPECT_EQ(GameState::LoadGame().joker.cards, cardsBefore + c.cards);
    EXPECT_EQ(GameState::LoadGame().joker.limit, c.limitAfter);
}

INSTANTIATE_TEST_SUITE_P(Merge, MergeJokerTest, testing::ValuesIn(JOKER_CASES),
                         [](const testing::TestParamInfo<JokerCase>& info)
                         { return std::string(info.param.name); });

// A full board of alternating types with (4, 4) free: no placement there can merge.
Layout AlternatingBoardWithOneFreeTile()
{
    // Types alternate with the parity of x + y, so edge neighbours always differ and no group
    // exists beforehand. The free tile's neighbours, (4, 3) and (3, 4), have odd sums and hold
    // type 3.
    Layout layout;
    for (int x = 0; x < rules::BOARD_SIDE; ++x)
        for (int y = 0; y < rules::BOARD_SIDE; ++y)
            if (x != 4 || y != 4)
                layout[{x, y}] = (x + y) % 2 == 0 ? 2 : 3;
    return layout;
}

class MergeGameOverTest : public test::BoardFixture, public testing::WithParamInterface<int>
{
};

TEST_P(MergeGameOverTest, FillingTheLastTileWithoutAMergeEndsTheGame)
{
    const int head = GetParam();
    ContinueGame(AlternatingBoardWithOneFreeTile(), {head, 0, 0});
    // Clears the mark, so that the 1 read at the end comes from the save made with the finished
    // board.
    GameState::SetIsGameSaved(0);
    ClearRecords();
    Tap(4, 4);
    // Waits on the grid's own two flags, which still come to rest when the game is over. The half
    // second after it lets a repeated game over event show up.
    ASSERT_TRUE(RunUntil([this] { return grid->isMergeProcessComplete && grid->isNextTileReady; }));
    RunSeconds(0.5);

    EXPECT_FALSE(shared->isRunning);
    EXPECT_EQ(Count("OnGameOver"), 1);
    // The board already holds type 3, so a head of 0 leaves the highest at 3, while 4 and 7 raise
    // it.
    EXPECT_EQ(shared->highestBuilding, std::max(head, 3));
    // The finished board is still saved.
    EXPECT_EQ(GameState::LoadGame().tiles[static_cast<size_t>(rules::TileIndex(4, 4))], head);
    EXPECT_EQ(store->GetInt("IsGameSaved"), 1);
}

// Type 3 is left out because it would merge with the two neighbours of the free tile; the test
// below covers it.
INSTANTIATE_TEST_SUITE_P(Merge, MergeGameOverTest, testing::Values(0, 4, 7));

// A plain test on the parameterised fixture: it has no parameter, so GetParam must not be called
// here.
TEST_F(MergeGameOverTest, MergeOnTheLastFreeTileKeepsTheGameGoing)
{
    // (4, 3) and (3, 4) hold type 3: a type 3 on (4, 4) merges and frees two tiles.
    ContinueGame(AlternatingBoardWithOneFreeTile(), {3, 0, 0});
    ClearRecords();
    Place(4, 4);
    EXPECT_EQ(TileAt(4, 4).GetBlockType(), 4);
    EXPECT_EQ(TileAt(4, 3).GetBlockType(), -1);
    // The board was full for a moment when the building landed, so the check for the end of the
    // game has to come after the merges.
    EXPECT_TRUE(shared->isRunning);
    EXPECT_EQ(Count("OnGameOver"), 0);
}

} // namespace
} // namespace velmora
