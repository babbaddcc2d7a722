/*
 * Covers the highscore upload from the decision to send, through the parsing of the answer line,
 * to what the store holds after success, rejection, timeout or no network. The upload tests run
 * the real coroutine on a test engine against a local TLS server, and they drive it by alternating
 * network waits and engine frames. The rule they share is that the score is stored with an empty
 * identifier and rank -1 before it is sent, and that a valid answer alone replaces this. Settings,
 * store and log level are global, so the fixture sets them before each test and takes the
 * manager's settings and the store back afterwards.
 */
#include "core/Logger.h"
#include "platform/net/HttpClient.h"
#include "platform/net/TextEncoding.h"
#include "platform/scene/Fields.h"
#include "platform/store/SettingsStore.h"
#include "services/GameState.h"
#include "services/HighscoreManager.h"
#include "support/Gate.h"
#include "support/LogCapture.h"
#include "support/Polling.h"
#include "support/SilentServer.h"
#include "support/TestCertificate.h"
#include "support/TestEngine.h"
#include "support/TlsTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace velmora
{
namespace
{

TEST(HighscoreDecisionTest, UploadsANewBestOrAnUnconfirmedOne)
{
    struct Case
    {
        // An empty optional leaves the key out of the store, which is not the same as storing 0 or
        // an empty identifier.
        std::optional<int> storedBest;
        std::optional<std::string> uuid;
        int score;
        bool upload;
    };
    // A score is sent when it beats the stored best or when that best has no confirmed identifier.
    // Equalling the best is not enough: 500 against a confirmed 500 stays at home, while 300
    // against an unconfirmed 500 triggers an upload.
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
        // The store dies at the end of this round, so the global pointer to it has to go first.
        SettingsStore::SetCurrent(nullptr);
    }
}

TEST(HighscoreEntryTest, ReadsTheAnswerLine)
{
    struct Case
    {
        std::string csv;
        bool valid;
        int population;
        int icon;
        int rank;
        std::string uuid;
    };
    // The longest identifier allowed. The cases add a line end, which is not counted, and then one
    // more byte, which makes the entry invalid.
    const std::string longest(HighscoreEntryData::MAX_UUID_BYTES, 'a');
    // The fields are read one by one, and a number that cannot be read becomes 0 without stopping
    // the rest: "Android,x,5,12" still gives icon 5 and rank 12. A value too large for an int
    // counts as unreadable as well. Spaces, a plus sign and extra fields are accepted, and so is a
    // line without an identifier. A population of 0 is valid, whereas a rank has to be at least 1.
    const Case cases[] = {
        {"Android,700,5,12,ab-cd", true, 700, 5, 12, "ab-cd"},
        {"Android,700,5,12", true, 700, 5, 12, ""},
        {"Android, 700 ,+5,12,id,extra", true, 700, 5, 12, "id"},
        {"Android,700,5,12,ab-cd\n", true, 700, 5, 12, "ab-cd\n"},
        {"Android,x,5,12", false, 0, 5, 12, ""},
        {"Android,700,5", false, 700, 5, 0, ""},
        {"Android,99999999999,5,1", false, 0, 5, 1, ""},
        {"", false, 0, 0, 0, ""},
        // Numbers that read but cannot be a standing.
        {"Android,0,5,1,id", true, 0, 5, 1, "id"},
        {"Android,700,5,0,id", false, 700, 5, 0, "id"},
        {"Android,2147483647,9,-5,id", false, 2147483647, 9, -5, "id"},
        {"Android,-1,5,3,id", false, -1, 5, 3, "id"},
        // Identifiers: at most 128 bytes besides the line end, no control character inside.
        {"Android,700,5,12," + longest + "\r\n", true, 700, 5, 12, longest + "\r\n"},
        {"Android,700,5,12," + longest + "a", false, 700, 5, 12, longest + "a"},
        {"Android,700,5,12,\x1b[31mred", false, 700, 5, 12, "\x1b[31mred"},
        {"Android,700,5,12,ab\tcd", false, 700, 5, 12, "ab\tcd"},
        {"Android,700,5,12,ab\ncd\n", false, 700, 5, 12, "ab\ncd\n"},
        {"Android,700,5,12,ab\r", false, 700, 5, 12, "ab\r"},
        {"Android,700,5,12,ab\xc2\x9b", false, 700, 5, 12, "ab\xc2\x9b"},
        {"Android,700,5,12,Z\xc3\xbcrich", true, 700, 5, 12, "Z\xc3\xbcrich"},
        // Identifiers that are no text, or text that would read otherwise than it is.
        {"Android,700,5,12,\xff\xfe\xa0" "abc", false, 700, 5, 12, "\xff\xfe\xa0" "abc"},
        {"Android,700,5,12,ab\xc0\xaf", false, 700, 5, 12, "ab\xc0\xaf"},
        {"Android,700,5,12,ab\xe2\x80\xae" "dc", false, 700, 5, 12, "ab\xe2\x80\xae" "dc"},
        {"Android,700,5,12,\xe2\x81\xa7" "ab\xe2\x81\xa9", false, 700, 5, 12, "\xe2\x81\xa7" "ab\xe2\x81\xa9"},
        {"Android,700,5,12,ab\xe2\x80\x8f", false, 700, 5, 12, "ab\xe2\x80\x8f"},
    };
    for (const Case& c : cases)
    {
        // PrintToString escapes the control bytes, so a failing case does not send them to the
        // terminal.
        SCOPED_TRACE(testing::PrintToString(c.csv));
        const HighscoreEntryData entry(c.csv);
        // An invalid entry still carries the raw values it was given, including a hostile
        // identifier. Code that uses an entry must therefore look at isValid before it takes any
        // other field.
        EXPECT_EQ(entry.isValid, c.valid);
        EXPECT_EQ(entry.population, c.population);
        EXPECT_EQ(entry.cityIcon, c.icon);
        EXPECT_EQ(entry.nr, c.rank);
        EXPECT_EQ(entry.uuid, c.uuid);
    }
    EXPECT_EQ(HighscoreEntryData("Velmora Town,1,2,3").cityName, "Velmora Town");
}

// Uploads against a server on 127.0.0.1 whose answer each case sets.
struct HighscoreUploadTest : ::testing::Test
{
    // The pound sign is there on purpose: it is two bytes in UTF-8 but a single one, 0xA3, in
    // ISO-8859-1. A credential sent in the wrong encoding would give a different Authorization
    // header.
    static constexpr const char* CREDENTIAL = "velmo:abcdefghij£klmnopqr";
    test::TestCertificate certificate;
    test::TestEngine world;
    std::unique_ptr<SettingsStore> store = SettingsStore::OpenInMemory();
    // Built from the certificate, so it has to be declared after it.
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
        // The manager holds a pointer to the client of this fixture's engine, and GameState works
        // on this fixture's store. Both are released here because the members are destroyed right
        // after.
        HighscoreManager::Configure({}, nullptr);
        SettingsStore::SetCurrent(nullptr);
    }
    // Replaces the manager's settings as a whole. Tests call it again to change the port or to
    // shorten the limits.
    void Configure(int port, std::chrono::milliseconds connectTimeout = HIGHSCORE_CONNECT_TIMEOUT,
                   std::chrono::milliseconds transferTimeout = HIGHSCORE_TRANSFER_TIMEOUT)
    {
        HighscoreServerSettings settings;
        settings.host = "127.0.0.1";
        settings.credential = CREDENTIAL;
        settings.caFile = certificate.CertFile();
        settings.port = port;
        settings.connectTimeout = connectTimeout;
        settings.transferTimeout = transferTimeout;
        HighscoreManager::Configure(settings, &world.engine->GetHttpClient());
    }
    // The standing in the store as "uuid,value,rank".
    static std::string Standing()
    {
        // An unconfirmed score shows as a text that begins with a comma: ",640,-1" is an empty
        // identifier, the value 640 and rank -1.
        return GameState::LoadHighscoreUUID() + "," + std::to_string(GameState::LoadHighscoreValue()) + "," +
               std::to_string(GameState::LoadHighscoreRank());
    }
    void RunFrame()
    {
        // Lets the network make progress first; the frame that follows then gives the upload's
        // process the chance to see the result. Leaving out either half would stall the upload.
        world.engine->GetHttpClient().WaitForActivity(5);
        world.engine->Frame();
    }
    void Answer(int status, std::string body)
    {
        // The handler runs later, when a request arrives, so it keeps its own copies of the status
        // and the body.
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
        // The frame count is a bound against a hang. An upload that is still running afterwards
        // fails the check below.
        for (int frame = 0; frame < 20000 && upload.IsRunning(); ++frame)
            RunFrame();
        // A failed assertion here leaves just this helper; the calling test goes on with its own
        // checks.
        ASSERT_FALSE(upload.IsRunning());
    }
};

