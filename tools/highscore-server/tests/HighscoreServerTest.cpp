/*
 * Runs a HighscoreServer on a loopback port and checks its answers, its log and its database file
 * from the outside. The fixture starts the server on a thread of its own in the constructor; tests
 * then send HTTPS requests through Upload or Send and compare the status, the comma-separated
 * answer and the row count read directly with SQLite. The client's connections must be dropped
 * before the server is stopped, both at teardown and in the restart test. The settings test at the
 * end needs no running server, as it looks at construction alone.
 */
#include "HighscoreServer.h"

#include "platform/net/HttpClient.h"
#include "platform/net/TextEncoding.h"
#include "support/LogCapture.h"
#include "support/Polling.h"
#include "support/TempFolder.h"
#include "support/TestCertificate.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <string_view>
#include <set>
#include <thread>

namespace velmora
{
namespace
{

// UTF-8 in the settings; it travels as ISO-8859-1 bytes ("test:123\xa3") in the Authorization header.
const std::string CREDENTIAL = "test:123\xc2\xa3";

// Converts before encoding, so the pound sign is sent as the single byte a3: CREDENTIAL is 10
// bytes in UTF-8 but 9 bytes when it reaches Base64.
std::string BasicAuthorization(const std::string& credentialUtf8)
{
    return "Basic " + Base64Encode(Utf8ToLatin1(credentialUtf8, nullptr));
}

// Splits at every comma with no quoting, and keeps empty fields: "Android,,5" gives "Android", ""
// and "5". An empty line gives one empty field, so the result is never empty.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(line.substr(start, comma - start));
    fields.push_back(line.substr(start));
    return fields;
}

// A random (version 4) UUID in lower case: xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx.
bool IsUuid(const std::string& text)
{
    // x stands for any lower-case hex digit and y for one of 8, 9, a or b; the hyphens and the 4
    // must match themselves.
    static constexpr std::string_view PATTERN = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    if (text.size() != PATTERN.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        const bool ok = PATTERN[i] == 'x'   ? hex
                        : PATTERN[i] == 'y' ? (c == '8' || c == '9' || c == 'a' || c == 'b')
                                            : c == PATTERN[i];
        if (!ok)
            return false;
    }
    return true;
}

// Owns everything one test needs, so each test begins with an empty folder and a fresh server. The
// constructor body runs after all members are initialised, which lets Start use the certificate
// and the folder.
class HighscoreServerTest : public testing::Test
{
protected:
    HighscoreServerTest() { Start(); }
    ~HighscoreServerTest() override
    {
        client.reset(); // its kept-alive connections would hold the server's workers
        Stop();
    }

    void Start()
    {
        // The database path is the same on every call, so a Start after a Stop reopens the entries
        // already stored.
        server = std::make_unique<HighscoreServer>(HighscoreServer::Options{
            certificate.CertFile(), certificate.KeyFile(), folder.Path() / "highscores.sqlite", CREDENTIAL});
        // Port 0 lets the system pick a free port, so parallel test runs don't collide. Binding
        // happens before the thread starts, so the port is known before any request is built.
        port = server->Bind("127.0.0.1", 0);
        serving = std::thread([this] { server->Run(); });
    }

    // The order matters: Stop makes Run return, join waits for that, and only then may the object
    // that the thread was using be destroyed. A test that calls this must call Start again,
    // because the destructor calls Stop once more and would otherwise dereference a null server.
    void Stop()
    {
        server->Stop();
        serving.join();
        server.reset();
    }

    // Sends one request and blocks until its outcome arrives. Without an authorization value no
    // header is added, while an empty string still adds one. It reads the fixture but changes
    // nothing in it, so several threads may call it as long as each brings its own client.
    HttpOutcome Send(HttpClient& http, const std::string& method, const std::string& path, const std::string& body,
                     const std::optional<std::string>& authorization) const
    {
        HttpRequest request{.method = method,
                            .url = "https://127.0.0.1:" + std::to_string(port) + path,
                            .body = body,
                            .caFile = certificate.CertFile()};
        if (authorization)
            request.headers.emplace_back("Authorization", *authorization);
        const RequestId id = http.Start(std::move(request));
        auto outcome = test::AwaitOutcome(http, id);
        http.Release(id);
        // ASSERT_TRUE can't be used in a function that returns a value, so a missing answer is
        // recorded here and a default outcome goes back to the caller.
        EXPECT_TRUE(outcome.has_value()) << "no answer";
        return outcome.value_or(HttpOutcome{});
    }

