#include "core/Logger.h"
#include "platform/net/HttpClient.h"
#include "platform/scene/Fields.h"
#include "platform/store/SettingsStore.h"
#include "services/GameState.h"
#include "services/HighscoreManager.h"
#include "support/LogCapture.h"
#include "support/TestCertificate.h"
#include "support/TestEngine.h"
#include "support/TlsTestServer.h"

#include <gtest/gtest.h>
#include <string>

namespace velmora
{
namespace
{

TEST(HighscoreDecisionTest, UploadsANewBestOrAnUnconfirmedOne)
{
    struct Case
    {
        std::optional<int> storedBest;
        std::optional<std::string> uuid;
        int score;
        bool upload;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 800, true}, // first game ever
        {500, "ab-cd", 300, false},              // confirmed best, lower game
        {500, "ab-cd", 500, false},
        {500, "", 300, true},                    // the last upload failed
        {500, "ab-cd", 700, true},               // a new best
    };
    for (const Case& c : cases)
    {
        auto store = SettingsStore::OpenInMemory();
        SettingsStore::SetCurrent(store.get());
        if (c.storedBest)
            store->SetInt("HighscoreValue", *c.storedBest);
        if (c.uuid)
            store->SetString("HighscoreUUID", *c.uuid);
        EXPECT_EQ(HighscoreManager::ShouldUploadScore(c.score), c.upload) << c.score;
        SettingsStore::SetCurrent(nullptr);
    }
}

TEST(HighscoreEntryTest, ReadsTheAnswerLine)
{
    struct Case
    {
        const char* csv;
        bool valid;
        int population;
        int icon;
        int rank;
        const char* uuid;
    };
    const Case cases[] = {
        {"Android,700,5,12,ab-cd", true, 700, 5, 12, "ab-cd"},
        {"Android,700,5,12", true, 700, 5, 12, ""},
        {"Android, 700 ,+5,12,id,extra", true, 700, 5, 12, "id"},
        {"Android,700,5,12,ab-cd\n", true, 700, 5, 12, "ab-cd\n"},
        {"Android,x,5,12", false, 0, 5, 12, ""},
        {"Android,700,5", false, 700, 5, 0, ""},
        {"Android,99999999999,5,1", false, 0, 5, 1, ""},
        {"", false, 0, 0, 0, ""},
    };
    for (const Case& c : cases)
    {
        const HighscoreEntryData entry(c.csv);
        EXPECT_EQ(entry.isValid, c.valid) << c.csv;
        EXPECT_EQ(entry.population, c.population) << c.csv;
        EXPECT_EQ(entry.cityIcon, c.icon) << c.csv;
        EXPECT_EQ(entry.nr, c.rank) << c.csv;
        EXPECT_EQ(entry.uuid, c.uuid) << c.csv;
    }
    EXPECT_EQ(HighscoreEntryData("Velmora Town,1,2,3").cityName, "Velmora Town");
}

// Uploads against a server on 127.0.0.1 whose answer each case sets.
struct HighscoreUploadTest : ::testing::Test
{
    static constexpr const char* CREDENTIAL = "velmo:abcdefghij£klmnopqr";
    test::TestCertificate certificate;
    test::TestEngine world;
    std::unique_ptr<SettingsStore> store = SettingsStore::OpenInMemory();
    test::TlsTestServer server{certificate};

    void SetUp() override
    {
        // The level the game runs with; each case that reads the information lines lowers it.
        Logger::SetLogLevel(LogLevel::ERROR);
        SettingsStore::SetCurrent(store.get());
        Configure(server.Port());
    }
    void TearDown() override
    {
        HighscoreManager::Configure({}, nullptr);
        SettingsStore::SetCurrent(nullptr);
    }
    void Configure(int port)
    {
        HighscoreServerSettings settings;
        settings.host = "127.0.0.1";
        settings.credential = CREDENTIAL;
        settings.caFile = certificate.CertFile();
        settings.port = port;
        HighscoreManager::Configure(settings, &world.engine->GetHttpClient());
    }
    void Answer(int status, std::string body)
    {
        server.SetHandler([status, body](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, "text/plain");
        });
    }
    // Runs the upload as the controller does and waits for it to end.
    void Upload(int score, int icon = 5)
    {
        auto* owner = world.Make<Component>("uploader");
        ProcessHandle upload = owner->StartProcess(HighscoreManager::UploadScore("Android", score, icon));
        for (int frame = 0; frame < 20000 && upload.IsRunning(); ++frame)
        {
            world.engine->GetHttpClient().WaitForActivity(5);
            world.engine->Frame();
        }
        ASSERT_FALSE(upload.IsRunning());
    }
};