TEST_F(HighscoreUploadTest, SendsOnePutWithBasicAuthorizationAndStoresTheConfirmedEntry)
{
    Answer(200, "Android,850,5,3,ab-cd");
    // The lines expected below are information lines, which the fixture's ERROR level would hold
    // back. The level goes up before the upload and down again right after it.
    Logger::SetLogLevel(LogLevel::FINEST);
    test::LogCapture log;
    Upload(850);
    Logger::SetLogLevel(LogLevel::ERROR);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].target, "/velmora/highscore/");
    EXPECT_EQ(requests[0].body, "Android,850,5");
    // Seven letters, two commas, three digits and one more digit: 13 bytes, with no line end after
    // them.
    EXPECT_EQ(requests[0].body.size(), 13u);
    // "velmo:abcdefghij£klmnopqr" as ISO-8859-1 bytes, Base64-encoded.
    const auto authorization = requests[0].headers.find("Authorization");
    ASSERT_NE(authorization, requests[0].headers.end());
    EXPECT_EQ(authorization->second, "Basic dmVsbW86YWJjZGVmZ2hpaqNrbG1ub3Bxcg==");
    // No other header than HTTP's own: no Content-Type, no Accept.
    EXPECT_EQ(requests[0].HeaderNames(), "authorization content-length host");

    EXPECT_EQ(GameState::LoadHighscoreUUID(), "ab-cd");
    EXPECT_EQ(GameState::LoadHighscoreValue(), 850);
    EXPECT_EQ(GameState::LoadHighscoreRank(), 3);
    EXPECT_FALSE(HighscoreManager::HasError());
    const std::string text = log.All();
    for (const char* line : {"...Update Score...", "Upload successful", "Update Highscore Cache", "UUID: ab-cd",
                             "Population: 850", "Rank: 3", "Entry is valid = True"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The log is at its most talkative here, so this is where the credential would show up, either
    // as plain text or in its Base64 form.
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
    // The status is judged before the body: the 500 answer carries a perfectly valid line with
    // 900, and still 640 is stored. The last case is the one success, and it has no identifier.
    const Case cases[] = {
        {500, "Android,900,5,1,x", "HTTP/1.1 500", false},
        {401, "", "HTTP/1.1 401", false},
        {200, "", "Upload not successful", false},
        {200, "Android,900,5", "fields", false},
        {200, "Android,x,5,12", "Entry is valid = False", false},
        {200, "Android,700,5,-5,ab", "highscore answer rejected: rank -5 is below 1", false},
        {200, "Android,700,5,12", "Upload successful", true},
    };
    for (const Case& c : cases)
    {
        // Assigning destroys the previous store, which the global pointer still names until the
        // next line. Nothing may use GameState between the two.
        store = SettingsStore::OpenInMemory();
        SettingsStore::SetCurrent(store.get());
        Answer(c.status, c.body);
        Logger::SetLogLevel(LogLevel::FINEST);
        test::LogCapture log;
        Upload(640);
        Logger::SetLogLevel(LogLevel::ERROR);
        EXPECT_NE(log.All().find(c.logged), std::string::npos) << c.body << "\n" << log.All();
        // On success the server's numbers win over the sent ones: 640 went out, but the answer's
        // 700 and rank 12 are stored.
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
    // The empty identifier marks the stored 500 as unsent. The game that ends with 300 therefore
    // triggers an upload, but the request carries the better score, 500.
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
    // The 900 beats the stored 500, so it becomes the new best although it could not be sent. Its
    // rank is unknown and stays -1 until a later upload succeeds.
    EXPECT_EQ(GameState::LoadHighscoreValue(), 900);
    EXPECT_EQ(GameState::LoadHighscoreRank(), -1);
    EXPECT_TRUE(HighscoreManager::HasError());
}

TEST_F(HighscoreUploadTest, AHostileAnswerIsRejectedAndLoggedEscaped)
{
    // A best the server cannot beat, a negative rank and a 60 KB identifier that colours the terminal.
    Answer(200, "Android,2147483647,9,-5,\x1b[31m" + std::string(60 * 1024, 'x'));
    Logger::SetLogLevel(LogLevel::FINEST);
    test::LogCapture log;
    Upload(640);
    Logger::SetLogLevel(LogLevel::ERROR);

    // What is left is the state from before the request: the sent 640, with nothing of the answer.
    // Had 2147483647 been stored with an identifier, no later score could have beaten it.
    EXPECT_EQ(Standing(), ",640,-1");
    EXPECT_TRUE(HighscoreManager::HasError());
    EXPECT_TRUE(HighscoreManager::ShouldUploadScore(10)) << "the next game over uploads again";
    const auto entries = log.Entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
        return entry.first == log::Severity::Error && entry.second.find("rejected") != std::string::npos;
    })) << log.All();

    // A valid identifier keeps its line end in the store, and the log shows it escaped.
    Answer(200, "Android,850,5,3,ab-cd\r\n");
    test::LogCapture accepted;
    Logger::SetLogLevel(LogLevel::FINEST);
    Upload(850);
    Logger::SetLogLevel(LogLevel::ERROR);
    EXPECT_EQ(GameState::LoadHighscoreUUID(), "ab-cd\r\n");
    EXPECT_NE(accepted.All().find("UUID: ab-cd\\r\\n"), std::string::npos) << accepted.All();
    // Both captures are searched, since rejected and accepted answers are logged on different
    // paths.
    for (const auto& entries : {log.Entries(), accepted.Entries()})
        for (const auto& [severity, text] : entries)
            EXPECT_FALSE(HasControlCharacters(text)) << testing::PrintToString(text);

    // An identifier that turns the line around is rejected too, and the rejection stores nothing of it.
    Answer(200, "Android,900,5,2,ab\xe2\x80\xae" "dc");
    Upload(900);
    EXPECT_EQ(Standing(), ",900,-1");
}

