// Jokers bought through the menu and games continued from the store, played through the program's own
// driver as a player would: the purchase counts once and is kept at once, and a saved full board ends.

#include "rules/BoardRules.h"
#include "board/Grid.h"
#include "services/GameState.h"
#include "core/GameEventManager.h"
#include "platform/store/SettingsStore.h"
#include "support/GameHarness.h"
#include "support/LogCapture.h"

#include <any>
#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

// A new game on a store whose tutorial hint was seen, with the board ready for a tap.
void StartGame(test::GameHarness& game)
{
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    GameState::SetHasSeenTutorialHint();
    game.StartNewGame();
    ASSERT_TRUE(game.RunUntil([&] { return game.View().IsIdle(); }));
}

void OpenJokerMenu(test::GameHarness& game, int cards)
{
    game.Shared().joker.cards = cards;
    game.Click("Joker");
    ASSERT_TRUE(game.RunUntilMode(GameAction::JokerMenu));
}

TEST(JokerPurchaseTest, PressingAnEntryAgainWhileTheMenuFadesOutBuysOnce)
{
    test::GameHarness game;
    StartGame(game);
    // The most expensive entry costs five cards: exactly what the player has.
    OpenJokerMenu(game, 5);
    game.Click("JokerBuilding4");
    ASSERT_EQ(game.Mode(), GameAction::Busy) << "the menu should be fading out after the purchase";
    game.Click("JokerBuilding4");
    game.Click("JokerBuilding4");
    ASSERT_TRUE(game.RunUntil([&] { return game.View().IsIdle(); }));

    EXPECT_EQ(game.Shared().joker.cards, 0);
    EXPECT_EQ(game.View().QueueTypes().at(0), 4);
}

TEST(JokerPurchaseTest, AnEntryThePlayerCannotAffordBuysNothing)
{
    test::GameHarness game;
    StartGame(game);
    OpenJokerMenu(game, 1);
    const int head = game.View().QueueTypes().at(0);
    // Cards taken away while the menu is open: the entry's price no longer fits.
    game.Shared().joker.cards = 0;
    game.Click("JokerBuilding1");
    game.Run(1.0);
    EXPECT_EQ(game.Mode(), GameAction::JokerMenu);
    EXPECT_EQ(game.Shared().joker.cards, 0);
    EXPECT_EQ(game.View().QueueTypes().at(0), head);
}

TEST(JokerPurchaseTest, APurchaseIsSavedAtOnceAndAContinuedGameHasIt)
{
    test::TempFolder folder;
    {
        test::GameHarness game({.dataFolder = &folder});
        StartGame(game);
        OpenJokerMenu(game, 3);
        game.Click("JokerBuilding2");
        // Saved in the frame of the purchase, long before the joker building appears in the queue.
        const SavedGame saved = GameState::LoadGame();
        EXPECT_EQ(saved.joker.cards, 1);
        EXPECT_EQ(saved.queue[0], 2);
        EXPECT_EQ(game.Shared().joker.cards, 1);
        EXPECT_TRUE(GameState::IsGameSaved());
    }
    // The program ended there; the player opens it again and continues.
    test::GameHarness game({.dataFolder = &folder});
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    game.Click("Continue");
    ASSERT_TRUE(game.RunUntil([&] { return game.View().IsIdle() && game.Mode() == GameAction::HighscoreGame; }));
    EXPECT_EQ(game.Shared().joker.cards, 1);
    EXPECT_EQ(game.View().QueueTypes().at(0), 2);
}

