// The real program under hostile clients, many connections and kills.
#include "ServerHarness.h"
#include "TcpProxy.h"
#include "TestDatabase.h"

#include "platform/net/TextEncoding.h"
#include "support/TestCertificate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <filesystem>
#include <random>
#include <sys/stat.h>

namespace velmora
{
namespace
{

using test::ServerProcess;
using test::TlsClient;

// The servers get this through ServerProcess and the clients send it as AUTHORIZATION, so the two
// constants have to stay in step. AUTHORIZATION is built from it and must be defined after it.
const std::string CREDENTIAL = "velmo:abcdefghijklmnopqrst";
const std::string AUTHORIZATION = "Basic " + Base64Encode(CREDENTIAL);

#if defined(__SANITIZE_ADDRESS__) || defined(VELMORA_SANITIZE)
constexpr bool MEMORY_IS_MEASURABLE = false; // the sanitizer's shadow memory and quarantine dwarf the server's own
#else
constexpr bool MEMORY_IS_MEASURABLE = true;
#endif

using test::TestDatabase;

// The rank inside an answer "cityName,population,cityIcon,rank,identifier" (-1 when there is none).
std::int64_t RankOf(const std::optional<TlsClient::Answer>& answer)
{
    // Real ranks start at 1, so -1 makes a missing or refused answer fail any comparison with an
    // expected rank.
    if (!answer || answer->status != 200)
        return -1;
    const std::string& body = answer->body;
    // Fields are counted from the end. In "Android,850,5,3,ab-12" the last comma precedes "ab-12"
    // and the one before it precedes "3", which is what gets converted.
    const std::size_t last = body.rfind(',');
    const std::size_t before = body.rfind(',', last - 1);
    return std::stoll(body.substr(before + 1, last - before - 1));
}

// Holds what a test needs to run the real program: a certificate, a database and one server
// process. No server runs until the test body calls Start(), because the tests differ in their
// flags and some replace the database first.
class HighscoreProgramTest : public testing::Test
{
protected:
    // Port 0 lets the system choose, so tests running side by side do not collide; clients ask the
    // process for its Port(). The certificate and database are the fixture's, so two servers
    // started this way share their entries. The caller owns the process, and extra flags go after
    // the common ones.
    std::unique_ptr<ServerProcess> StartAnother(const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> arguments{"--listen", "127.0.0.1:0",         "--cert",        certificate.CertFile(),
                                           "--key",    certificate.KeyFile(), "--db",          database->Location(),
                                           "--threads", "2"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return std::make_unique<ServerProcess>(arguments, CREDENTIAL);
    }

    // The new server is up before the assignment destroys the previous one, so for a moment both
    // may use the same database. A test that needs the old one gone first resets it itself.
    void Start(const std::vector<std::string>& extra = {}) { server = StartAnother(extra); }

    // Without an argument this connects to the fixture's server, so Start() must have run. The
    // connection lasts as long as the returned client, which is how tests occupy connection slots.
    std::unique_ptr<TlsClient> Connect(const ServerProcess* to = nullptr) const
    {
        return std::make_unique<TlsClient>((to ? to : server.get())->Port(), certificate.CertFile());
    }

    // One upload on a connection of its own; its answer.
    std::optional<TlsClient::Answer> Upload(const std::string& body, const ServerProcess* to = nullptr) const
    {
        // The client is destroyed on return, so an upload gives its connection slot back, although
        // the server may notice the close a little later.
        const auto client = Connect(to);
        client->Send(test::PutRequest(body, AUTHORIZATION));
        return client->Read();
    }

    // The status of one upload on a connection of its own, or 0 without an answer.
    int UploadOnce(const std::string& body = "Android,850,5") const
    {
        // No HTTP status is 0, so a missing answer cannot pass for an expected one. Calls with the
        // default body repeat the same upload from the same address, which the server treats as a
        // resend; they show that it answers, not that rows were added.
        const auto answer = Upload(body);
        return answer ? answer->status : 0;
    }

    test::TestCertificate certificate;
    // SQLite needs no outside service, so it is the default. A test that wants another store must
    // replace this before Start(), which reads the location.
    std::unique_ptr<TestDatabase> database = std::make_unique<TestDatabase>(TestDatabase::Kind::Sqlite);
    // Declared last and so destroyed first: the process ends while its certificate and database
    // objects still exist.
    std::unique_ptr<ServerProcess> server;
};

// The same, on each store.
class HighscoreProgramStoreTest : public HighscoreProgramTest, public testing::WithParamInterface<TestDatabase::Kind>
{
protected:
    // Runs before the test body and so before any Start(), which makes swapping the database here
    // early enough. A skip in SetUp also keeps the body from running.
    void SetUp() override
    {
        if (!TestDatabase::Available(GetParam()))
            GTEST_SKIP() << "set VELMORA_TEST_POSTGRESQL to a postgresql:// URI to test this store";
        database = std::make_unique<TestDatabase>(GetParam());
    }
};

// Sends each request of a table as raw bytes on a fresh connection and compares the statuses,
// whether the connection ends, and whether others are still served. What must not have been
// stored, and the memory used, are checked once after all cases.
TEST_F(HighscoreProgramTest, HostileRequestsAreRefusedWhileUploadsGoOn)
{
    const std::string path = "/velmora/highscore/";
    // The last CRLF closes the header block, so each header line passed in must bring its own.
    const auto head = [&](const std::string& headers) { return "PUT " + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n"; };
    // Writes one chunk: the size in hex, CRLF, the data, CRLF. chunk(8192) starts with "2000". The
    // closing zero chunk is left to the caller.
    const auto chunk = [](std::size_t size) { return (std::stringstream() << std::hex << size).str() + "\r\n" + std::string(size, '7') + "\r\n"; };
    // 2000 lines of 25 to 28 bytes come to roughly 54 KB, far over the 16 KiB that a header block
    // may take.
    std::string flood;
    for (int i = 0; i < 2000; ++i)
        flood += "X-Flood-" + std::to_string(i) + ": aaaaaaaaaaaa\r\n";
    // Eight chunks of 8192 bytes are exactly 64 KiB; the ninth goes past it. No zero chunk
    // follows, so the server has to refuse without seeing the end of the body.
    std::string chunkedPastCap;
    for (int i = 0; i < 9; ++i)
        chunkedPastCap += chunk(8192);
    // 15360 bytes of padding leave 1 KiB for the request line and the other headers before 16 KiB
    // is reached.
    const std::string underCap = "X-Padding: " + std::string(15 * 1024, 'p') + "\r\n";
    // A framing header, an empty chunk for a reader that takes it as chunked, then a whole upload as "body".
    const std::string smuggled = test::PutRequest("Smuggled,777777,1", AUTHORIZATION);
    const auto smuggle = [&](const std::string& framing) {
        return head("Authorization: " + AUTHORIZATION + "\r\n" + framing) + "0\r\n\r\n" + smuggled;
    };

    struct Case
    {
        // Shown in the trace of a failure. The loop also recognises the pipelined case by the
        // start of this name, so renaming that case would silently drop its check of the bodies.
        const char* name;
        std::string bytes;
        std::vector<int> statuses; // the answers, in order
        bool ends; // the server ends the connection after them
    };
    // The cases that declare 1 GB send no body at all, so their answer has to come from the
    // headers alone. Two equal lengths are refused just like conflicting framing. In the pipelined
    // case "Third" follows a refused GET, and because the connection ends there it must not be
    // carried out.
    const Case cases[] = {
        {"chunked body without a login", head("Transfer-Encoding: chunked\r\n") + "100000\r\n" + std::string(1000, 'x'),
         {401}, true},
        {"1 GB declared without a login", head("Content-Length: 1000000000\r\n"), {401}, true},
        {"1 GB declared with a login", head("Authorization: " + AUTHORIZATION + "\r\nContent-Length: 1000000000\r\n"),
         {400}, true},
        {"chunked body past 64 KiB with a login",
         head("Authorization: " + AUTHORIZATION + "\r\nTransfer-Encoding: chunked\r\n") + chunkedPastCap, {400}, true},
        {"header block past 16 KiB", head(flood), {431}, true},
        {"header block just under 16 KiB", test::PutRequest("Padded,1,1", AUTHORIZATION, underCap), {200}, false},
        {"two lengths", head("Authorization: " + AUTHORIZATION + "\r\nContent-Length: 13\r\nContent-Length: 13\r\n") +
                            "Android,850,5",
         {400}, true},
        {"a length and chunked",
         head("Authorization: " + AUTHORIZATION + "\r\nContent-Length: 13\r\nTransfer-Encoding: chunked\r\n") +
             "d\r\nAndroid,850,5\r\n0\r\n\r\n",
         {400}, true},
        {"not HTTP", "HELLO\r\n\r\n", {400}, true},
        {"chunked upload with a login",
         head("Authorization: " + AUTHORIZATION + "\r\nTransfer-Encoding: chunked\r\n") + "5\r\nAndro\r\n8\r\nid,850,5\r\n0\r\n\r\n",
         {200}, false},
        {"pipelined uploads and a refusal",
         test::PutRequest("First,5,1", AUTHORIZATION) + test::PutRequest("Second,9,1", AUTHORIZATION) +
             "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n" + test::PutRequest("Third,1,1", AUTHORIZATION),
         {200, 200, 405}, true},
        {"HTTP/1.0", "PUT " + path + " HTTP/1.0\r\nAuthorization: " + AUTHORIZATION + "\r\nContent-Length: 8\r\n\r\nOld,1,1x",
         {400}, true},
        // Smuggling: a body the server would read as empty, and then as a request of its own.
        {"gzip coding", smuggle("Transfer-Encoding: gzip\r\n"), {400}, true},
        {"identity coding", smuggle("Transfer-Encoding: identity\r\n"), {400}, true},
        {"chunked, then gzip", smuggle("Transfer-Encoding: chunked, gzip\r\n"), {400}, true},
        {"gzip, then chunked", smuggle("Transfer-Encoding: gzip, chunked\r\n"), {400}, true},
        {"unknown coding", smuggle("Transfer-Encoding: xchunked\r\n"), {501}, true},
        {"a length that is a list", smuggle("Content-Length: 8, 8\r\n"), {400}, true},
        {"a signed length", smuggle("Content-Length: +8\r\n"), {400}, true},
        {"no Host", "PUT " + path + " HTTP/1.1\r\nAuthorization: " + AUTHORIZATION + "\r\nContent-Length: 13\r\n\r\nNoHost,850,5",
         {400}, true},
        {"two Hosts", head("Host: y\r\nAuthorization: " + AUTHORIZATION + "\r\nContent-Length: 11\r\n") + "TwoHost,1,1",
         {400}, true},
        {"chunked in capitals with a login",
         head("Authorization: " + AUTHORIZATION + "\r\nTransfer-Encoding: CHUNKED\r\n") + "9\r\nUpper,1,1\r\n0\r\n\r\n",
         {200}, false},
    };
    Start();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto client = Connect();
        client->Send(c.bytes);
        std::vector<int> statuses;
        std::vector<std::string> bodies;
        // Reads as many answers as the case expects and notes a missing one as 0, so the
        // comparison shows which one failed to come. Both vectors reach full length either way,
        // which keeps bodies[0] and bodies[1] valid below.
        for (std::size_t i = 0; i < c.statuses.size(); ++i)
        {
            const auto answer = client->Read();
            statuses.push_back(answer ? answer->status : 0);
            bodies.push_back(answer ? answer->body : "");
        }
        EXPECT_EQ(statuses, c.statuses);
        // A connection that should survive is tried with a second upload, after another client has
        // been served in between. Bytes left over from the first request would spoil the reading
        // of that second one.
        if (c.ends)
            EXPECT_TRUE(client->Ends());
        else
            EXPECT_EQ(UploadOnce("Same,1,1") == 200 && client->Send(test::PutRequest("Again,1,1", AUTHORIZATION)) &&
                          client->Read().value_or(TlsClient::Answer{}).status == 200,
                      true)
                << "the connection stays usable";
        if (std::string(c.name).starts_with("pipelined"))
        {
            EXPECT_TRUE(bodies[0].starts_with("First,5,1,")) << bodies[0];
            EXPECT_TRUE(bodies[1].starts_with("Second,9,1,")) << bodies[1];
        }
        EXPECT_EQ(UploadOnce(), 200) << "a normal upload still answers";
    }
    // "Third" came after a refusal, "Smuggled" was hidden in a body, and the others arrived in
    // requests that were refused. One row under any of these names means the server acted on bytes
    // it should have dropped.
    EXPECT_EQ(database->Integer("SELECT COUNT(*) FROM highscores WHERE city_name IN ('Third', 'Old', 'Smuggled', "
                                "'NoHost', 'TwoHost')"),
              0);
    // Names of transfer codings ignore case, so the body sent as CHUNKED must have been decoded
    // and stored as one entry.
    EXPECT_EQ(database->Integer("SELECT COUNT(*) FROM highscores WHERE city_name = 'Upper'"), 1);
    if (MEMORY_IS_MEASURABLE)
    {
        const long long peak = server->PeakResidentBytes();
        RecordProperty("server_peak_resident_bytes", std::to_string(peak));
        // The bound is 100 MiB, about a tenth of the 1 GB that two of the cases declare.
        EXPECT_LT(peak, 100LL << 20);
    }
}

// Each attempt uses a new connection, so the refusals can add up only by address. The count of 21
// rests on the server's default limit for failures, which no flag changes here; if that default
// moves, the loop must move with it.
TEST_F(HighscoreProgramTest, RefusedLoginsFromOneAddressAreLimited)
{
    // A long window, so that how fast this machine runs cannot matter.
    Start({"--login-window-ms", "3600000"});
    const auto attempt = [&](const std::string& authorization) {
        const auto client = Connect();
        client->Send(test::PutRequest("Guess,1,1", authorization));
        return client->Read().value_or(TlsClient::Answer{}).status;
    };
    for (int i = 0; i < 21; ++i)
        ASSERT_EQ(attempt("Basic " + Base64Encode("velmo:guess" + std::to_string(i))), 401) << "attempt " << i;
    // This is the 22nd refused login. The 21 before it were still answered with 401; from here on
    // the address is blocked.
    EXPECT_EQ(attempt("Basic " + Base64Encode("velmo:guess")), 429);
    EXPECT_EQ(attempt(AUTHORIZATION), 429) << "a blocked address is refused whatever it sends";
    // Holds for the attempt with the right credential as well: it was turned away before anything
    // was stored.
    EXPECT_EQ(database->Integer("SELECT COUNT(*) FROM highscores"), 0);
    const std::string log = server->Output();
    // The passwords tried all contain "guess" in lower case, so finding it would mean that the log
    // repeats what clients send as login. The city name "Guess" does not match, as the search
    // minds case.
    EXPECT_EQ(log.find("guess"), std::string::npos);
}

TEST_F(HighscoreProgramTest, ASecondServerOnTheSamePortFailsToStart)
{
    Start();
    // The second server gets a database file of its own, which leaves the occupied port as the one
    // thing the two compete for. The harness reports a server that does not come up by throwing
    // from the constructor.
    EXPECT_THROW(ServerProcess({"--listen", "127.0.0.1:" + std::to_string(server->Port()), "--cert",
                                certificate.CertFile(), "--key", certificate.KeyFile(), "--db",
                                database->Location() + ".other"},
                               CREDENTIAL),
                 std::runtime_error);
    EXPECT_EQ(UploadOnce(), 200);
}

TEST_F(HighscoreProgramTest, SlowAndHalfOpenClientsHoldOnlyTheirOwnConnections)
{
    // Ten minutes, so that no client is cut off while the test runs. The fixture starts the server
    // with two network threads, and the two stalled connections below would use up both if a
    // connection held on to its thread.
    Start({"--client-timeout-ms", "600000"});
    test::TcpClient halfOpen(server->Port());
    const auto slow = Connect();
    const std::string request = test::PutRequest("Slow,1,1", AUTHORIZATION);
    ASSERT_TRUE(slow->Send(request.substr(0, 10)));
    EXPECT_EQ(UploadOnce(), 200);
    // The slow client was held open all along and is served once its request is whole.
    ASSERT_TRUE(slow->Send(request.substr(10)));
    EXPECT_EQ(slow->Read().value_or(TlsClient::Answer{}).status, 200);
}

TEST_F(HighscoreProgramTest, SlowIdleAndHalfOpenClientsAreCutOff)
{
    // All three stalled clients are opened before the first wait, so their limits run side by
    // side. They stand for three stages: no TLS handshake, a request cut short, and silence after
    // a complete answer. The uploads made here are under the same 300 ms limit.
    Start({"--client-timeout-ms", "300"});
    test::TcpClient halfOpen(server->Port());
    const auto slow = Connect();
    ASSERT_TRUE(slow->Send("PUT /velmora/high"));
    const auto idle = Connect();
    ASSERT_TRUE(idle->Send(test::PutRequest("Idle,1,1", AUTHORIZATION)));
    ASSERT_EQ(idle->Read().value_or(TlsClient::Answer{}).status, 200);
    EXPECT_TRUE(halfOpen.Ends());
    EXPECT_TRUE(slow->Ends());
    EXPECT_TRUE(idle->Ends());
    EXPECT_EQ(UploadOnce(), 200);
}

TEST_F(HighscoreProgramTest, ConnectionsPastTheCapAreRefusedClearly)
{
    Start({"--max-connections", "3"});
    std::vector<std::unique_ptr<TlsClient>> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(Connect());
    // The fourth connection, one past the cap. It sends nothing: the refusal comes unasked, over
    // TLS, so the client can read a reason instead of just losing the connection.
    const auto refused = Connect();
    const auto answer = refused->Read();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 503);
    EXPECT_EQ(answer->body, "server busy");
    EXPECT_TRUE(refused->Ends());