TEST_F(HighscoreUploadTest, AStalledServerEndsTheUploadAsAConnectionFailure)
{
    // The game's limits; the cases below use small ones so that the test takes moments.
    EXPECT_EQ(HighscoreServerSettings{}.connectTimeout, std::chrono::seconds(10));
    EXPECT_EQ(HighscoreServerSettings{}.transferTimeout, std::chrono::seconds(30));

    test::GateOpener held;
    // The handler waits at the gate, so the request is received but no answer goes out while the
    // cases run.
    server.SetHandler([gate = held.gate](const httplib::Request&, httplib::Response&) { gate->Wait(); });
    const test::SilentServer silent;
    struct Case
    {
        const char* name;
        int port;
    };
    // The two cases stall at different stages: the first server does not answer the TLS handshake,
    // the second completes it and takes the request. Each stage needs a limit of its own, or the
    // upload could hang there.
    const Case cases[] = {
        {"accepts and never answers", silent.Port()},
        {"takes the request and never answers", server.Port()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        store = SettingsStore::OpenInMemory();
        SettingsStore::SetCurrent(store.get());
        // 200 ms to connect and 400 ms for the transfer replace the 10 and 30 seconds checked
        // above.
        Configure(c.port, std::chrono::milliseconds(200), std::chrono::milliseconds(400));
        test::LogCapture log;
        Upload(640);

        EXPECT_EQ(Standing(), ",640,-1");
        EXPECT_TRUE(HighscoreManager::HasError());
        const auto entries = log.Entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.front().first, log::Severity::Error);
        // The first logged entry has to speak of time, which tells a stall apart from a refused
        // connection.
        EXPECT_NE(entries.front().second.find("time"), std::string::npos) << entries.front().second;
    }
}

