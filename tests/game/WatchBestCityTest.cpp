// "watch your best city" on the main menu: the best game played back through the board at the chosen
// speed, back to the menu at its end, with nothing saved, filed or counted.

#include "app/Application.h"
#include "app/Autoplay.h"
#include "app/GameDriver.h"
#include "app/GameView.h"
#include "game/ReplayPlayer.h"
#include "platform/frame/Time.h"
#include "services/GameSession.h"
#include "services/GameState.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace velmora
{
namespace
{

TEST(WatchBestCity, PlaysTheBestGameBackAtTheChosenSpeedAndReturnsToTheMenu)
{
    const test::TempFolder folder;
    AppOptions options;
    options.dataDir = folder.Path();
    options.configFile = folder.Write("config.toml", "");
    options.seed = 17;
    Application application(options);
    GameDriver driver(application.GetEngine(), application.GetBackend());
    const GameView& view = driver.View();
    Autoplay bot(driver);
    int32_t best = 0;
    for (uint64_t game = 0; game < 2; ++game)
        best = std::max(best, bot.PlayGame(17 + game).populationScore);
    const PlayerStatistics before = GameState::LoadStatistics();
    ASSERT_EQ(before.gamesPlayed, 2);

    // Two presses of the speed button: 4x.
    driver.Click("Speed");
    driver.Click("Speed");
    EXPECT_EQ(GameSession::PlaybackSpeed(), 4);
    const double start = view.GameTime();
    driver.Click("WatchBest");
    // The player looks at the game over in the frame after it comes.
    ASSERT_TRUE(driver.RunUntil(
        [&] { return view.Mode() == GameAction::GameOver && ReplayPlayer::LastOutcome() != ReplayPlayer::Outcome::Running; },
        3600.0));
    const double watched = view.GameTime() - start;
    EXPECT_EQ(view.Shared().populationScore, best);
    EXPECT_EQ(ReplayPlayer::LastOutcome(), ReplayPlayer::Outcome::Reached) << ReplayPlayer::LastMessage();
    ASSERT_TRUE(driver.RunUntil([&] { return view.Mode() == GameAction::MainMenu; }, 60.0));

    // The pace is the chosen one: each move waits a quarter of the normal pause.
    const rules::ParsedReplay replay = rules::ParseReplay(GameState::LoadBestReplay());
    ASSERT_TRUE(replay.replay);
    EXPECT_GT(watched, 0.9 * static_cast<double>(replay.replay->inputs.size()) * 1.2 / 4.0);
    // Watching counted no game and saved none; the next game is a normal one again.
    EXPECT_EQ(GameState::LoadStatistics(), before);
    EXPECT_FALSE(GameState::IsGameSaved());
    EXPECT_FALSE(GameSession::IsPlayback());
    GameSession::SetPlaybackSpeed(1);
}

} // namespace
} // namespace velmora
