/*
 * Plays the board from start to finish: a new or continued game, taps that place or are refused,
 * saving and loading, and the sinking of the level. Input goes through the same pointer path as a
 * player's tap, and results are read from the tiles, the queue, the shared game data, the recorded
 * events and the stored save. Three grid flags and the game mode decide whether a tap may place,
 * so tests wait for the board to come to rest before comparing, or tap early on purpose. New games
 * draw from the random generator, so tests that depend on its course seed it before creating the
 * grid.
 */
#include "board/BoardFixture.h"
#include "platform/frame/Random.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/ui/PointerDispatch.h"
#include "platform/ui/Widgets.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <cstdlib>

namespace velmora
{
namespace
{

using test::Layout;
using test::PopUp;

class GridTest : public test::BoardFixture
{
};

bool ShareAnEdge(std::pair<int, int> a, std::pair<int, int> b)
{
    // The sum of the distances is 1 just for edge neighbours: (1, 1) and (1, 2) give 0 + 1, the
    // diagonal (1, 1) and (2, 2) gives 2. A tile compared with itself gives 0 and does not count.
    return std::abs(a.first - b.first) + std::abs(a.second - b.second) == 1;
}

TEST_F(GridTest, TilesAreNamedPlacedAndWiredToTheirEdgeNeighbours)
{
    ContinueGame({}, {0, 0, 0});
    ASSERT_EQ(grid->tiles.size(), static_cast<size_t>(rules::TILE_COUNT));
    for (int x = 0; x < rules::BOARD_SIDE; ++x)
        for (int y = 0; y < rules::BOARD_SIDE; ++y)
        {
            const Tile& tile = TileAt(x, y);
            EXPECT_EQ(tile.GetSceneObject().name, TileName(x, y));
            // The board's y runs along the world's z axis, and world y is the height, the same for
            // all tiles.
            EXPECT_EQ(tile.GetSceneObject().GetWorldPosition(), glm::vec3(x, -0.051f, y));
            EXPECT_EQ(tile.GetSceneObject().layer, Tile::TILE_LAYER);
            EXPECT_EQ(tile.GetBlockType(), -1);
        }
    // The lists are compared in order, so they also fix the sequence in which neighbours are
    // wired: x + 1, y - 1, x - 1, y + 1, with those off the board left out. Corners have two,
    // edges three, inner tiles four.
    const std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> expected = {
        {{0, 0}, {{1, 0}, {0, 1}}}, {{2, 2}, {{3, 2}, {2, 1}, {1, 2}, {2, 3}}}, {{4, 4}, {{4, 3}, {3, 4}}},
        {{4, 0}, {{3, 0}, {4, 1}}}, {{0, 2}, {{1, 2}, {0, 1}, {0, 3}}},
    };
    for (const auto& [at, neighbours] : expected)
    {
        std::vector<std::pair<int, int>> wired;
        for (const Tile* neighbour : TileAt(at.first, at.second).GetNeighbors())
            wired.emplace_back(neighbour->x, neighbour->y);
        EXPECT_EQ(wired, neighbours) << "tile (" << at.first << ", " << at.second << ")";
    }
}

TEST_F(GridTest, ReadinessNeedsEveryFlagAndTheGameMode)
{
    ContinueGame({}, {0, 0, 0});
    ASSERT_TRUE(grid->IsGridReady());
    struct Case
    {
        const char* what;
        std::function<void(Grid&, SharedGameData&)> change;
    };
    // Each row breaks one condition and leaves the others fulfilled, so a condition missing from
    // the query fails under its own name.
    const Case cases[] = {
        {"joker menu", [](Grid&, SharedGameData& s) { s.SetGameAction(GameAction::JokerMenu); }},
        {"busy", [](Grid&, SharedGameData& s) { s.SetGameAction(GameAction::Busy); }},
        {"not initialised", [](Grid& g, SharedGameData&) { g.isInitialized = false; }},
        {"queue moving", [](Grid& g, SharedGameData&) { g.isNextTileReady = false; }},
        {"merging", [](Grid& g, SharedGameData&) { g.isMergeProcessComplete = false; }},
    };
    // The query only reads; the shared flag follows it in the board's frame update.
    world.engine->Frame();
    ASSERT_TRUE(shared->isGridReady);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.change(*grid, *shared);
        // The query answers from the current state at once, while the shared flag keeps its old
        // value until the next frame. Code that reads the flag can therefore be one frame behind,
        // in both directions, as the second half of the loop shows.
        EXPECT_FALSE(grid->IsGridReady());
        EXPECT_TRUE(shared->isGridReady);
        world.engine->Frame();
        EXPECT_FALSE(shared->isGridReady);
        // Restores all conditions, whichever the row broke, so the next row starts from a ready
        // board.
        grid->isInitialized = grid->isNextTileReady = grid->isMergeProcessComplete = true;
        shared->SetGameAction(GameAction::HighscoreGame);
        EXPECT_TRUE(grid->IsGridReady());
        EXPECT_FALSE(shared->isGridReady);
        world.engine->Frame();
        EXPECT_TRUE(shared->isGridReady);
    }
}

class GridNewGameTest : public test::BoardFixture, public testing::WithParamInterface<uint64_t>
{
};

TEST_P(GridNewGameTest, StartsWithEightApartBuildingsThatScoreAndAreSaved)
{
    // Seeding comes before the grid is created, because creation already draws the starting
    // buildings. A failing seed can then be replayed.
    Random::Seed(GetParam());
    CreateGrid(true);
    ASSERT_TRUE(WaitUntilIdle());

    const Layout board = BoardTypes();
    ASSERT_EQ(board.size(), 8u);
    // The pairs include each building with itself, which passes because its distance is 0.
    for (const auto& [a, typeA] : board)
        for (const auto& [b, typeB] : board)
            EXPECT_FALSE(ShareAnEdge(a, b))
                << "(" << a.first << ", " << a.second << ") and (" << b.first << ", " << b.second << ")";

    // Each starting building scored its type once, with a pop-up over its tile.
    ASSERT_EQ(popUps.size(), 8u);
    int population = 0;
    rules::JokerState joker;
    for (const PopUp& popUp : popUps)
    {
        const int type = popUp.tile->GetBlockType();
        EXPECT_EQ(popUp.score, shared->mergeScore.at(static_cast<size_t>(type)));
        EXPECT_EQ(popUp.iterations, 1);
        population += popUp.score;
        // Replays the pop-up scores in their order through the joker rules, so points, limit and
        // cards can be compared even when the eight scores together cross a limit.
        rules::AddJokerPoints(joker, popUp.score);
    }
    EXPECT_EQ(shared->populationScore, population);
    EXPECT_EQ(shared->joker.points, joker.points);
    EXPECT_EQ(shared->joker.limit, joker.limit);
    EXPECT_EQ(shared->joker.cards, shared->jokerCardStartCount + joker.cards);
    EXPECT_EQ(Count("OnScoreChanged"), 8);
    EXPECT_EQ(Count("OnBuildingPlaced"), 8);

    // The queue is full, in its three slots beside the board, and its objects rest on the pedestal.
    ASSERT_EQ(grid->nextBlocks.size(), 3u);
    EXPECT_EQ(Count("OnBuildingCreated"), 3);
    // An idle board does not by itself say that the queue objects have come to rest, so their
    // landing is awaited before their height is compared.
    ASSERT_TRUE(RunUntil(
        [this]
        {
            // The inner lambda takes its entry as auto, so the type is dependent and the call
            // needs the template keyword to parse.
            return std::all_of(grid->nextBlocks.begin(), grid->nextBlocks.end(),
                               [](const auto& entry)
                               { return entry->template GetComponent<Building>()->isPlaced; });
        }));
    const std::vector<glm::vec3> queue = QueuePositions();
    for (size_t k = 0; k < queue.size(); ++k)
    {
        EXPECT_NEAR(queue[k].x, Grid::QueueSlot(static_cast<int>(k)).x, 1e-4f);
        EXPECT_NEAR(queue[k].z, Grid::QueueSlot(static_cast<int>(k)).z, 1e-4f);
        EXPECT_NEAR(queue[k].y, -0.7f, 0.02f); // the pedestal's top
    }

    // Saved: every tile, the queue, the scores.
    EXPECT_EQ(store->GetInt("IsGameSaved"), 1);
    for (int x = 0; x < rules::BOARD_SIDE; ++x)
        for (int y = 0; y < rules::BOARD_SIDE; ++y)
            EXPECT_EQ(GameState::LoadGame().tiles[static_cast<size_t>(rules::TileIndex(x, y))], TileAt(x, y).GetBlockType());
    const std::vector<int> types = QueueTypes();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GameState::LoadGame().queue[static_cast<size_t>(i)], types[static_cast<size_t>(i)]);
    EXPECT_EQ(GameState::LoadGame().populationScore, population);
    EXPECT_EQ(GameState::LoadGame().joker.points, joker.points);
}

