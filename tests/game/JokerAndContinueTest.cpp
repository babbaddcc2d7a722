// Jokers bought through the menu and games continued from the store, played through the program's own
// driver as a player would: the purchase counts once and is kept at once, and a saved full board ends.

#include "rules/BoardRules.h"
#include "board/Grid.h"
#include "services/GameState.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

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
