/*
 * Runs HttpClient against a local TLS server and compares both ends: what the server recorded of a
 * request and what the client hands back as its outcome. A test starts a request, polls until the
 * outcome is ready, takes it and releases the id; Run wraps that sequence for tests that need
 * nothing in between. Outcomes arrive while the test polls, and the server answers through a
 * replaceable handler, which has to be set before the request that relies on it starts. The tests
 * are compiled only when cpp-httplib has its OpenSSL support.
 */
#include "support/TlsTestServer.h"

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT

#include "platform/net/HttpClient.h"
#include "support/Gate.h"
#include "support/Polling.h"
#include "support/SilentServer.h"
#include "support/TestCertificate.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace velmora
{
namespace
{

using test::AwaitOutcome;
using test::TlsTestServer;

// Lets error texts be searched without regard to case. The lambda takes unsigned char because
// std::tolower is undefined for negative values other than EOF, and a plain char can be negative
// for non-ASCII bytes.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

class HttpClientTest : public testing::Test
{
protected:
    // Names the fixture's certificate as the CA file; without it the client refuses the server, as
    // CertificateIsTrustedOnlyThroughTheGivenCaFile shows. Tests that need other settings change
    // the returned request before they run it.
    HttpRequest Get(const std::string& path) const
    {
        return {.method = "GET", .url = server.BaseUrl() + path, .caFile = certificate.CertFile()};
    }

    // Releases the id whether or not an outcome came, so that one case of a loop leaves no request
    // behind for the next. An empty result means that the wait ended without an outcome, so
    // callers assert has_value() before they read it.
    std::optional<HttpOutcome> Run(HttpRequest request)
    {
        const RequestId id = client.Start(std::move(request));
        auto outcome = AwaitOutcome(client, id);
        client.Release(id);
        return outcome;
    }

    // Declared first because the server is constructed from it, and members are constructed in the
    // order of their declaration.
    test::TestCertificate certificate;
    TlsTestServer server{certificate};
    // Declared after the server so that its connections close before the server stops.
    HttpClient client;
};

TEST_F(HttpClientTest, PutDeliversMethodHeadersAndExactBody)
{
    server.SetHandler([](const httplib::Request&, httplib::Response& response) {
        response.set_content("stored", "text/plain");
    });
    // Bytes that text handling tends to mangle: a zero byte, UTF-8, a comma, no line end.
    const std::string body = std::string("Zürich,12\0,3", 12) + "\xc2\xa3";
    const RequestId id = client.Start({.method = "PUT",
                                       .url = server.BaseUrl() + "/velmora/highscore/",
                                       .headers = {{"Authorization", "Basic dGVzdDoxMjOj"}, {"X-Game", "velmora"}},
                                       .body = body,
                                       .caFile = certificate.CertFile()});
    // Taken before the first poll on purpose: Start alone must not produce an outcome for a
    // request that can be sent. Only requests refused at once have one this early.
    EXPECT_FALSE(client.TakeOutcome(id).has_value()) << "nothing can have finished before Poll()";
    const auto outcome = AwaitOutcome(client, id);

    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->transportOk) << outcome->errorText;
    EXPECT_EQ(outcome->status, 200);
    EXPECT_EQ(outcome->body, "stored");
    EXPECT_EQ(outcome->errorText, "");
    EXPECT_FALSE(client.TakeOutcome(id).has_value()) << "an outcome is handed over once";
    client.Release(id);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].target, "/velmora/highscore/");
    EXPECT_EQ(requests[0].body, body);
    // A header that did not arrive gives "(absent)" instead of a dereferenced end iterator, so the
    // comparison fails with a readable message.
    const auto header = [&](const char* name) {
        const auto found = requests[0].headers.find(name);
        return found == requests[0].headers.end() ? std::string("(absent)") : found->second;
    };
    EXPECT_EQ(header("Authorization"), "Basic dGVzdDoxMjOj");
    EXPECT_EQ(header("X-Game"), "velmora");
    // The length counts bytes, not characters, so the zero byte and both bytes of the final pound
    // sign are part of it. A body measured as a C string would stop at the zero byte.
    EXPECT_EQ(header("Content-Length"), std::to_string(body.size()));
    // Only the listed headers and what HTTP needs: none of libcurl's Accept, Content-Type or Expect.
    EXPECT_EQ(requests[0].HeaderNames(), "authorization content-length host x-game");
}