TEST(JokerPurchaseTest, AJokerEventWithoutATypeTheMenuOffersIsAnErrorAndChangesNothing)
{
    test::GameHarness game;
    StartGame(game);
    OpenJokerMenu(game, 5);
    const std::vector<int> queue = game.View().QueueTypes();
    auto& args = game.GetEngine().GetScene().Find("GameEventManager")->GetComponent<GameEventManager>()->eventArgs;
    // Out of range, no building at all, the highest type (never offered), no argument, the wrong kinds.
    const std::vector<std::vector<std::any>> unusable = {
        {std::any(int32_t{99})}, {std::any(int32_t{-1})}, {std::any(int32_t{8})}, {std::any(int32_t{7})},
        {},
        {std::any(std::string("2"))},
        {std::any(int64_t{2})},
        {std::any(int32_t{2}), std::any(int32_t{3})},
    };
    test::LogCapture log;
    for (const std::vector<std::any>& arguments : unusable)
    {
        args = arguments;
        game.Raise("OnPlaceJokerBuilding");
    }
    game.Run(1.0);
    EXPECT_EQ(game.Mode(), GameAction::JokerMenu);
    EXPECT_EQ(game.View().QueueTypes(), queue);
    size_t errors = 0;
    for (const auto& [severity, text] : log.Entries())
        errors += severity == log::Severity::Error && text.starts_with("OnPlaceJokerBuilding:") ? 1 : 0;
    EXPECT_EQ(errors, unusable.size()) << log.All();

    EXPECT_EQ(game.Shared().joker.cards, 5);

    // An offered type the cards do not pay for: the fifth entry costs five.
    game.Shared().joker.cards = 4;
    args = {std::any(int32_t{4})};
    game.Raise("OnPlaceJokerBuilding");
    game.Run(1.0);
    EXPECT_EQ(game.Mode(), GameAction::JokerMenu);
    EXPECT_EQ(game.View().QueueTypes(), queue);
    EXPECT_EQ(game.Shared().joker.cards, 4);
    EXPECT_NE(log.All().find("OnPlaceJokerBuilding: building type 4 costs 5 cards, 4 are left"), std::string::npos)
        << log.All();

    // A type the menu offers goes through and costs what a press would: the fourth entry, three cards.
    args = {std::any(int32_t{3})};
    game.Raise("OnPlaceJokerBuilding");
    ASSERT_TRUE(game.RunUntil([&] { return game.View().IsIdle(); }));
    EXPECT_EQ(game.Mode(), GameAction::HighscoreGame);
    EXPECT_EQ(game.View().QueueTypes().at(0), 3);
    EXPECT_EQ(game.Shared().joker.cards, 1);
}

TEST(ContinueTest, DamagedScoresContinueAsSafeValuesWithAnError)
{
    test::TempFolder folder;
    int32_t points = 0;
    {
        test::GameHarness game({.dataFolder = &folder});
        StartGame(game);
        points = game.Shared().joker.points;
        ASSERT_LE(points, rules::JOKER_POINT_LIMIT_START) << "the points would be damaged too";
        game.PressEscape();
        ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
        // The store damaged from outside: the board stays, the scores cannot be.
        SettingsStore& store = *SettingsStore::Current();
        store.SetInt(GameState::KEY_JOKER_CARDS, -5);
        store.SetInt(GameState::KEY_JOKER_POINT_LIMIT, INT32_MIN);
        store.SetInt(GameState::KEY_POPULATION_SCORE, -7);
        store.Flush();
    }
    test::GameHarness game({.dataFolder = &folder});
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    test::LogCapture log;
    game.Click("Continue");
    ASSERT_TRUE(game.RunUntil([&] { return game.View().IsIdle() && game.Mode() == GameAction::HighscoreGame; }));
    EXPECT_EQ(game.Shared().joker, (rules::JokerState{points, rules::JOKER_POINT_LIMIT_START, 0}));
    EXPECT_EQ(game.Shared().populationScore, 0);
    for (const char* key : {"jokerCards -5", "jokerPointLimit -2147483648", "populationScore -7"})
        EXPECT_NE(log.All().find(std::string("Saved ") + key + " is impossible"), std::string::npos) << log.All();
}

TEST(ContinueTest, AContinuedFullBoardGoesStraightToItsGameOver)
{
    test::TempFolder folder;
    {
        test::GameHarness game({.dataFolder = &folder});
        ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
        // What a program closed during its game over leaves: a full board, still saved.
        SavedGame full;
        full.populationScore = 4321;
        for (int tile = 0; tile < rules::TILE_COUNT; ++tile)
            full.tiles[static_cast<size_t>(tile)] = (rules::TileX(tile) + rules::TileY(tile)) % 2 == 0 ? 2 : 3;
        full.queue = {0, 1, 0};
        GameState::SaveGame(full);
        GameState::SetHasSeenTutorialHint();
    }
    test::GameHarness game({.dataFolder = &folder});
    ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
    game.Click("Continue");
    ASSERT_TRUE(game.RunUntilMode(GameAction::GameOver, 60.0));

    EXPECT_FALSE(game.Shared().isRunning);
    EXPECT_EQ(game.Shared().populationScore, 4321);
    EXPECT_EQ(game.Shared().highestBuilding, 3);
    // The score went through the highscore decision (no server is set, so it stands as unconfirmed) and
    // the finished game can no longer be continued.
    EXPECT_EQ(GameState::LoadHighscoreValue(), 4321);
    EXPECT_EQ(GameState::LoadHighscoreRank(), -1);
    EXPECT_FALSE(GameState::IsGameSaved());
}

} // namespace
} // namespace velmora