TEST_F(HighscoreUploadTest, SendsOnePutWithBasicAuthorizationAndStoresTheConfirmedEntry)
{
    Answer(200, "Android,850,5,3,ab-cd");
    Logger::SetLogLevel(LogLevel::FINEST);
    test::LogCapture log;
    Upload(850);
    Logger::SetLogLevel(LogLevel::ERROR);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].target, "/velmora/highscore/");
    EXPECT_EQ(requests[0].body, "Android,850,5");
    EXPECT_EQ(requests[0].body.size(), 13u);
    // "velmo:abcdefghij£klmnopqr" as ISO-8859-1 bytes, Base64-encoded.
    const auto authorization = requests[0].headers.find("Authorization");
    ASSERT_NE(authorization, requests[0].headers.end());
    EXPECT_EQ(authorization->second, "Basic dmVsbW86YWJjZGVmZ2hpaqNrbG1ub3Bxcg==");

    EXPECT_EQ(GameState::LoadHighscoreUUID(), "ab-cd");
    EXPECT_EQ(GameState::LoadHighscoreValue(), 850);
    EXPECT_EQ(GameState::LoadHighscoreRank(), 3);
    EXPECT_FALSE(HighscoreManager::HasError());
    const std::string text = log.All();
    for (const char* line : {"...Update Score...", "Upload successful", "Update Highscore Cache", "UUID: ab-cd",
                             "Population: 850", "Rank: 3", "Entry is valid = True"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("abcdefghij"), std::string::npos);
    EXPECT_EQ(text.find("dmVsbW86"), std::string::npos);
}

TEST_F(HighscoreUploadTest, EveryFailureStoresTheSentScoreAsUnconfirmed)
{
    struct Case
    {
        int status;
        const char* body;
        const char* logged;
        bool valid;
    };
    const Case cases[] = {
        {500, "Android,900,5,1,x", "HTTP/1.1 500", false},
        {401, "", "HTTP/1.1 401", false},
        {200, "", "Upload not successful", false},
        {200, "Android,900,5", "fields", false},
        {200, "Android,x,5,12", "Entry is valid = False", false},
        {200, "Android,700,5,12", "Upload successful", true},
    };
    for (const Case& c : cases)
    {
        store = SettingsStore::OpenInMemory();
        SettingsStore::SetCurrent(store.get());
        Answer(c.status, c.body);
        Logger::SetLogLevel(LogLevel::FINEST);
        test::LogCapture log;
        Upload(640);
        Logger::SetLogLevel(LogLevel::ERROR);
        EXPECT_NE(log.All().find(c.logged), std::string::npos) << c.body << "\n" << log.All();
        EXPECT_EQ(GameState::LoadHighscoreValue(), c.valid ? 700 : 640) << c.body;
        EXPECT_EQ(GameState::LoadHighscoreRank(), c.valid ? 12 : -1) << c.body;
        EXPECT_EQ(GameState::LoadHighscoreUUID(), "") << c.body;
        // Without a confirmed identifier the next game over uploads again, even with a lower score.
        EXPECT_TRUE(HighscoreManager::ShouldUploadScore(10)) << c.body;
    }
}

TEST_F(HighscoreUploadTest, ALowerGameResendsTheStoredBestAndNoNetworkIsAFailure)
{
    GameState::SaveHighscoreValue(500);
    GameState::SaveHighscoreUUID("");
    Answer(200, "Android,500,5,7,id-7");
    Upload(300);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].body, "Android,500,5");
    EXPECT_EQ(GameState::LoadHighscoreRank(), 7);

    // Nothing listens on the stopped server's port.
    const int port = server.Port();
    server.Stop();
    Configure(port);
    test::LogCapture log;
    Upload(900);
    ASSERT_FALSE(log.Entries().empty());
    EXPECT_EQ(log.Entries().front().first, log::Severity::Error); // the transport's error text
    EXPECT_EQ(GameState::LoadHighscoreValue(), 900);
    EXPECT_EQ(GameState::LoadHighscoreRank(), -1);
    EXPECT_TRUE(HighscoreManager::HasError());
}

TEST_F(HighscoreUploadTest, NoHostIsTheNoNetworkCase)
{
    HighscoreManager::Configure({}, &world.engine->GetHttpClient());
    Upload(120);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(GameState::LoadHighscoreValue(), 120);
    EXPECT_EQ(GameState::LoadHighscoreRank(), -1);
}

} // namespace
} // namespace velmora