    HttpOutcome Upload(const std::string& body,
                       const std::optional<std::string>& authorization = BasicAuthorization(CREDENTIAL))
    {
        return Send(*client, "PUT", HighscoreServer::PATH, body, authorization);
    }

    // Counted straight from the file, not through the server.
    std::int64_t StoredCount() const
    {
        sqlite3* database = nullptr;
        // Stays -1 if opening or querying fails, so a broken database can't pass for an empty one.
        std::int64_t count = -1;
        const std::string file = (folder.Path() / "highscores.sqlite").string();
        // Read-only mode doesn't create a missing file, so the check can't bring about the
        // database it is looking for.
        if (sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(database, "SELECT COUNT(*) FROM highscores", -1, &statement, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                count = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
        }
        // SQLite wants the handle closed even when opening failed; a null handle is accepted too.
        sqlite3_close(database);
        return count;
    }

    // The certificate and the folder are declared before the server, so they outlive it even if
    // Start throws and the destructor body never runs.
    test::TestCertificate certificate;
    test::TempFolder folder;
    std::unique_ptr<HighscoreServer> server;
    // Changes with every Start; Send reads it afresh for each request.
    int port = 0;
    std::thread serving;
    std::unique_ptr<HttpClient> client = std::make_unique<HttpClient>();
};

TEST_F(HighscoreServerTest, UploadAnswersTheEntryWithRankAndANewIdentifierButAResendItsOwn)
{
    std::vector<std::string> identifiers;
    for (const std::string body : {"Android,850,5", "Android,850,5", "Z\xc3\xbcrich,850,0"})
    {
        SCOPED_TRACE(body);
        const HttpOutcome outcome = Upload(body);
        // A fatal check, as the lines below index into the answer and the end of the test into
        // identifiers.
        ASSERT_TRUE(outcome.Succeeded()) << outcome.errorText;
        const auto fields = Fields(outcome.body);
        ASSERT_EQ(fields.size(), 5u) << outcome.body;
        EXPECT_EQ(fields[0] + "," + fields[1] + "," + fields[2], body);
        EXPECT_EQ(fields[3], "1") << "equal populations share a rank";
        EXPECT_TRUE(IsUuid(fields[4])) << fields[4];
        identifiers.push_back(fields[4]);
    }
    EXPECT_EQ(identifiers[0], identifiers[1]) << "the same body again from the same client is a resend";
    EXPECT_NE(identifiers[0], identifiers[2]);
    // Three uploads leave two rows, because the resend added none.
    EXPECT_EQ(StoredCount(), 2);
}

TEST_F(HighscoreServerTest, RankCountsStrictlyHigherPopulations)
{
    // The expected ranks are 1, 1, 2, 1, 5, 6, 1 and 4. The last 700 has two 900s and 2147483647
    // above it, while the equal 700 doesn't count. 2147483647 is the largest population accepted.
    const std::int64_t populations[] = {500, 900, 700, 900, 100, 0, 2147483647, 700};
    std::vector<std::int64_t> earlier;
    for (const std::int64_t population : populations)
    {
        SCOPED_TRACE(population);
        // Names of their own: the same body again would be a resend of the entry before.
        const HttpOutcome outcome = Upload("City" + std::to_string(earlier.size()) + "," + std::to_string(population) + ",1");
        ASSERT_TRUE(outcome.Succeeded()) << outcome.errorText;
        // Adding the new value before counting is harmless, since it isn't greater than itself.
        earlier.push_back(population);
        const auto higher = std::count_if(earlier.begin(), earlier.end(), [&](auto p) { return p > population; });
        EXPECT_EQ(Fields(outcome.body).at(3), std::to_string(1 + higher));
    }
}

TEST_F(HighscoreServerTest, EntriesSurviveARestart)
{
    ASSERT_TRUE(Upload("First,900,1").Succeeded());
    // Replacing the client closes its kept-alive connections, which would otherwise hold up the
    // Stop that follows.
    client = std::make_unique<HttpClient>();
    Stop();
    Start();

    const HttpOutcome outcome = Upload("Second,800,1");
    ASSERT_TRUE(outcome.Succeeded()) << outcome.errorText;
    // Rank 2 proves that the 900 was read back; with an empty table, 800 would be first.
    EXPECT_EQ(Fields(outcome.body).at(3), "2");
}

TEST_F(HighscoreServerTest, OnlyTheConfiguredCredentialMayUpload)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> authorization;
        bool accepted;
    };
    const Case cases[] = {
        {"configured credential", BasicAuthorization(CREDENTIAL), true},
        {"scheme in lower case", "basic " + Base64Encode(Utf8ToLatin1(CREDENTIAL, nullptr)), true},
        {"no header", std::nullopt, false},
        {"wrong password", BasicAuthorization("test:wrong-pass"), false},
        {"wrong user", BasicAuthorization("tester:123\xc2\xa3"), false},
        {"password prefix only", BasicAuthorization("test:123"), false},
        {"UTF-8 bytes instead of ISO-8859-1", "Basic " + Base64Encode(CREDENTIAL), false},
        {"other scheme", "Bearer " + Base64Encode(Utf8ToLatin1(CREDENTIAL, nullptr)), false},
        {"scheme only", "Basic", false},
        {"empty", "", false},
    };
    // Must exist before the first upload so that the log of every case is captured.
    const test::LogCapture capture;
    std::int64_t accepted = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The case name serves as the city, so the two accepted uploads differ and count as two
        // rows instead of a resend.
        const HttpOutcome outcome = Upload(std::string(c.name) + ",850,5", c.authorization);
        EXPECT_TRUE(outcome.transportOk) << outcome.errorText;
        EXPECT_EQ(outcome.status, c.accepted ? 200 : 401);
        accepted += c.accepted;
        // An empty token has to be skipped, because find reports an empty string as present in any
        // text.
        if (c.authorization && !c.authorization->empty())
        {
            // For "Basic" without a space, find gives npos and adding 1 wraps to 0, so the whole
            // value becomes the token.
            const std::string token = c.authorization->substr(c.authorization->find(' ') + 1);
            EXPECT_EQ(capture.All().find(token), std::string::npos) << "the log must not show what was sent";
        }
    }
    EXPECT_EQ(StoredCount(), accepted);
    // The loop looks for the Base64 form; this looks for the decoded password.
    EXPECT_EQ(capture.All().find("wrong-pass"), std::string::npos);
}