    ASSERT_TRUE(held[0]->Send(test::PutRequest("Held,1,1", AUTHORIZATION)));
    EXPECT_EQ(held[0]->Read().value_or(TlsClient::Answer{}).status, 200) << "held connections go on";
    // Destroys the last held client and so closes its connection, which frees one of the three
    // slots.
    held.pop_back();
    // The server learns of the close on its own time: the next connections may still meet the cap.
    int status = 0;
    // Each try opens a new connection, and the loop stops at the first 200. The bound of 200 turns
    // a slot that is never freed into a failure instead of an endless loop.
    for (int attempt = 0; attempt < 200 && status != 200; ++attempt)
        status = UploadOnce();
    EXPECT_EQ(status, 200);
}

// Each round starts the server on the same database, lets eight clients upload without pause and
// kills the process in the middle. Identifiers of confirmed uploads are collected over all rounds
// and looked up in the database at the end.
TEST_P(HighscoreProgramStoreTest, KillsDuringBurstsLoseNoAnsweredUploadAndLeaveTheDatabaseWhole)
{
    constexpr int KILLS = 12;
    constexpr int CLIENTS = 8;
    // A fixed seed gives the same sequence of kill offsets in each run.
    std::mt19937 random(3);
    std::mutex mutex;
    std::vector<std::string> answered;
    for (int kill = 0; kill < KILLS; ++kill)
    {
        Start();
        // Puts the kill 10 to 159 answers into this round: random() % 150 is 0 to 149, on top of
        // what earlier rounds collected. It is worked out before the clients start, so answered
        // can be read without the lock.
        const std::size_t killAt = answered.size() + 10 + random() % 150;
        std::atomic<bool> killed{false};
        std::vector<std::thread> clients;
        for (int c = 0; c < CLIENTS; ++c)
            clients.emplace_back([&, c] {
                try
                {
                    TlsClient client(server->Port(), certificate.CertFile());
                    // There is no end condition: a client stops when its send fails or an answer
                    // is missing or not 200, which the kill brings about.
                    for (int i = 0;; ++i)
                    {
                        // Every body differs: the same body again from this address would be a resend.
                        if (!client.Send(test::PutRequest("K" + std::to_string(kill) + "-" + std::to_string(c) + "-" +
                                                              std::to_string(i) + "," + std::to_string(i % 97) + ",1",
                                                          AUTHORIZATION)))
                            return;
                        const auto answer = client.Read();
                        if (!answer || answer->status != 200)
                            return;
                        std::lock_guard lock(mutex);
                        // Noted only after the 200 has been read, so the list holds nothing but
                        // uploads whose client was told they are stored. The identifier is
                        // whatever follows the last comma.
                        answered.push_back(answer->body.substr(answer->body.rfind(',') + 1));
                        // Several clients can find the threshold passed before the process is
                        // gone; exchange() lets just one of them send the signal.
                        if (answered.size() >= killAt && !killed.exchange(true))
                            ::kill(server->Pid(), SIGKILL);
                    }
                }
                catch (const std::runtime_error&)
                {
                    // Connected after the kill.
                }
            });
        for (std::thread& client : clients)
            client.join();
        // After the joins, no other thread touches killed or answered. A false here means that the
        // clients gave up for some other reason, and the round would have proved nothing.
        ASSERT_TRUE(killed) << "every client stopped before the kill";
        // Wait() gives a death by signal as the negative signal number, which tells the kill apart
        // from a server that exited or crashed by itself.
        EXPECT_EQ(server->Wait(), -SIGKILL);
    }

    if (GetParam() == TestDatabase::Kind::Sqlite)
    {
        EXPECT_EQ(database->Text("PRAGMA integrity_check"), "ok");
    }
    std::string identifiers;
    for (const std::string& identifier : answered)
    {
        // The identifiers are pasted into the SQL text between quotes. Allowing only hex digits
        // and dashes rules out a quote that would break the statement.
        ASSERT_EQ(identifier.find_first_not_of("0123456789abcdef-"), std::string::npos) << identifier;
        identifiers += (identifiers.empty() ? "'" : ", '") + identifier + "'";
    }
    // Each row is counted once, so the numbers agree only if the identifiers are also distinct:
    // two answers sharing one would leave the count short.
    EXPECT_EQ(database->Integer("SELECT COUNT(*) FROM highscores WHERE identifier IN (" + identifiers + ")"),
              static_cast<std::int64_t>(answered.size()))
        << "every answered upload is stored";
    const std::int64_t stored = database->Integer("SELECT COUNT(*) FROM highscores");
    // More rows than answers are fine: an upload can be committed just before the kill, with its
    // answer never reaching the client.
    EXPECT_GE(stored, static_cast<std::int64_t>(answered.size()));

    // The counts still rank exactly after all the kills.
    Start();
    // A rank is one more than the number of strictly larger populations. The new entry of 50 does
    // not count itself, so it makes no difference whether the upload or the query is evaluated
    // first.
    EXPECT_EQ(RankOf(Upload("After,50,1")),
              1 + database->Integer("SELECT COUNT(*) FROM highscores WHERE population > 50"));
}

// Checks the CORS headers a browser needs before its page may upload and read the answer. A
// foreign origin does not make an upload fail; its answer merely lacks the header, and the browser
// then keeps it from the page.
TEST_F(HighscoreProgramTest, PagesOfAllowedOriginsGetCorsAndOthersNone)
{
    const std::string allowed = "https://play.velmora.test";
    Start({"--allow-origin", allowed, "--allow-origin", "http://127.0.0.1:8080"});
    const auto exchange = [&](const std::string& bytes) {
        const auto client = Connect();
        client->Send(bytes);
        return client->Read().value_or(TlsClient::Answer{});
    };
    const auto preflight = [&](const std::string& origin) {
        return exchange("OPTIONS /velmora/highscore/ HTTP/1.1\r\nHost: x\r\nOrigin: " + origin +
                        "\r\nAccess-Control-Request-Method: PUT\r\nAccess-Control-Request-Headers: authorization\r\n\r\n");
    };
    // Not const, because operator[] on the headers may insert. The names are looked up in lower
    // case.
    TlsClient::Answer asked = preflight(allowed);
    EXPECT_EQ(asked.status, 204);
    EXPECT_EQ(asked.headers["access-control-allow-origin"], allowed);
    EXPECT_NE(asked.headers["access-control-allow-methods"].find("PUT"), std::string::npos);
    // A browser sends the login header across origins only if the preflight answer names it, so
    // without this an upload from the page would never start.
    EXPECT_NE(asked.headers["access-control-allow-headers"].find("Authorization"), std::string::npos);
    EXPECT_EQ(preflight("http://127.0.0.1:8080").status, 204) << "every configured origin";

    struct Case
    {
        const char* name;
        std::string bytes;
        int status;
        bool cors;
    };
    // Refusals of the page's own uploads, 401 and 400, must carry the header too, or the page
    // could not read why it was refused. The origin ending in ".evil" shows that origins are
    // compared whole: a match on the beginning would let it in.
    const Case cases[] = {
        {"preflight from another origin", "OPTIONS /velmora/highscore/ HTTP/1.1\r\nHost: x\r\nOrigin: https://evil.test\r\n"
                                          "Access-Control-Request-Method: PUT\r\n\r\n", 405, false},
        {"upload from the page", test::PutRequest("Page,12,1", AUTHORIZATION, "Origin: " + allowed + "\r\n"), 200, true},
        {"wrong login from the page", test::PutRequest("Page,12,1", "Basic eA==", "Origin: " + allowed + "\r\n"), 401, true},
        {"bad entry from the page", test::PutRequest("Page,x,1", AUTHORIZATION, "Origin: " + allowed + "\r\n"), 400, true},
        {"upload from another origin", test::PutRequest("Evil,12,1", AUTHORIZATION, "Origin: https://evil.test\r\n"), 200, false},
        {"an origin that only starts the same", test::PutRequest("Near,12,1", AUTHORIZATION, "Origin: " + allowed + ".evil\r\n"), 200, false},
        {"upload without an origin", test::PutRequest("Game,12,1", AUTHORIZATION), 200, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TlsClient::Answer answer = exchange(c.bytes);
        EXPECT_EQ(answer.status, c.status);
        // contains() has to come before the operator[] below, which would add the missing key.
        EXPECT_EQ(answer.headers.contains("access-control-allow-origin"), c.cors);
        if (c.cors)
        {
            EXPECT_EQ(answer.headers["access-control-allow-origin"], allowed);
        }
    }
}

TEST_F(HighscoreProgramTest, OneAddressCannotHoldEverySlot)
{
    // The general cap keeps its default, so the refusal below comes from the limit per address.
    Start({"--max-connections-per-address", "2"});
    std::vector<std::unique_ptr<TlsClient>> held;
    for (int i = 0; i < 2; ++i)
        held.push_back(Connect());
    const auto third = Connect();
    EXPECT_EQ(third->Read().value_or(TlsClient::Answer{}).status, 503);
    // Another address is served meanwhile, and so are the held connections.
    TlsClient other(server->Port(), certificate.CertFile(), "127.0.0.2");
    ASSERT_TRUE(other.Send(test::PutRequest("Other,1,1", AUTHORIZATION)));
    EXPECT_EQ(other.Read().value_or(TlsClient::Answer{}).status, 200);
    ASSERT_TRUE(held[0]->Send(test::PutRequest("Held,1,1", AUTHORIZATION)));
    EXPECT_EQ(held[0]->Read().value_or(TlsClient::Answer{}).status, 200);
}

TEST_F(HighscoreProgramTest, ADatabaseTheServerMayNotWriteStopsItAtStart)
{
    // The database exists and is whole, but read-only for the user the server runs as.
    Start();
    // This first run creates the database and its tables, so the second start has nothing against
    // it but the missing write permission.
    ASSERT_EQ(UploadOnce("Before,1,1"), 200);
    // Ends the first server before the file's mode changes, so the refusal comes from a fresh
    // start.
    server.reset();
    const std::filesystem::path file = database->Location();
    ::chmod(file.c_str(), 0444);
    // Run as nobody when this runs as root (whom permissions do not stop): nobody may read the certificate.
    ::chmod(certificate.Folder().c_str(), 0755);
    for (const char* name : {"cert.pem", "key.pem"})
        ::chmod((certificate.Folder() / name).c_str(), 0644);
    ::chmod(file.parent_path().c_str(), 0755);
    std::unique_ptr<ServerProcess> refused;
    try
    {
        refused = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--listen", "127.0.0.1:0", "--cert", certificate.CertFile(), "--key",
                                     certificate.KeyFile(), "--db", file.string()},
            CREDENTIAL, true);
        // Reached only if the constructor did not throw, which means that the server came up.
        ADD_FAILURE() << "the server started on a database it cannot write";
    }
    catch (const std::runtime_error& error)
    {
        // The message must name the cause; otherwise a start that failed for another reason, such
        // as an unreadable key, would pass as well.
        EXPECT_NE(std::string(error.what()).find("cannot write"), std::string::npos) << error.what();
    }
    ::chmod(file.c_str(), 0644);
}

// The database behind a relay that misbehaves on demand.
class HighscoreProgramDatabaseFaultTest : public HighscoreProgramTest
{
protected:
    void SetUp() override
    {
        if (!TestDatabase::Available(TestDatabase::Kind::Postgres))
            GTEST_SKIP() << "set VELMORA_TEST_POSTGRESQL to a postgresql:// URI to test this store";
        database = std::make_unique<TestDatabase>(TestDatabase::Kind::Postgres);
        const std::string& uri = database->Location();
        const std::size_t colon = uri.find(':', uri.find('@'));
        proxy = std::make_unique<test::TcpProxy>(std::stoi(uri.substr(colon + 1)));
    }