TEST_F(HttpClientTest, ListedHeadersOfLibcurlsOwnAreSentAsGiven)
{
    server.SetHandler([](const httplib::Request&, httplib::Response&) {});
    const auto outcome = Run({.method = "PUT",
                              .url = server.BaseUrl() + "/",
                              .headers = {{"content-type", "application/json"}, {"Accept", "text/plain"}},
                              .body = "{}",
                              .caFile = certificate.CertFile()});

    ASSERT_TRUE(outcome.has_value());
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The names are expected in lower case and in alphabetical order, however the request spelled
    // and ordered them. Accept and Content-Type appear here because the request lists them; the
    // test above shows that they are left out otherwise.
    EXPECT_EQ(requests[0].HeaderNames(), "accept content-length content-type host");
    EXPECT_EQ(requests[0].headers.find("Content-Type")->second, "application/json");
    EXPECT_EQ(requests[0].headers.find("Accept")->second, "text/plain");
}

TEST_F(HttpClientTest, GetSendsNoBodyAndKeepsTheQuery)
{
    server.SetHandler([](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.get_param_value("q"), "text/plain");
    });
    const auto outcome = Run(Get("/search/?q=a%20b&x=1"));

    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->Succeeded()) << outcome->errorText;
    EXPECT_EQ(outcome->body, "a b");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The target must arrive exactly as it was written, with %20 still encoded. Only the server
    // decodes it, which is why the same parameter comes back in the body as "a b".
    EXPECT_EQ(requests[0].target, "/search/?q=a%20b&x=1");
    EXPECT_EQ(requests[0].body, "");
}

TEST_F(HttpClientTest, HttpErrorReportsStatusLineAndNoHeaderValues)
{
    struct Case
    {
        int status;
        const char* statusLine;
    };
    const Case cases[] = {
        {401, "HTTP/1.1 401 Unauthorized"},
        {404, "HTTP/1.1 404 Not Found"},
        {500, "HTTP/1.1 500 Internal Server Error"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.status);
        // The handler holds c by reference, which works because Run waits for the answer before
        // the loop moves on to the next case.
        server.SetHandler([&](const httplib::Request&, httplib::Response& response) {
            response.status = c.status;
            response.set_header("X-Echo", "secret-header-value");
            response.set_content("details", "text/plain");
        });
        const auto outcome = Run(Get("/"));

        ASSERT_TRUE(outcome.has_value());
        // An error status is still a complete exchange: the transport is fine, and only
        // Succeeded() takes the status into account. The body is kept too, so a caller can read
        // the server's details.
        EXPECT_TRUE(outcome->transportOk);
        EXPECT_FALSE(outcome->Succeeded());
        EXPECT_EQ(outcome->status, c.status);
        // Comparing the whole text, not just searching it, proves that neither the X-Echo value
        // nor the body has found its way into the message.
        EXPECT_EQ(outcome->errorText, c.statusLine);
        EXPECT_EQ(outcome->body, "details");
    }
}

TEST(HttpClientTransportTest, ConnectionRefusedIsATransportError)
{
    // A bound socket that never listens: the kernel refuses connections to it, and nobody else can take
    // the port while the test runs.
    const int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, so the kernel picks a free one; getsockname below reads
    // back which one it was.
    ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    HttpClient client;
    const RequestId id = client.Start({.method = "GET", .url = "https://127.0.0.1:" + std::to_string(port) + "/"});
    const auto outcome = AwaitOutcome(client, id);
    client.Release(id);
    // Closed only after the outcome is in: the bound socket is what keeps the port reserved while
    // the client tries to connect.
    close(socketFd);

    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->transportOk);
    // No HTTP answer was received, so there is no status to report and it stays 0.
    EXPECT_EQ(outcome->status, 0);
    EXPECT_NE(Lower(outcome->errorText).find("connect"), std::string::npos) << outcome->errorText;
}