TEST_F(HighscoreServerTest, MalformedEntriesAreRefused)
{
    // The entry with a NUL passes its length of 14, since otherwise the string would end at "Andr"
    // and be refused for lacking commas. "85O" ends in the letter O, not a zero.
    const std::string cases[] = {
        "",
        "Android",
        "Android,850",
        "Android,850,5,1",
        ",850,5",
        "Android,,5",
        "Android,850,",
        "Android,-850,5",
        "Android,850,-5",
        "Android,+850,5",
        "Android, 850,5",
        "Android,8.5,5",
        "Android,85O,5",
        "Android,850,5\n",
        "Android,850,5\r\n",
        "Andr\noid,850,5",
        "Andr\roid,850,5",
        std::string("Andr\0oid,850,5", 14),
        "\xff\xfe,850,5",
        "Android,99999999999999999999,5",
        "Android,2147483648,5", // past what the game's 32-bit population can hold
        "Android,999999999999999,5",
        "Andr\xc2\x9b" "oid,850,5", // U+009B, a C1 control that starts a terminal escape
        "Andr\xc2\x80oid,850,5",
        std::string(200, 'a') + ",850,5",
        std::string(300, '1') + ",850,5",
        "Android,850," + std::string(100 * 1024, '5'),
    };
    for (const std::string& body : cases)
    {
        // Cuts the 100 KB body down to 40 bytes and escapes control characters, keeping failure
        // messages readable.
        SCOPED_TRACE(testing::PrintToString(body.substr(0, 40)));
        const HttpOutcome outcome = Upload(body);
        EXPECT_TRUE(outcome.transportOk) << outcome.errorText;
        EXPECT_EQ(outcome.status, 400);
    }
    EXPECT_EQ(StoredCount(), 0);
}