    // Only the server goes through the relay; the database object keeps the direct location, so
    // the test can query the tables while the server is cut off. The limit of 1000 ms per database
    // call keeps the waits in these tests short.
    void StartThroughProxy()
    {
        server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--listen", "127.0.0.1:0", "--cert", certificate.CertFile(), "--key",
                                     certificate.KeyFile(), "--db", proxy->Through(database->Location()), "--threads",
                                     "2", "--db-timeout-ms", "1000"},
            CREDENTIAL);
    }

    // Set in SetUp, before any server starts. A member of the derived class is destroyed before
    // those of the base, so at the end of a test the relay is gone before the server is.
    std::unique_ptr<test::TcpProxy> proxy;
};

// The relay lets the commit through and loses the reply, so the server cannot know whether the
// entry was stored. It must say neither yes nor no, and the same upload sent again must find the
// stored row instead of adding another.
TEST_F(HighscoreProgramDatabaseFaultTest, ACommitWithoutItsAnswerIsAnsweredUnknownAndItsResendIsNoSecondEntry)
{
    StartThroughProxy();
    ASSERT_EQ(UploadOnce("Before,5,1"), 200);
    proxy->SetMode(test::TcpProxy::Mode::LoseAnswerAfterCommit);
    const auto lost = Upload("Lost,7,1");
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(lost->status, 503);
    EXPECT_TRUE(lost->headers.contains("retry-after"));
    EXPECT_EQ(lost->body.find("not stored"), std::string::npos) << "it was stored: " << lost->body;
    // Asked over the direct connection: the row is there although the client got a 503.
    EXPECT_EQ(database->Integer("SELECT COUNT(*) FROM highscores WHERE city_name = 'Lost'"), 1);

    proxy->SetMode(test::TcpProxy::Mode::Forward);
    const auto resent = Upload("Lost,7,1");
    ASSERT_TRUE(resent.has_value());
    EXPECT_EQ(resent->status, 200) << resent->body;
    // 7 is above the 5 stored before, so the rank is 1. A second copy of the entry would not show
    // in this number, hence the checks of the identifier and the row count.
    EXPECT_EQ(RankOf(resent), 1);
    EXPECT_EQ(resent->body.substr(resent->body.rfind(',') + 1),
              database->Text("SELECT identifier FROM highscores WHERE city_name = 'Lost'"));
    EXPECT_EQ(database->Integer("SELECT COUNT(*) FROM highscores WHERE city_name = 'Lost'"), 1);
    // 6 lies below the 7 and above the 5, which gives rank 2. A lost commit missing from the ranks
    // would give 1, one counted twice would give 3.
    EXPECT_EQ(RankOf(Upload("After,6,1")), 2) << "the lost commit counts in the ranks";
}

