#include "app/Application.h"
#include "app/GameDriver.h"
#include "platform/store/SettingsStore.h"
#include "services/GameState.h"
#include "services/HighscoreManager.h"
#include "support/ChildProcess.h"
#include "support/SilentServer.h"
#include "support/TempFolder.h"
#include "support/TestCertificate.h"
#include "support/TlsTestServer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>

namespace velmora
{
namespace
{

constexpr const char* CREDENTIAL = "velmo:abcdefghijklmnopqrst";
// Bounds that turn a hang into a failure; nothing waits for them when all goes well.
constexpr int WAIT_LIMIT_MILLISECONDS = 120'000;
constexpr double GAME_TIME_LIMIT = 600.0;

AppOptions OptionsFor(const test::TempFolder& dataFolder)
{
    AppOptions options;
    options.dataDir = dataFolder.Path();
    options.configFile = VELMORA_TEST_DIR "/data/empty-config.toml";
    options.seed = 7;
    return options;
}

void ConfigureHighscore(Application& application, int port, const std::string& caFile)
{
    HighscoreServerSettings settings{"127.0.0.1", CREDENTIAL, caFile, port};
    // Long limits: the kill must come during the upload, not after a timeout has already stored a failure.
    settings.connectTimeout = std::chrono::hours(1);
    settings.transferTimeout = std::chrono::hours(1);
    HighscoreManager::Configure(settings, &application.GetEngine().GetHttpClient());
}

// From the main menu to a board that takes taps, the tutorial hint answered as seen.
bool StartNewGame(GameDriver& driver)
{
    const GameView& view = driver.View();
    if (!driver.RunUntil([&] { return view.Mode() == GameAction::MainMenu; }, GAME_TIME_LIMIT))
        return false;
    GameState::SetHasSeenTutorialHint();
    driver.Raise("OnNewGame");
    return driver.RunUntil([&] { return view.Mode() == GameAction::HighscoreGame && view.IsIdle(); }, GAME_TIME_LIMIT);
}

// The simplest player, always the first free tile, until the board is full; the final population.
int32_t PlayToGameOver(GameDriver& driver)
{
    const GameView& view = driver.View();
    while (view.Shared().isRunning)
    {
        const GameView::Board board = view.BoardTypes();
        const auto free = std::find(board.begin(), board.end(), rules::EMPTY);
        if (free == board.end())
            break;
        const int index = static_cast<int>(free - board.begin());
        driver.TapTile(index / rules::BOARD_SIDE, index % rules::BOARD_SIDE);
        if (!driver.RunUntil([&] { return view.IsIdle(); }, GAME_TIME_LIMIT))
            return -1;
    }
    return view.Shared().populationScore;
}

// Plays one game to its end against a server that never answers and reports the final population
// through the pipe, then keeps the game running (and the upload waiting) until it is killed.
[[noreturn]] void PlayAndHang(const test::TempFolder& dataFolder, int serverPort, int reportEnd)
{
    int32_t population = -1;
    try
    {
        Application application(OptionsFor(dataFolder));
        ConfigureHighscore(application, serverPort, "");
        GameDriver driver(application.GetEngine(), application.GetBackend());
        if (StartNewGame(driver))
            population = PlayToGameOver(driver);
        if (write(reportEnd, &population, sizeof population) != sizeof population || population < 0)
            _exit(2);
        for (;;)
            driver.Wait(1.0);
    }
    catch (...)
    {
    }
    _exit(3);
}

// A game over whose upload is still running when the program is killed leaves its score in the store as
// unconfirmed, and the next game over, even one with a lower score, sends that score.
TEST(HighscoreKillTest, AScoreWhoseUploadIsKilledIsSentAtTheNextGameOver)
{
    test::TempFolder dataFolder;
    int32_t population = -1;
    {
        // No thread runs in this process while it forks: the silent server is a bare socket.
        const test::SilentServer silent;
        test::ChildProcess game = test::ChildProcess::Fork(
            [&](int reportEnd) { PlayAndHang(dataFolder, silent.Port(), reportEnd); });
        const bool reported = game.Read(&population, sizeof population, WAIT_LIMIT_MILLISECONDS);
        // The upload has connected and waits for the TLS answer: kill the program in the middle of it.
        const bool connected = reported && silent.AwaitConnection(WAIT_LIMIT_MILLISECONDS);
        const int status = game.Kill();
        ASSERT_TRUE(reported) << "the game did not reach its game over";
        ASSERT_GT(population, 0);
        ASSERT_TRUE(connected) << "the game over did not start an upload";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }

    {
        auto killed = SettingsStore::Open(dataFolder.Path() / "settings.db");
        EXPECT_TRUE(killed->HasKey("HighscoreUUID"));
        EXPECT_EQ(killed->GetString("HighscoreUUID", "(absent)"), "");
        EXPECT_EQ(killed->GetInt("HighscoreValue", -2), population);
        EXPECT_EQ(killed->GetInt("HighscoreRank", -2), -1);
    }

    // The next start: a new game that ends at once with population 0, against a server that answers.
    const test::TestCertificate certificate;
    test::TlsTestServer server(certificate, [population](const httplib::Request&, httplib::Response& response) {
        response.set_content("Android," + std::to_string(population) + ",5,4,id-4", "text/plain");
    });
    {
        Application application(OptionsFor(dataFolder));
        ConfigureHighscore(application, server.Port(), certificate.CertFile());
        GameDriver driver(application.GetEngine(), application.GetBackend());
        ASSERT_TRUE(StartNewGame(driver));
        ASSERT_LT(driver.View().Shared().populationScore, population);
        // As the board raises it when it is full.
        driver.View().Shared().isRunning = false;
        driver.Raise("OnGameOver");
        ASSERT_TRUE(driver.RunUntil([] { return GameState::HighscoreSubmitted(); }, GAME_TIME_LIMIT));
        EXPECT_EQ(GameState::LoadHighscoreValue(), population);
        EXPECT_EQ(GameState::LoadHighscoreRank(), 4);
        HighscoreManager::Configure({}, nullptr);
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].body.starts_with("Android," + std::to_string(population) + ","))
        << requests[0].body;
}

} // namespace
} // namespace velmora