TEST_F(HttpClientTest, CertificateIsTrustedOnlyThroughTheGivenCaFile)
{
    server.SetHandler([](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    // A well-formed certificate that does not vouch for this server, so its case fails for lack of
    // trust and not because the file cannot be read.
    const test::TestCertificate unrelated;
    struct Case
    {
        const char* name;
        std::string caFile;
        bool accepted;
    };
    // One client in this order also shows that a connection made under one CA file is not reused for a
    // request that does not trust it.
    const Case cases[] = {
        {"own certificate as CA", certificate.CertFile(), true},
        {"system CAs only", "", false},
        {"unrelated CA", unrelated.CertFile(), false},
        {"own certificate again", certificate.CertFile(), true},
        {"missing CA file", (certificate.Folder() / "absent.pem").string(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HttpRequest request = Get("/");
        // Replaces the fixture's certificate that Get filled in; without this line every case
        // would run with the accepted CA file.
        request.caFile = c.caFile;
        const auto outcome = Run(request);

        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->transportOk, c.accepted) << outcome->errorText;
        // A refused certificate must end the exchange before any answer is read, so the handler's
        // "ok" may not show up in the body.
        EXPECT_EQ(outcome->body, c.accepted ? "ok" : "");
        EXPECT_EQ(outcome->errorText.empty(), c.accepted);
    }
}

TEST_F(HttpClientTest, AnswerBeyondTheLimitIsCutOffAndFails)
{
    struct Case
    {
        const char* name;
        std::size_t size;
        bool chunked; // without Content-Length the limit must hold while receiving
        bool accepted;
    };
    // The limit is inclusive: 65536 bytes are accepted and 65537 are not. Both ways of sending are
    // tried, since a Content-Length announces the size beforehand and a chunked answer does not.
    const Case cases[] = {
        {"exactly the limit", HttpClient::MAX_ANSWER_BYTES, false, true},
        {"one byte over", HttpClient::MAX_ANSWER_BYTES + 1, false, false},
        {"chunked, exactly the limit", HttpClient::MAX_ANSWER_BYTES, true, true},
        {"chunked, far over", 4 * HttpClient::MAX_ANSWER_BYTES, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.SetHandler([&](const httplib::Request&, httplib::Response& response) {
            if (!c.chunked)
            {
                response.set_content(std::string(c.size, 'x'), "text/plain");
                return;
            }
            // The size is captured by value because the provider is called after the handler has
            // returned, when the handler's own locals are gone.
            response.set_chunked_content_provider("text/plain", [size = c.size](std::size_t offset,
                                                                               httplib::DataSink& sink) {
                // Sends at most 4096 bytes per call. For 65536 bytes the sixteenth piece starts at
                // offset 61440 and reaches the size exactly, which ends the answer; min() keeps a
                // last piece from running past it.
                const std::string piece(std::min<std::size_t>(4096, size - offset), 'x');
                sink.write(piece.data(), piece.size());
                if (offset + piece.size() == size)
                    sink.done();
                return true;
            });
        });
        const auto outcome = Run(Get("/"));

        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->transportOk, c.accepted) << outcome->errorText;
        // Holds for the failing cases as well: whatever was received before the cut may be kept,
        // but never more than the limit.
        EXPECT_LE(outcome->body.size(), HttpClient::MAX_ANSWER_BYTES);
        if (c.accepted)
            EXPECT_EQ(outcome->body.size(), c.size);
        else
            EXPECT_NE(outcome->errorText.find("larger than 65536 bytes"), std::string::npos) << outcome->errorText;
    }
}

TEST_F(HttpClientTest, RequestsThatCannotBeSentFailAtOnceWithoutQuotingThem)
{
    struct Case
    {
        const char* name;
        HttpRequest request;
    };
    const std::string base = server.BaseUrl();
    // The last three cases use the test server's own URL, so that only the method or the header
    // can be the reason for the failure, and the server could record a request that slipped
    // through. The line break would otherwise add a header line of its own.
    const Case cases[] = {
        {"plain http", {.method = "GET", .url = "http://127.0.0.1:1/?token=secret-in-url"}},
        {"not a URL", {.method = "GET", .url = "secret-in-url"}},
        {"bad method", {.method = "P T", .url = base + "/"}},
        {"line break in header value",
         {.method = "PUT", .url = base + "/", .headers = {{"Authorization", "Basic secret-in-header\r\nX: y"}}}},
        {"bad header name", {.method = "GET", .url = base + "/", .headers = {{"Bad Name", "secret-in-header"}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const RequestId id = client.Start(c.request);
        // Taken straight after Start and not through Run, which polls and would hide a failure
        // that is reported late.
        const auto outcome = client.TakeOutcome(id); // no Poll() needed
        client.Release(id);

        ASSERT_TRUE(outcome.has_value());
        EXPECT_FALSE(outcome->transportOk);
        EXPECT_FALSE(outcome->errorText.empty());
        // The URLs and header values carry the word "secret" as a marker, so one search covers
        // every case that has something to quote.
        EXPECT_EQ(outcome->errorText.find("secret"), std::string::npos) << outcome->errorText;
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientTest, ParallelRequestsKeepTheirOwnAnswers)
{
    server.SetHandler([](const httplib::Request& request, httplib::Response& response) {
        response.set_content("answer for " + request.path, "text/plain");
    });
    // Four: cpp-httplib listens with a backlog of five, and connections beyond it wait for a SYN resend.
    std::vector<RequestId> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(client.Start(Get("/" + std::to_string(i))));
    // Requests count as running from Start on, before the first Poll(). All four are started first
    // so that they are under way together.
    EXPECT_EQ(client.RunningCount(), ids.size());

    std::vector<std::optional<HttpOutcome>> outcomes(ids.size());
    const bool allDone = test::PollUntil(
        [&] {
            client.Poll();
            // Only ids without a stored outcome are asked. An outcome is handed over once, so
            // asking again would overwrite the stored answer with an empty one.
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (!outcomes[i])
                    outcomes[i] = client.TakeOutcome(ids[i]);
            client.WaitForActivity(50);
        },
        [&] { return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.has_value(); }); });

    ASSERT_TRUE(allDone);
    // Finished transfers no longer count as running, although their ids are released only below.
    EXPECT_EQ(client.RunningCount(), 0u);
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        EXPECT_TRUE(outcomes[i]->Succeeded()) << outcomes[i]->errorText;
        // The answers may come in in any order; the path echoed by the handler shows that each one
        // was filed under the id that asked for it.
        EXPECT_EQ(outcomes[i]->body, "answer for /" + std::to_string(i));
        client.Release(ids[i]);
    }
}

TEST_F(HttpClientTest, ReleaseAbortsAnUnfinishedRequest)
{
    test::GateOpener held;
    server.SetHandler([gate = held.gate](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/slow")
            gate->Wait();
        response.set_content("done", "text/plain");
    });
    const RequestId slow = client.Start(Get("/slow"));
    // Waits until the server has recorded the request, so that Release meets a transfer in flight
    // and not one that has yet to connect. The gate keeps the handler from answering meanwhile.
    // Polling is needed here because it moves the request along.
    ASSERT_TRUE(test::PollUntil(
        [&] {
            client.Poll();
            client.WaitForActivity(50);
        },
        [&] { return !server.Requests().empty(); }));

    // Checked while the gate is still shut: the request leaves the running count at once and gives
    // no outcome, without waiting for the server.
    client.Release(slow);
    EXPECT_EQ(client.RunningCount(), 0u);
    EXPECT_FALSE(client.TakeOutcome(slow).has_value());
    // Frees the handler that still waits for /slow; its late answer must not disturb the request
    // that follows.
    held.gate->Open();

    // The client stays usable after the abort.
    const auto next = Run(Get("/fast"));
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(next->Succeeded()) << next->errorText;
    EXPECT_EQ(next->body, "done");
}

TEST_F(HttpClientTest, EachLimitEndsAStalledTransferAsATransportFailure)
{
    using std::chrono::milliseconds;
    test::GateOpener held;
    // The handler waits at the gate, which the test body never opens, so no answer can arrive
    // before the limit runs out.
    server.SetHandler([gate = held.gate](const httplib::Request&, httplib::Response&) { gate->Wait(); });
    const test::SilentServer silent;
    struct Case
    {
        const char* name;
        std::string url;
        milliseconds connectTimeout;
        milliseconds timeout;
    };
    // Small limits keep the test short; each case leaves the other limit off, so only its own can end it.
    const Case cases[] = {
        {"connection accepted, no TLS answer", "https://127.0.0.1:" + std::to_string(silent.Port()) + "/",
         milliseconds(200), milliseconds(0)},
        {"connected, no HTTP answer", server.BaseUrl() + "/", milliseconds(0), milliseconds(300)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HttpRequest request = Get("/");
        request.url = c.url;
        // The first case shows that the connect limit covers the TLS handshake too: the TCP
        // connection is accepted, yet the 200 ms still end it. In the second case the handshake
        // succeeds, and the limit on the whole transfer has to act.
        request.connectTimeout = c.connectTimeout;
        request.timeout = c.timeout;
        const auto outcome = Run(request);

        ASSERT_TRUE(outcome.has_value()) << "the transfer never ended";
        EXPECT_FALSE(outcome->transportOk);
        EXPECT_EQ(outcome->status, 0);
        // libcurl's words: "SSL connection timeout", "Operation timed out after 300 milliseconds ...".
        const std::string text = Lower(outcome->errorText);
        EXPECT_TRUE(text.find("timeout") != std::string::npos || text.find("timed out") != std::string::npos)
            << outcome->errorText;
    }
}

} // namespace
} // namespace velmora

#endif