// Takes the database away in two ways, first silent and then refusing connections, and sends a
// burst of uploads each time. Every client must get a 503 with a retry hint, and the server must
// recover once the relay forwards again.
TEST_F(HighscoreProgramDatabaseFaultTest, AHangingOrAbsentDatabaseIsAnsweredInTimeWithoutFloodingTheLog)
{
    StartThroughProxy();
    ASSERT_EQ(UploadOnce("Before,5,1"), 200);
    // Gathers the quoted names for an SQL list, over both rounds, of uploads whose answer says
    // they were not stored.
    std::string notStored;
    for (const auto mode : {test::TcpProxy::Mode::Hang, test::TcpProxy::Mode::Refuse})
    {
        SCOPED_TRACE(mode == test::TcpProxy::Mode::Hang ? "hanging" : "refusing");
        proxy->SetMode(mode);
        const int acceptedBefore = proxy->Accepted();
        // Many uploads at once while it is away: each is answered, none is stored, and the server neither
        // tries the database once per upload nor logs a line per failure.
        constexpr int UPLOADS = 24;
        std::vector<std::thread> clients;
        std::atomic<int> unavailable{0};
        std::mutex mutex;
        for (int c = 0; c < UPLOADS; ++c)
            clients.emplace_back([&, c] {
                // The suffix makes the names differ between the rounds, "Away3h" and "Away3r", so
                // no upload of the second is a resend of one from the first.
                const std::string name = "Away" + std::to_string(c) + (mode == test::TcpProxy::Mode::Hang ? "h" : "r");
                const auto answer = Upload(name + ",9,1");
                if (answer && answer->status == 503 && answer->headers.contains("retry-after"))
                    ++unavailable;
                else
                    ADD_FAILURE() << (answer ? std::to_string(answer->status) + " " + answer->body : "no answer");
                // A batch sent just as the database went away may have been stored: then it says so.
                std::lock_guard lock(mutex);
                if (answer && answer->body.find("not stored") != std::string::npos)
                    notStored += (notStored.empty() ? "'" : ", '") + name + "'";
            });
        for (std::thread& client : clients)
            client.join();
        EXPECT_EQ(unavailable, UPLOADS);
        // One attempt per upload would mean 24 connections or more; fewer than 12 are allowed.
        EXPECT_LT(proxy->Accepted() - acceptedBefore, UPLOADS / 2) << "connection attempts";
        proxy->SetMode(test::TcpProxy::Mode::Forward);
        int status = 0;
        // The server may take a while to try the database again, so the first uploads may still be
        // refused. The body stays the same, and the loop ends at the first 200.
        for (int attempt = 0; attempt < 50 && status != 200; ++attempt)
            status = UploadOnce("Back,3,1");
        EXPECT_EQ(status, 200) << "served again once the database is back";
    }
    // With an empty list the query below would prove nothing about the promise it checks.
    ASSERT_FALSE(notStored.empty());
    EXPECT_EQ(database->Integer("SELECT COUNT(*) FROM highscores WHERE city_name IN (" + notStored + ")"), 0)
        << "an upload answered as not stored is not stored";
    const std::string log = server->Output();
    std::size_t lines = 0;
    // Counts the matching messages; stepping one character past each match lets find() move on to
    // the next.
    for (std::size_t at = 0; (at = log.find("uploads not stored", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_GE(lines, 1u);
    // Both rounds together refuse 48 uploads, so at most 8 messages means that failures are
    // reported in groups.
    EXPECT_LE(lines, 8u) << log;
}

// Several instances behind a load balancer share one PostgreSQL database.
TEST_F(HighscoreProgramTest, TwoServersOnOnePostgresDatabaseRankAsOne)
{
    if (!TestDatabase::Available(TestDatabase::Kind::Postgres))
        GTEST_SKIP() << "set VELMORA_TEST_POSTGRESQL to a postgresql:// URI to test this store";
    database = std::make_unique<TestDatabase>(TestDatabase::Kind::Postgres);
    Start();
    const auto other = StartAnother();
    const ServerProcess* instances[] = {server.get(), other.get()};
    std::mt19937 random(8);
    std::vector<std::int64_t> populations;
    for (int i = 0; i < 40; ++i)
    {
        // Forty draws from only 30 values, 0 to 29, are bound to produce ties, so equal
        // populations are covered too.
        const std::int64_t population = random() % 30;
        // Works out the expected rank without the server. With 12, 20 and 20 stored, a new 12 has
        // two above it and gets rank 3; the equal entry does not push it down.
        const auto higher = std::count_if(populations.begin(), populations.end(), [&](auto p) { return p > population; });
        // Uploads alternate between the instances, so each has to rank against entries that the
        // other one stored.
        ASSERT_EQ(RankOf(Upload("Shared" + std::to_string(i) + "," + std::to_string(population) + ",1", instances[i % 2])),
                  1 + higher);
        populations.push_back(population);
    }
    // Both at once, then each still ranks against everything stored by either.
    std::vector<std::thread> clients;
    // Four clients per instance. The exact rank depends on how the uploads interleave, so the
    // check is merely that each was answered with one; RankOf gives -1 for a failure.
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; i < 25; ++i)
                EXPECT_GT(RankOf(Upload("Burst" + std::to_string(c) + "-" + std::to_string(i) + "," +
                                            std::to_string((c * 7 + i) % 30) + ",1",
                                        instances[c % 2])),
                          0);
        });
    for (std::thread& client : clients)
        client.join();
    // The same upload to each: the second instance knows it for a resend of what the first stored.
    std::vector<std::string> identifiers;
    for (const ServerProcess* instance : instances)
    {
        const auto answer = Upload("Last,15,1", instance);
        // The population of 15 is not above itself, so the expected rank is the same for both
        // instances, whether or not the entry is already stored.
        EXPECT_EQ(RankOf(answer), 1 + database->Integer("SELECT COUNT(*) FROM highscores WHERE population > 15"));
        identifiers.push_back(answer ? answer->body.substr(answer->body.rfind(',') + 1) : "");
    }
    EXPECT_EQ(identifiers[0], identifiers[1]);
    // 40 in turn, 200 from the burst and one for the upload sent to both instances: 241 rows. A
    // resend taken for a new entry would make it 242.
    EXPECT_EQ(database->Integer("SELECT COUNT(*) FROM highscores"), 40 + 8 * 25 + 1);
}

// Runs the store tests once for each database and puts the store's name into the test name.
// Without a configured PostgreSQL server its instance is skipped by SetUp.
INSTANTIATE_TEST_SUITE_P(Stores, HighscoreProgramStoreTest,
                         testing::Values(TestDatabase::Kind::Sqlite, TestDatabase::Kind::Postgres),
                         [](const auto& info) { return std::string(TestDatabase::Name(info.param)); });

} // namespace
} // namespace velmora
