// A game closed in the middle and continued later goes on with the same record: its stream is reached
// again by replaying the saved record, and the finished game's replay holds every input of both sittings.

#include "app/Application.h"
#include "app/Autoplay.h"
#include "app/GameDriver.h"
#include "app/GameView.h"
#include "rules/Replay.h"
#include "services/GameSession.h"
#include "services/GameState.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace velmora
{
namespace
{

AppOptions OptionsFor(const test::TempFolder& folder, uint64_t seed)
{
    AppOptions options;
    options.dataDir = folder.Path();
    options.configFile = folder.Write("config.toml", "");
    options.seed = seed;
    return options;
}

// Presses a main-menu button once the menu takes presses.
void ClickInMenu(GameDriver& driver, const char* button)
{
    ASSERT_TRUE(driver.RunUntil([&] { return driver.View().Mode() == GameAction::MainMenu; }, 60.0));
    driver.Wait(1.0);
    driver.Click(button);
    ASSERT_TRUE(driver.RunUntil([&] { return driver.View().Mode() == GameAction::HighscoreGame; }, 60.0));
}

// Taps the bot's choice until the game is over or moves taps were made.
void Play(GameDriver& driver, int moves)
{
    const GameView& view = driver.View();
    const std::vector<int32_t> scores = view.Shared().mergeScore;
    for (int move = 0; move < moves && view.Shared().isRunning; ++move)
    {
        ASSERT_TRUE(driver.RunUntil([&] { return view.IsIdle(); }, 60.0));
        if (!view.Shared().isRunning)
            break;
        const std::optional<int> tile = ChooseTile(view.BoardTypes(), view.QueueTypes(), scores);
        ASSERT_TRUE(tile);
        driver.TapTile(*tile / rules::BOARD_SIDE, *tile % rules::BOARD_SIDE);
    }
    ASSERT_TRUE(driver.RunUntil([&] { return view.IsIdle(); }, 60.0));
}

TEST(ContinuedRecord, AGameContinuedAfterAClosingFinishesWithOneWholeReplay)
{
    const test::TempFolder folder;
    std::vector<rules::ReplayInput> firstSitting;
    {
        Application application(OptionsFor(folder, 41));
        GameDriver driver(application.GetEngine(), application.GetBackend());
        GameState::SetHasSeenTutorialHint();
        ClickInMenu(driver, "NewGame");
        Play(driver, 40);
        ASSERT_TRUE(driver.View().Shared().isRunning);
        firstSitting = GameSession::Record().inputs;
        ASSERT_EQ(firstSitting.size(), 40u);
        // The program ends here, in the middle of the game, as a closed or killed one does after a save.
    }
    {
        // Another seed: the engine's generator must play no part in the board's draws.
        Application application(OptionsFor(folder, 999));
        GameDriver driver(application.GetEngine(), application.GetBackend());
        const GameView& view = driver.View();
        const SavedGame saved = GameState::LoadGame();
        ClickInMenu(driver, "Continue");
        ASSERT_TRUE(GameSession::IsRecording());
        EXPECT_EQ(GameSession::Record().inputs, firstSitting);
        ASSERT_NE(GameSession::Machine(), nullptr);
        EXPECT_EQ(GameSession::Machine()->State(), saved);
        Play(driver, 1000);
        ASSERT_TRUE(driver.RunUntil([&] { return view.Mode() == GameAction::GameOver; }, 60.0));
        driver.Wait(1.0);
        const int32_t population = view.Shared().populationScore;

        const rules::ParsedReplay filed = rules::ParseReplay(GameState::LoadLastReplay());
        ASSERT_TRUE(filed.replay) << filed.error.Describe();
        ASSERT_GT(filed.replay->inputs.size(), firstSitting.size());
        EXPECT_TRUE(std::equal(firstSitting.begin(), firstSitting.end(), filed.replay->inputs.begin()));
        rules::VerifyOptions finished;
        finished.requireFinished = true;
        const rules::Verification verified = rules::VerifyReplay(*filed.replay, GameSession::RulesFromScene(), finished);
        ASSERT_TRUE(verified.Ok()) << verified.error.Describe();
        EXPECT_EQ(verified.final.populationScore, population);
        EXPECT_EQ(GameState::LoadStatistics().gamesPlayed, 1);
        // The two sittings' play time adds up.
        EXPECT_GT(GameState::LoadStatistics().playSeconds, 0);
    }
}

TEST(ContinuedRecord, ASaveWithoutAMatchingRecordGoesOnUnrecorded)
{
    const test::TempFolder folder;
    {
        Application application(OptionsFor(folder, 3));
        GameDriver driver(application.GetEngine(), application.GetBackend());
        GameState::SetHasSeenTutorialHint();
        ClickInMenu(driver, "NewGame");
        Play(driver, 5);
        // A save from before records were kept: the board is there, its record is not.
        GameState::SaveGame(GameState::LoadGame(), {});
    }
    Application application(OptionsFor(folder, 3));
    GameDriver driver(application.GetEngine(), application.GetBackend());
    const GameView& view = driver.View();
    ClickInMenu(driver, "Continue");
    EXPECT_FALSE(GameSession::IsRecording());
    // It plays on, and its end files no replay and counts no verified game, but the board still works.
    Play(driver, 1000);
    ASSERT_TRUE(driver.RunUntil([&] { return view.Mode() == GameAction::GameOver; }, 60.0));
    EXPECT_EQ(GameState::LoadLastReplay(), "");
    EXPECT_GT(view.Shared().populationScore, 0);
}

} // namespace
} // namespace velmora