INSTANTIATE_TEST_SUITE_P(Grid, GridNewGameTest, testing::Values(1u, 2u, 3u, 1234u));

TEST_F(GridTest, BorderFadesInOverHalfASecond)
{
    // There is no wait for an idle board here, since the fade starts with the grid and would be
    // partly over.
    CreateGrid(true);
    EXPECT_FLOAT_EQ(grid->border->color.a, 0.0f);
    RunSeconds(0.25);
    // Halfway through the fade the alpha is only bounded, which leaves room for frame steps. The
    // exact value is checked at the end, one extra frame after the half second.
    EXPECT_GT(grid->border->color.a, 0.3f);
    EXPECT_LT(grid->border->color.a, 0.7f);
    RunSeconds(0.25 + FRAME_TIME);
    EXPECT_FLOAT_EQ(grid->border->color.a, 1.0f);
}

TEST_F(GridTest, ContinuedGameRestoresTheSavedBoardAndQueue)
{
    ContinueGame({{{0, 0}, 3}}, {2, 0, 1});
    EXPECT_EQ(BoardTypes(), (Layout{{{0, 0}, 3}}));
    EXPECT_EQ(TileAt(0, 0).GetSceneObject().name, "Tile_0_0");
    EXPECT_EQ(QueueTypes(), (std::vector<int>{2, 0, 1}));
    const std::vector<glm::vec3> queue = QueuePositions();
    for (size_t k = 0; k < queue.size(); ++k)
        EXPECT_NEAR(queue[k].z, Grid::QueueSlot(static_cast<int>(k)).z, 1e-4f);
    // Restoring adds no score.
    EXPECT_TRUE(popUps.empty());
    // The restored building of type 3 would have brought points had it been placed, so a zero here
    // shows that restoring bypasses scoring.
    EXPECT_EQ(shared->populationScore, 0);
}