TEST_F(HighscoreServerTest, OtherPathsAndMethodsAreRefused)
{
    struct Case
    {
        const char* method;
        const char* path;
        long status;
    };
    // The path is judged before the method: a wrong method on the right path gives 405, but GET on
    // "/" gives 404. The trailing slash is part of the path. Body and credential are valid
    // throughout, so neither can cause the refusal.
    const Case cases[] = {
        {"GET", "/velmora/highscore/", 405},    {"POST", "/velmora/highscore/", 405},
        {"DELETE", "/velmora/highscore/", 405}, {"PUT", "/velmora/highscore", 404},
        {"PUT", "/velmora/highscore/x", 404},   {"PUT", "/", 404},
        {"GET", "/", 404},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const HttpOutcome outcome =
            Send(*client, c.method, c.path, "Android,850,5", BasicAuthorization(CREDENTIAL));
        EXPECT_TRUE(outcome.transportOk) << outcome.errorText;
        EXPECT_EQ(outcome.status, c.status);
    }
    EXPECT_EQ(StoredCount(), 0);
}

TEST_F(HighscoreServerTest, ConcurrentUploadsAreAllStored)
{
    constexpr int THREADS = 8;
    constexpr int UPLOADS_PER_THREAD = 25;
    // Sized up front so that each thread appends to its own inner vector without a lock; the outer
    // vector must not grow while they run.
    std::vector<std::vector<std::string>> answers(THREADS);
    std::vector<std::thread> uploaders;
    // t is captured by value because the loop goes on changing it while the threads run.
    for (int t = 0; t < THREADS; ++t)
        uploaders.emplace_back([&, t] {
            HttpClient http; // one client per thread: HttpClient is not shared across threads
            for (int i = 0; i < UPLOADS_PER_THREAD; ++i)
            {
                const HttpOutcome outcome = Send(http, "PUT", HighscoreServer::PATH,
                                                 "T" + std::to_string(t) + "," + std::to_string(t * 1000 + i) + ",1",
                                                 BasicAuthorization(CREDENTIAL));
                // Keeps the error text of a failed upload, which then shows up in the field count
                // check after the joins.
                answers[t].push_back(outcome.Succeeded() ? outcome.body : outcome.errorText);
            }
        });
    for (auto& uploader : uploaders)
        uploader.join();

    std::set<std::string> identifiers;
    for (int t = 0; t < THREADS; ++t)
        for (const std::string& answer : answers[t])
        {
            const auto fields = Fields(answer);
            ASSERT_EQ(fields.size(), 5u) << answer;
            identifiers.insert(fields[4]);
        }
    // Every body is distinct, such as "T3,3007,1", so none is a resend and 8 times 25 uploads must
    // give 200 identifiers and 200 rows.
    EXPECT_EQ(identifiers.size(), std::size_t{THREADS * UPLOADS_PER_THREAD});
    EXPECT_EQ(StoredCount(), THREADS * UPLOADS_PER_THREAD);
}

TEST(HighscoreServerSettingsTest, UnusableSettingsAreRefused)
{
    const test::TestCertificate certificate;
    // Supplies a well-formed key that doesn't belong to the first certificate.
    const test::TestCertificate other;
    const test::TempFolder folder;
    struct Case
    {
        const char* name;
        HighscoreServer::Options options;
    };
    const HighscoreServer::Options good{certificate.CertFile(), certificate.KeyFile(), folder.Path() / "db.sqlite",
                                        CREDENTIAL};
    // Copies the good options and applies one change, so each case differs from a working setup in
    // a single setting.
    const auto with = [&](auto change) {
        HighscoreServer::Options options = good;
        change(options);
        return options;
    };
    // The bytes e2 82 ac are the euro sign, which ISO-8859-1 can't represent, unlike the pound
    // sign in CREDENTIAL.
    const Case cases[] = {
        {"no credential", with([](auto& o) { o.credential = ""; })},
        {"credential without colon", with([](auto& o) { o.credential = "testpassword"; })},
        {"credential beyond ISO-8859-1", with([](auto& o) { o.credential = "test:\xe2\x82\xac"; })},
        {"missing certificate", with([&](auto& o) { o.certFile = folder.Path() / "absent.pem"; })},
        {"key of another certificate", with([&](auto& o) { o.keyFile = other.KeyFile(); })},
        {"database in a missing folder", with([&](auto& o) { o.databaseFile = folder.Path() / "no/such/db"; })},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_ANY_THROW(HighscoreServer server(c.options));
    }
    // The counterpart to the loop: the unchanged options are accepted, so each throw above comes
    // from its one change.
    EXPECT_NO_THROW(HighscoreServer server(good));
}

} // namespace
} // namespace velmora