TEST_F(HighscoreUploadTest, TheSentValueIsStoredAsUnconfirmedBeforeTheRequestGoesOut)
{
    // Starts from a confirmed best of 500 at rank 3, so that the old identifier and rank must
    // visibly disappear once 640 is being sent.
    GameState::SaveHighscore("old-id", 500, 3);
    test::GateOpener held;
    server.SetHandler([gate = held.gate](const httplib::Request&, httplib::Response& response) {
        gate->Wait();
        response.set_content("Android,640,5,2,id-9", "text/plain");
    });
    auto* owner = world.Make<Component>("uploader");
    ProcessHandle upload = owner->StartProcess(HighscoreManager::UploadScore("Android", 640, 5));
    // Runs frames until the server has the request. The closed gate holds the answer back, which
    // freezes the upload exactly between sending and confirming.
    ASSERT_TRUE(test::PollUntil([&] { RunFrame(); }, [&] { return !server.Requests().empty(); }));

    // The program could end here: the store already says that 640 still has to be sent.
    EXPECT_EQ(Standing(), ",640,-1");
    // Even a score of 10 would trigger an upload now, so a program ended at this point makes up
    // for the lost one at its next game over.
    EXPECT_TRUE(HighscoreManager::ShouldUploadScore(10));

    held.gate->Open();
    // With the gate open the answer arrives, and its identifier and rank replace the unconfirmed
    // state.
    ASSERT_TRUE(test::PollUntil([&] { RunFrame(); }, [&] { return !upload.IsRunning(); }));
    EXPECT_EQ(Standing(), "id-9,640,2");
}

