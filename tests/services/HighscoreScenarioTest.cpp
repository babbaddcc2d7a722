/*
 * Plays a complete game without a display and follows its score over a real TLS connection to the
 * reference server, into the store, through the view's dump and onto the main menu. The server
 * runs on its own thread, and the game lives in an inner scope so that it is gone before the
 * server is stopped. The order matters at both ends: the port must be bound before the game is
 * configured with it, and the manager must let go of the HTTP client before the game is destroyed.
 */
#include "HighscoreServer.h"
#include "app/GameView.h"
#include "board/Grid.h"
#include "board/Tile.h"
#include "services/GameState.h"
#include "services/HighscoreManager.h"
#include "support/GameHarness.h"
#include "support/TestCertificate.h"
#include "ui/UIMainMenu.h"

#include <gtest/gtest.h>
#include <thread>

namespace velmora
{
namespace
{

// A whole headless game, played through taps, ends with an upload to the reference server on 127.0.0.1,
// and the server's standing reaches the store and the next main menu.
TEST(HighscoreScenarioTest, AGameOverUploadsToTheReferenceServer)
{
    test::TestCertificate certificate;
    test::TempFolder serverFolder;
    const std::string credential = "velmo:abcdefghijklmnopqrst";
    HighscoreServer server({certificate.CertFile(), certificate.KeyFile(), serverFolder.Path() / "scores.db", credential});
    // Port 0 lets the system pick a free one, and Bind returns the port it got. Binding here,
    // ahead of the thread, makes the number known before the settings need it.
    const int port = server.Bind("127.0.0.1", 0);
    // Run blocks until Stop is called, hence a thread of its own.
    std::thread serving([&server] { server.Run(); });

    {
        test::GameHarness game({.seed = 5});
        HighscoreServerSettings settings{"127.0.0.1", credential, certificate.CertFile(), port};
        HighscoreManager::Configure(settings, &game.GetEngine().GetHttpClient());
        ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
        const GameView view(game.GetEngine());
        const auto before = Dump(view);
        EXPECT_TRUE(before["highscoreValue"].is_null());
        EXPECT_TRUE(before["highscoreRank"].is_null());
        EXPECT_EQ(before["highscoreSubmitted"], false);
        GameState::SetHasSeenTutorialHint();
        game.StartNewGame();

        // The simplest player: always the first free tile.
        int moves = 0;
        // The bound of 200 moves turns a game that does not end into a failure of the check below
        // the loop.
        while (game.Shared().isRunning && moves < 200)
        {
            Tile* free = game.FirstFreeTile();
            ASSERT_NE(free, nullptr);
            game.TapTile(free->x, free->y);
            ++moves;
            // The last tap fills the board and ends the game, and then the grid need not become
            // ready again. Waiting for readiness alone could hang on that move.
            ASSERT_TRUE(game.RunUntil([&] { return game.Shared().isGridReady || !game.Shared().isRunning; }));
        }
        ASSERT_FALSE(game.Shared().isRunning);
        ASSERT_TRUE(game.RunUntilMode(GameAction::GameOver));
        const int population = game.Shared().populationScore;
        // The sent score is stored as unconfirmed before the request goes out: wait for the confirmation.
        ASSERT_TRUE(game.RunUntil([] { return GameState::HighscoreSubmitted(); }, 600.0));

        EXPECT_EQ(GameState::LoadHighscoreValue(), population);
        // The score database is new in its temporary folder, so the only score in it ranks first.
        EXPECT_EQ(GameState::LoadHighscoreRank(), 1);
        EXPECT_TRUE(GameState::HighscoreSubmitted());
        const auto after = Dump(view);
        EXPECT_EQ(after["highscoreValue"], population);
        EXPECT_EQ(after["highscoreRank"], 1);
        EXPECT_EQ(after["highscoreSubmitted"], true);

        game.Raise("OnHighscoreGameFinished");
        ASSERT_TRUE(game.RunUntilMode(GameAction::MainMenu));
        game.Run(0.6);
        SceneObject* menu = game.GetEngine().GetScene().Find("UIMainMenu");
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->GetComponent<UIMainMenu>()->highscoreText->text, UIMainMenu::HighscoreText(population, 1));
        // The client belongs to the game's engine, so the manager must drop its pointer before
        // this scope ends.
        HighscoreManager::Configure({}, nullptr);
    }
    // Stop makes Run return; joining first would wait for ever.
    server.Stop();
    serving.join();
}

} // namespace
} // namespace velmora