TEST_F(GridTest, SavedGameLoadsBackAsItWas)
{
    Random::Seed(5);
    CreateGrid(true);
    ASSERT_TRUE(WaitUntilIdle());
    // The seeded start may already occupy some of these tiles, and a tap there would be refused,
    // so just the free ones are played.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {4, 4}, {2, 2}, {0, 4}})
        if (TileAt(x, y).GetBlockType() == -1)
            Place(x, y);
    const Layout board = BoardTypes();
    const std::vector<int> queue = QueueTypes();
    // Without a save the second grid would have nothing to restore, and the comparisons below
    // would mean nothing.
    ASSERT_EQ(store->GetInt("IsGameSaved"), 1);

    // The old grid goes first, with a frame for its destruction to finish, so the restored board
    // cannot mix with its objects.
    Scene().Destroy(grid->GetSceneObject());
    RunSeconds(FRAME_TIME);
    CreateGrid(false);
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(BoardTypes(), board);
    EXPECT_EQ(QueueTypes(), queue);
}

TEST_F(GridTest, DamagedSaveRestoresWhatItCanAndNeverStops)
{
    test::LogCapture log;
    // Types 42 and -5 have no template, and -5 is not the empty mark -1 either, so both tiles stay
    // empty and are named in the log. In the queue just the middle entry is valid.
    ContinueGame({{{1, 1}, 42}, {{2, 2}, 1}, {{3, 3}, -5}}, {99, 0, -3});
    EXPECT_EQ(BoardTypes(), (Layout{{{2, 2}, 1}}));
    const std::vector<int> queue = QueueTypes();
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[1], 0);
    // The damaged entries are replaced by some valid type. Which one is left open, so only the
    // range is checked.
    for (int type : {queue[0], queue[2]})
        EXPECT_TRUE(type >= 0 && type < static_cast<int>(grid->blocks.size())) << type;
    const std::string written = log.All();
    EXPECT_NE(written.find("Tile_1_1"), std::string::npos) << written;
    EXPECT_NE(written.find("Tile_3_3"), std::string::npos) << written;
    EXPECT_NE(written.find("99"), std::string::npos) << written;
    // The board plays on.
    Place(0, 0);
    EXPECT_NE(TileAt(0, 0).GetBlockType(), -1);
}