TEST_F(HighscoreUploadTest, NoHostIsTheNoNetworkCase)
{
    // Default settings have an empty host. The client is there, so it is the host alone that keeps
    // the request from being sent.
    HighscoreManager::Configure({}, &world.engine->GetHttpClient());
    Upload(120);
    EXPECT_TRUE(server.Requests().empty());
    // The score is stored although nothing was sent, ready for a start that has a server.
    EXPECT_EQ(GameState::LoadHighscoreValue(), 120);
    EXPECT_EQ(GameState::LoadHighscoreRank(), -1);
}

TEST_F(HighscoreUploadTest, AServiceThatIsOffSaysSoOnceAndNeverAsAnError)
{
    HighscoreServerSettings noCredential;
    noCredential.host = "127.0.0.1";
    // Either gap turns the service off: no host at all, or a host without a credential.
    for (const HighscoreServerSettings& off : {HighscoreServerSettings{}, noCredential})
    {
        HighscoreManager::Configure(off, &world.engine->GetHttpClient());
        Logger::SetLogLevel(LogLevel::FINEST);
        test::LogCapture log;
        // Several uploads under one configuration, to show that the note is not repeated at each
        // game over. The best of them, 140, is what the store must hold in the end.
        for (int score : {120, 130, 140})
            Upload(score);
        Logger::SetLogLevel(LogLevel::ERROR);
        EXPECT_TRUE(server.Requests().empty());
        EXPECT_EQ(Standing(), ",140,-1");
        int offNotes = 0;
        for (const auto& [severity, text] : log.Entries())
        {
            EXPECT_NE(severity, log::Severity::Error) << text;
            offNotes += text.starts_with("highscore upload is off") ? 1 : 0;
        }
        // The count starts anew with each round and must be 1 both times, so a new Configure call
        // has to let the note appear again.
        EXPECT_EQ(offNotes, 1) << log.All();
    }
}

} // namespace
} // namespace velmora
