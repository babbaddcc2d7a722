// A finished game's replay goes to the server beside the highscore upload, with the same credential: a
// normal game to the verified ranking, a daily city to its day's; the answered ranks are kept.

#include "app/Application.h"
#include "app/Autoplay.h"
#include "app/GameDriver.h"
#include "app/GameView.h"
#include "game/CityChoices.h"
#include "services/GameState.h"
#include "services/HighscoreManager.h"
#include "services/VerifiedUpload.h"
#include "support/TempFolder.h"
#include "support/TestCertificate.h"
#include "support/TlsTestServer.h"

#include <gtest/gtest.h>

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT

namespace velmora
{
namespace
{

// Without a date the path is that of the verified ranking, with one it is the day's. Text that is
// no date falls back to the verified path and never becomes part of the address.
TEST(VerifiedUpload, OnlyRealDatesReachThePath)
{
    EXPECT_EQ(VerifiedUpload::PathFor(std::nullopt), "/velmora/verified/");
    EXPECT_EQ(VerifiedUpload::PathFor(std::string("2026-12-25")), "/velmora/daily/2026-12-25/");
    EXPECT_EQ(VerifiedUpload::PathFor(std::string("../../admin")), "/velmora/verified/");
}

// Plays a normal game and a daily city in one application and expects four uploads: two
// highscores, one verified replay and one daily replay. Both replays and the ranks answered to
// them are then compared with what the game has stored.
TEST(VerifiedUpload, AFinishedGameSendsItsReplayBesideTheHighscoreAndKeepsTheVerifiedRanks)
{
    test::TestCertificate certificate;
    test::TlsTestServer server(certificate, [](const httplib::Request& request, httplib::Response& response) {
        // The ranks tell the three rankings apart.
        const int rank = request.path == "/velmora/highscore/" ? 3 : request.path == "/velmora/verified/" ? 7 : 2;
        // The second field depends on the body: 2345 bytes sent to the verified path are answered
        // with "city,345,1,7,0123456789abcdef".
        response.set_content("city," + std::to_string(request.body.size() % 1000) + ",1," + std::to_string(rank) +
                                 ",0123456789abcdef",
                             "text/plain");
    });
    // Declared before the application, so the folder outlives the program that writes into it.
    const test::TempFolder folder;
    AppOptions options;
    options.dataDir = folder.Path();
    options.configFile = folder.Write("config.toml", "");
    options.seed = 23;
    Application application(options);
    const std::string credential = "velmo:abcdefghijklmnopqrst";
    HighscoreManager::Configure({"127.0.0.1", credential, certificate.CertFile(), server.Port()},
                                &application.GetEngine().GetHttpClient());
    GameDriver driver(application.GetEngine(), application.GetBackend());
    const GameView& view = driver.View();
    Autoplay bot(driver);
    bot.PlayGame(23);
    // Both uploads of the normal game have to be in before the daily city starts.
    ASSERT_TRUE(driver.RunUntil([&] { return server.Requests().size() >= 2; }, 60.0));

    // The daily city, played to its end by the same choice of tiles.
    CityChoices::SetDailyDate(std::string("2026-12-25"));
    driver.Raise("OnDailyCity");
    ASSERT_TRUE(driver.RunUntil([&] { return view.Mode() == GameAction::HighscoreGame; }, 60.0));
    const std::vector<int32_t> scores = view.Shared().mergeScore;
    while (view.Shared().isRunning)
    {
        // The game can end while the board comes to rest, so isRunning is looked at again before a
        // tile is chosen.
        ASSERT_TRUE(driver.RunUntil([&] { return view.IsIdle(); }, 60.0));
        if (!view.Shared().isRunning)
            break;
        const std::optional<int> tile = ChooseTile(view.BoardTypes(), view.QueueTypes(), scores);
        ASSERT_TRUE(tile);
        // The index is split into x and y: on a side of 5, tile 13 would be x 2 and y 3.
        driver.TapTile(*tile / rules::BOARD_SIDE, *tile % rules::BOARD_SIDE);
    }
    // The mode alone is not enough, as the uploads may arrive after the game is over.
    ASSERT_TRUE(driver.RunUntil(
        [&] { return view.Mode() == GameAction::GameOver && server.Requests().size() >= 4; }, 60.0));
    // The date is static state and would carry over into later tests.
    CityChoices::SetDailyDate(std::nullopt);

    // Grouped by path because the uploads of one game may arrive in either order. The sizes are
    // asserted before front() is used, which needs a group that is not empty.
    std::map<std::string, std::vector<test::TlsTestServer::Recorded>> byPath;
    for (const auto& request : server.Requests())
        byPath[request.path].push_back(request);
    ASSERT_EQ(byPath["/velmora/highscore/"].size(), 2u);
    ASSERT_EQ(byPath["/velmora/verified/"].size(), 1u);
    ASSERT_EQ(byPath["/velmora/daily/2026-12-25/"].size(), 1u);
    const auto& verified = byPath["/velmora/verified/"].front();
    const auto& daily = byPath["/velmora/daily/2026-12-25/"].front();
    // The body is the replay exactly as it is exported: the newest is the daily city, the one before the
    // normal game.
    EXPECT_TRUE(daily.body == GameState::LoadLastReplay(0));
    EXPECT_TRUE(verified.body == GameState::LoadLastReplay(1));
    EXPECT_NE(daily.body.find("mode daily 2026-12-25\n"), std::string::npos);
    for (const auto* request : {&verified, &daily})
    {
        EXPECT_EQ(request->method, "PUT");
        // All uploads must carry the credential of the first highscore upload.
        EXPECT_EQ(request->headers.find("Authorization")->second,
                  byPath["/velmora/highscore/"].front().headers.find("Authorization")->second);
    }
    // 7 and 2 are the handler's ranks for the verified and the daily path; the highscore's 3 must
    // show up in neither.
    EXPECT_EQ(GameState::LoadVerifiedRank(), 7);
    EXPECT_EQ(GameState::LoadStatistics().bestDailyRank, 2);
    EXPECT_EQ(GameState::LoadStatistics().dailyPlayed, 1);
    // Takes back the pointer to the engine's HTTP client before the application is destroyed.
    HighscoreManager::Configure({}, nullptr);
}

} // namespace
} // namespace velmora

#endif