TEST_F(GridTest, TapPlacesTheHeadScoresItAndMovesTheQueueOn)
{
    ContinueGame({}, {1, 0, 2});
    ClearRecords();
    Place(2, 2);

    const int score = shared->mergeScore.at(1);
    EXPECT_EQ(BoardTypes(), (Layout{{{2, 2}, 1}}));
    // One placement of type 1 gives one pop-up in pass 1 and no merge, so mergeIterations stays at
    // 1.
    EXPECT_EQ(popUps, (std::vector<PopUp>{{&TileAt(2, 2), score, 1}}));
    EXPECT_EQ(shared->populationScore, score);
    EXPECT_EQ(shared->joker.points, score);
    EXPECT_EQ(grid->mergeIterations, 1);
    EXPECT_EQ(Count("OnScoreChanged"), 1);
    EXPECT_EQ(Count("OnBuildingMerged"), 0);

    // The building really came down onto the tile and left the simulation there.
    Building* building = TileAt(2, 2).GetBuilding();
    EXPECT_EQ(Count("OnBuildingPlaced"), 1);
    EXPECT_TRUE(building->isPlaced);
    EXPECT_EQ(building->GetSceneObject().GetComponent<physics::RigidBody>(), nullptr);
    EXPECT_NEAR(building->GetSceneObject().GetWorldPosition().y, 0.0f, 0.01f);

    // The queue moved on by one and was refilled behind.
    const std::vector<int> queue = QueueTypes();
    ASSERT_EQ(queue.size(), 3u);
    // From 1, 0, 2 the tap takes the 1, leaving 0 and 2 to move forward. The refill in the last
    // slot is drawn, so its type is not checked, but its creation is counted below.
    EXPECT_EQ(queue[0], 0);
    EXPECT_EQ(queue[1], 2);
    const std::vector<glm::vec3> positions = QueuePositions();
    for (size_t k = 0; k < positions.size(); ++k)
        EXPECT_NEAR(positions[k].z, Grid::QueueSlot(static_cast<int>(k)).z, 1e-4f);
    EXPECT_EQ(Count("OnBuildingCreated"), 1);

    // Loading the save again shows that it was written after the placement and the queue's move,
    // as it holds the new tile, the new head and the new score.
    EXPECT_EQ(GameState::LoadGame().tiles[static_cast<size_t>(rules::TileIndex(2, 2))], 1);
    EXPECT_EQ(GameState::LoadGame().queue[static_cast<size_t>(0)], 0);
    EXPECT_EQ(GameState::LoadGame().populationScore, score);
}

TEST_F(GridTest, TapsThatHitNoFreeTileChangeNothing)
{
    ContinueGame({{{2, 2}, 0}}, {1, 1, 2});
    // Clears the saved mark, so that a save caused by a refused tap would show up as 1.
    GameState::SetIsGameSaved(0);
    struct Case
    {
        const char* what;
        std::function<void()> press;
    };
    // The joker menu row has to stay last: it changes the game mode and the loop does not change
    // it back, so rows after it would run on a board that is not ready.
    const Case cases[] = {
        {"occupied tile", [this] { Tap(2, 2); }},
        {"beside the board", [this] { driver.TapScreen({5.0f, 5.0f}); }},
        {"board not ready",
         [this]
         {
             shared->SetGameAction(GameAction::JokerMenu);
             Tap(0, 0);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ClearRecords();
        c.press();
        // Gives a wrongly accepted placement time to show itself, as its effects come over several
        // frames.
        RunSeconds(1.0);
        EXPECT_EQ(BoardTypes(), (Layout{{{2, 2}, 0}}));
        EXPECT_EQ(QueueTypes(), (std::vector<int>{1, 1, 2}));
        EXPECT_EQ(shared->populationScore, 0);
        EXPECT_TRUE(popUps.empty());
        EXPECT_EQ(store->GetInt("IsGameSaved"), 0);
    }
    // Each press raised the board's click once: the input listener is its one sender.
    EXPECT_EQ(Count("OnLeftMouseClick"), 1);
}

// A tap on an occupied tile, or while a placement runs, says so and changes nothing: the building there
// wiggles and comes back to rest, and a soft sound is asked for; a placing tap and taps outside play do
// neither.
TEST_F(GridTest, ATapThatCannotPlaceShakesItsBuildingAndChangesNothing)
{
    ContinueGame({{{2, 2}, 3}, {{0, 4}, 1}}, {0, 1, 0});
    SceneObject& townhouse = TileAt(2, 2).GetBuilding()->GetSceneObject();
    // A copy, not a reference, since the rotation changes during the wiggle and has to be compared
    // with its value at rest.
    const glm::quat rest = townhouse.localRotation;
    struct Case
    {
        const char* what;
        std::function<void()> press;
        bool refused;
        bool shakes;
    };
    // The two flags are separate because a refusal needs no building: a free tile tapped during a
    // placement is refused, yet nothing there can shake. With the joker menu open the tap is not a
    // refusal at all.
    const Case cases[] = {
        {"occupied tile", [this] { Tap(2, 2); }, true, true},
        {"free tile while a placement runs",
         [this]
         {
             Tap(4, 0);
             // Makes sure the second tap falls into the running placement. Clearing the records
             // afterwards leaves just the events of that second tap to be counted.
             ASSERT_FALSE(grid->IsGridReady());
             ClearRecords();
             Tap(3, 3);
         },
         true, false},
        {"occupied tile while a placement runs",
         [this]
         {
             Tap(4, 1);
             ClearRecords();
             Tap(2, 2);
         },
         true, true},
        {"joker menu open",
         [this]
         {
             shared->SetGameAction(GameAction::JokerMenu);
             Tap(2, 2);
         },
         false, false},
        {"a placing tap", [this] { Tap(1, 1); }, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WaitUntilIdle());
        ClearRecords();
        const Layout before = BoardTypes();
        const int score = shared->populationScore;
        c.press();
        float turned = 0.0f;
        // The wiggle ends at rest, so one look at a fixed moment could miss it. The largest turn
        // over 30 frames is kept instead.
        for (int frame = 0; frame < 30; ++frame)
        {
            // The angle between the two rotations, from their dot product, cos of half of it.
            const float halfCos = std::min(1.0f, std::abs(glm::dot(rest, townhouse.localRotation)));
            // The clamp to 1 keeps rounding from making acos return NaN, and the absolute value
            // treats q and -q as the same rotation. A halfCos of 0.99966 comes to about 3 degrees,
            // the least that counts as a shake.
            turned = std::max(turned, glm::degrees(2.0f * std::acos(halfCos)));
            world.engine->Frame();
        }
        EXPECT_EQ(Count("OnTapRefused"), c.refused ? 1 : 0);
        if (c.shakes)
            EXPECT_GT(turned, 3.0f);
        else
            EXPECT_LT(turned, 0.01f);
        // The joker menu row leaves a mode in which the board is never ready, so the mode is put
        // back before waiting.
        shared->SetGameAction(GameAction::HighscoreGame);
        ASSERT_TRUE(WaitUntilIdle());
        // Compared exactly: the wiggle has to restore the rotation itself, or small errors would
        // add up over many taps.
        EXPECT_EQ(townhouse.localRotation, rest);
        EXPECT_EQ(TileAt(2, 2).GetBlockType(), 3);
        EXPECT_EQ(TileAt(3, 3).GetBlockType(), rules::EMPTY); // the refused free tile stays free
        // This selects the joker menu row. The two rows with a running placement are left out, as
        // their own first tap rightly changes the board and the score.
        if (!c.refused && c.shakes == false && std::string(c.what) != "a placing tap")
        {
            EXPECT_EQ(BoardTypes(), before);
            EXPECT_EQ(shared->populationScore, score);
        }
        if (std::string(c.what) == "occupied tile")
        {
            EXPECT_EQ(BoardTypes(), before);
            EXPECT_EQ(shared->populationScore, score);
        }
    }
}

// Counts the presses a widget receives.
struct PressCounter : ui::PointerHandler
{
    int presses = 0;
    void OnPointerEnter() override {}
    void OnPointerExit() override {}
    void OnPointerDown() override { ++presses; }
    void OnPointerUp() override {}
};

TEST_F(GridTest, APressThatAWidgetTakesNeverReachesTheBoard)
{
    ContinueGame({}, {0, 0, 0});
    // A button covering the whole screen, over the board.
    SceneObject& canvas = Scene().CreateObject("Canvas");
    canvas.AddComponent<ui::Canvas>();
    SceneObject& cover = Scene().CreateObject("Cover", &canvas);
    auto* rect = cover.AddComponent<ui::RectTransform>();
    // Anchors at opposite corners with no extra size stretch the rectangle over its whole parent,
    // so the tap on the board is sure to hit it.
    rect->anchorMin = {0.0f, 0.0f};
    rect->anchorMax = {1.0f, 1.0f};
    rect->sizeDelta = {0.0f, 0.0f};
    cover.AddComponent<ui::Image>();
    PressCounter counter;
    // The bare component is there just to give the registration one to take; the presses arrive at
    // the counter.
    world.engine->GetPointerDispatch().Register(cover, *cover.AddComponent<Component>(), counter);
    ClearRecords();

    Tap(2, 2);
    RunSeconds(1.0);
    EXPECT_EQ(counter.presses, 1);
    EXPECT_EQ(Count("OnLeftMouseClick"), 0);
    EXPECT_TRUE(BoardTypes().empty());

    // Without the widget the same press is a tap on the board.
    cover.SetActive(false);
    Place(2, 2);
    EXPECT_EQ(counter.presses, 1);
    EXPECT_EQ(Count("OnLeftMouseClick"), 1);
    EXPECT_EQ(BoardTypes(), (Layout{{{2, 2}, 0}}));
}

TEST_F(GridTest, SharedDataWithoutAScoreForEveryBuildingIsAnErrorBeforePlay)
{
    // Leaves one score fewer than there are building types. This has to happen before the grid is
    // created, since the check runs at its start.
    shared->mergeScore.pop_back();
    try
    {
        CreateGrid(true);
        FAIL() << "the board started without a score for its highest building";
    }
    catch (const FatalError& error)
    {
        EXPECT_NE(std::string(error.what()).find("merge scores"), std::string::npos) << error.what();
    }
}

TEST_F(GridTest, HighlightShowsWhileTheBoardIsReadyOnly)
{
    ContinueGame({}, {0, 0, 0});
    ParticleSystem* particles = grid->nextBuildingParticles.at(0);
    RunSeconds(0.5);
    const float alpha = grid->nextBuildingHighlight->color.a;
    EXPECT_GT(alpha, 0.0f);
    EXPECT_TRUE(particles->GetSceneObject().IsActiveSelf());
    EXPECT_GE(particles->GetPlayCount(), 1u);
    RunSeconds(0.2);
    // The highlight is still growing after half a second, so the two readings differ.
    EXPECT_GT(grid->nextBuildingHighlight->color.a, alpha);

    shared->SetGameAction(GameAction::JokerMenu);
    RunSeconds(FRAME_TIME);
    EXPECT_FLOAT_EQ(grid->nextBuildingHighlight->color.a, 0.0f);
    EXPECT_FALSE(particles->GetSceneObject().IsActiveSelf());

    // A board that no longer runs leaves highlight, particles and tile outlines alone.
    shared->isRunning = false;
    shared->SetGameAction(GameAction::HighscoreGame);
    // Set by hand, so that a frame update which still tidied the outlines would be noticed by
    // switching it off.
    TileAt(1, 1).border->enabled = true;
    RunSeconds(0.5);
    EXPECT_FLOAT_EQ(grid->nextBuildingHighlight->color.a, 0.0f);
    EXPECT_FALSE(particles->GetSceneObject().IsActiveSelf());
    EXPECT_TRUE(TileAt(1, 1).border->enabled);
}

TEST_F(GridTest, LeavingTheLevelLetsBuildingsSinkAndRemovesTheTiles)
{
    ContinueGame({{{1, 1}, 2}, {{3, 3}, 4}}, {0, 0, 0});
    SceneObject& building = TileAt(1, 1).GetBuilding()->GetSceneObject();
    // Heights are noted before the fall begins, as each later check measures against them.
    const float restingHeight = building.GetWorldPosition().y;
    ObjectRef<SceneObject> tile(&TileAt(1, 1).GetSceneObject());
    SceneObject& queued = *grid->nextBlocks.back().Get();
    SceneObject& pedestal = *grid->GetSceneObject().FindByPath("QueuePedestal");
    const float queueHeight = queued.GetWorldPosition().y;
    const float pedestalHeight = pedestal.GetWorldPosition().y;
    grid->LetBlocksFallDown();
    EXPECT_FALSE(grid->nextBuildingHighlight->GetSceneObject().IsActiveSelf());
    // Still for the first second, then sinking at 5 units a second, give or take a frame.
    RunSeconds(1.0 - 1.5 * FRAME_TIME);
    EXPECT_FLOAT_EQ(building.GetWorldPosition().y, restingHeight);
    RunSeconds(0.2);
    const float sinking = building.GetWorldPosition().y;
    EXPECT_LT(sinking, restingHeight);
    RunSeconds(0.5);
    // Half a second at 5 units a second is 2.5 units, with one frame's travel as tolerance.
    EXPECT_NEAR(building.GetWorldPosition().y, sinking - 2.5f, 5.0f * FRAME_TIME);
    // The queue and its pedestal sink with the board.
    EXPECT_LT(queued.GetWorldPosition().y, queueHeight - 2.5f);
    EXPECT_LT(pedestal.GetWorldPosition().y, pedestalHeight - 2.5f);
    ASSERT_TRUE(tile);
    // The waits add up to 1.7 seconds less 1.5 frames; this one brings them to 3 seconds and half
    // a frame, by which time the tiles are gone.
    RunSeconds(1.3 + 2.0 * FRAME_TIME);
    EXPECT_FALSE(tile);
}

} // namespace
} // namespace velmora
