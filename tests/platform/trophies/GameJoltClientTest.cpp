/*
 * Drives a trophy client against a local TLS server and checks the requests it sends, the verdicts
 * it passes on and what reaches the log. The fixture's handler looks up a reply by request path,
 * and a mutex guards the table because tests change it while the server runs. The client delivers
 * its results through Poll(), so the helpers keep polling until the sign-in or an unlock has been
 * answered. The tests are compiled only with the OpenSSL support of cpp-httplib.
 */
#include "support/TlsTestServer.h"

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT

#include "platform/net/TextEncoding.h"
#include "platform/trophies/GameJoltClient.h"
#include "support/LogCapture.h"
#include "support/Polling.h"
#include "support/TestCertificate.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <memory>

namespace velmora
{
namespace
{

// Ends in a slash, so endpoint names such as "users/auth/" are appended directly.
const std::string API_PATH = "/api/game/v1_2/";
const std::string GAME_ID = "4242";
const std::string PRIVATE_KEY = "pk-0f9e8d7c";
// The space here and the & and = in the token have to be percent-encoded in a query, so a client
// that signed or sent them raw would fail the signature test.
const std::string USERNAME = "Ann Lee";
const std::string TOKEN = "tok&en=42";

// Computes the digest with OpenSSL directly, so the expected signature does not depend on the
// client's own hashing. If the digest fails, length stays 0 and the result is empty.
std::string ReferenceMd5(const std::string& text)
{
    unsigned char digest[16];
    std::size_t length = 0;
    EXPECT_EQ(EVP_Q_digest(nullptr, "MD5", nullptr, text.data(), text.size(), digest, &length), 1);
    // Two digits for each of 16 bytes and a final nul.
    char hex[33];
    // Each call writes two digits and a nul, which the next call overwrites. The zero padding
    // matters: byte 10 must become "0a", not "a".
    for (std::size_t i = 0; i < length; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, 2 * length);
}

struct Reply
{
    int status = 200;
    std::string body;
};

const Reply SUCCESS = {200, R"({"response":{"success":"true"}})"};

// Stands in for the Game Jolt service: answers each endpoint with the reply the test set for it.
class GameJoltClientTest : public testing::Test
{
protected:
    GameJoltClientTest()
    {
        server.SetHandler([this](const httplib::Request& request, httplib::Response& response) {
            // A path without a reply set for it gets 404, so a test has to set every endpoint it
            // expects to succeed.
            Reply reply{404, ""};
            {
                // Held only while the reply is copied; the response is filled in from the copy.
                std::lock_guard lock(mutex);
                if (const auto found = replies.find(request.path); found != replies.end())
                    reply = found->second;
            }
            response.status = reply.status;
            response.set_content(reply.body, "application/json");
        });
    }

    void SetReply(const std::string& endpoint, const Reply& reply)
    {
        std::lock_guard lock(mutex);
        replies[API_PATH + endpoint] = reply;
    }

    std::string BaseUrl() const { return server.BaseUrl() + API_PATH; }

    // The client begins to sign in as soon as it is constructed, so the reply for "users/auth/"
    // has to be set before. The test certificate's file is passed along for the connection to the
    // local server.
    std::unique_ptr<GameJoltClient> MakeClient()
    {
        return std::make_unique<GameJoltClient>(BaseUrl(), GAME_ID, PRIVATE_KEY, USERNAME, TOKEN,
                                                certificate.CertFile());
    }

    static bool PollUntil(GameJoltClient& client, const std::function<bool()>& done)
    {
        return test::PollUntil(
            [&] {
                client.Poll();
                // Poll() may just have delivered the awaited result, and then waiting again would
                // only cost time.
                if (!done())
                    client.WaitForActivity(50);
            },
            done);
    }

    // False both when the sign-in was refused and when it never finished.
    static bool SignIn(GameJoltClient& client)
    {
        return PollUntil(client, [&] { return !client.IsSigningIn(); }) && client.IsSignedIn();
    }

    // Unlocks and polls until the answer came; nullopt if it never did.
    static std::optional<bool> UnlockAndWait(GameJoltClient& client, int trophyId)
    {
        // Shared with the callback, so an answer that arrives after this function has returned
        // still writes to a live object.
        auto result = std::make_shared<std::optional<bool>>();
        client.Unlock(trophyId, [result](bool success) { *result = success; });
        PollUntil(client, [&] { return result->has_value(); });
        return *result;
    }

    // Declared before server, which is constructed from it.
    test::TestCertificate certificate;
    test::TlsTestServer server{certificate};
    std::mutex mutex;
    std::map<std::string, Reply> replies;
};

TEST_F(GameJoltClientTest, RequestsAreSignedOverTheUrlAsSent)
{
    SetReply("users/auth/", SUCCESS);
    SetReply("trophies/add-achieved/", SUCCESS);
    const auto client = MakeClient();
    ASSERT_TRUE(SignIn(*client));
    ASSERT_EQ(UnlockAndWait(*client, 77), true);

    // The URLs as the documented rule makes them, by hand.
    const std::string common = "game_id=4242&username=Ann%20Lee&user_token=tok%26en%3D42";
    const std::string expected[] = {
        BaseUrl() + "users/auth/?" + common,
        BaseUrl() + "trophies/add-achieved/?" + common + "&trophy_id=77",
    };
    const auto requests = server.Requests();
    // Exactly one request for the sign-in and one for the unlock, so a repeated request would fail
    // here.
    ASSERT_EQ(requests.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(requests[i].method, "GET");
        const std::string sent = server.BaseUrl() + requests[i].target;
        // The signature covers the complete URL, scheme and host included, in its encoded form
        // with the private key appended. The key itself is not part of what is sent.
        EXPECT_EQ(sent, expected[i] + "&signature=" + ReferenceMd5(expected[i] + PRIVATE_KEY));
    }
}

TEST_F(GameJoltClientTest, SignInFollowsTheServiceVerdict)
{
    struct Case
    {
        const char* name;
        Reply reply;
        bool signedIn;
    };
    const Case cases[] = {
        {"success as text", SUCCESS, true},
        {"success as boolean", {200, R"({"response":{"success":true}})"}, true},
        {"refused", {200, R"({"response":{"success":"false","message":"No such user with the credentials."}})"},
         false},
        {"refused with a right-to-left override", {200, R"({"response":{"success":"false","message":"\u202edenied"}})"},
         false},
        {"HTTP error", {500, SUCCESS.body}, false},
        {"not JSON", {200, "<html>maintenance</html>"}, false},
        {"no response object", {200, R"({"success":"true"})"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetReply("users/auth/", c.reply);
        // Set up before the client, so messages from its constructor are captured too.
        const test::LogCapture capture;
        const auto client = MakeClient();
        // Holds even if the server has already replied, because nothing has polled yet.
        EXPECT_TRUE(client->IsSigningIn());
        EXPECT_FALSE(client->IsSignedIn()) << "not before the service answered";

        ASSERT_TRUE(PollUntil(*client, [&] { return !client->IsSigningIn(); }));
        EXPECT_EQ(client->IsSignedIn(), c.signedIn);
        const std::string log = capture.All();
        EXPECT_EQ(log.find(PRIVATE_KEY), std::string::npos) << log;
        // The raw token and its encoded form "tok%26en%3D42" both begin with these letters, so one
        // search finds either.
        EXPECT_EQ(log.find("tok"), std::string::npos) << log;
        // A logged request URL would contain this word.
        EXPECT_EQ(log.find("signature"), std::string::npos) << log;
        EXPECT_FALSE(HasBidiControls(log)) << log;
    }
}

TEST_F(GameJoltClientTest, UnlockFollowsTheServiceVerdict)
{
    struct Case
    {
        const char* name;
        Reply reply;
        bool unlocked;
    };
    // A trophy the user already has counts as unlocked although the service reports no success. As
    // with the sign-in, an HTTP error outweighs a success body.
    const Case cases[] = {
        {"success", SUCCESS, true},
        {"already achieved", {200, R"({"response":{"success":"false","message":"The user already has this trophy."}})"},
         true},
        {"unknown trophy", {200, R"({"response":{"success":"false","message":"Incorrect trophy ID."}})"}, false},
        {"a message with a terminal escape", {200, R"({"response":{"success":"false","message":"\u001b[31mno"}})"},
         false},
        {"a message that turns the line around",
         {200, R"({"response":{"success":"false","message":"\u202eon \u2067yes\u2069"}})"}, false},
        {"HTTP error", {503, SUCCESS.body}, false},
        {"not JSON", {200, "success"}, false},
    };
    SetReply("users/auth/", SUCCESS);
    const auto client = MakeClient();
    ASSERT_TRUE(SignIn(*client));
    int trophyId = 100;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetReply("trophies/add-achieved/", c.reply);
        const test::LogCapture capture;
        // Every case asks for a new id, starting at 101, so the checks below cannot be met by the
        // request of an earlier case. The result is an optional, so an answer that never came
        // equals neither true nor false.
        EXPECT_EQ(UnlockAndWait(*client, ++trophyId), c.unlocked);
        EXPECT_EQ(server.Requests().back().path, API_PATH + "trophies/add-achieved/");
        EXPECT_NE(server.Requests().back().target.find("&trophy_id=" + std::to_string(trophyId) + "&signature="),
                  std::string::npos);
        EXPECT_EQ(capture.All().find(PRIVATE_KEY), std::string::npos) << capture.All();
        // What the service says reaches the log with its control characters and bidirectional controls
        // escaped.
        EXPECT_EQ(capture.All().find('\x1b'), std::string::npos) << capture.All();
        EXPECT_FALSE(HasBidiControls(capture.All())) << capture.All();
        if (std::string_view(c.name) == "a message that turns the line around")
        {
            EXPECT_NE(capture.All().find("\\u202Eon \\u2067yes\\u2069"), std::string::npos) << capture.All();
        }
    }
}

TEST_F(GameJoltClientTest, UnlockBeforeSignInWaitsForItsVerdict)
{
    struct Case
    {
        const char* name;
        Reply signIn;
        bool unlocked;
        std::size_t requests; // sign-in, and the unlock only after a successful one
    };
    const Case cases[] = {
        {"sign-in succeeds", SUCCESS, true, 2},
        {"sign-in refused", {200, R"({"response":{"success":"false"}})"}, false, 1},
    };
    SetReply("trophies/add-achieved/", SUCCESS);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetReply("users/auth/", c.signIn);
        // The server lives through both cases, so requests are counted from here.
        const std::size_t before = server.Requests().size();
        const auto client = MakeClient();
        // Called while the sign-in is still under way, so the client has to hold the unlock back
        // until the verdict is in.
        EXPECT_EQ(UnlockAndWait(*client, 5), c.unlocked);
        const auto requests = server.Requests();
        // A refusal leaves just the sign-in request: the waiting unlock is answered false without
        // being sent.
        ASSERT_EQ(requests.size() - before, c.requests);
        EXPECT_EQ(requests[before].path, API_PATH + "users/auth/");
    }
}

TEST_F(GameJoltClientTest, TransportFailureAnswersFalse)
{
    SetReply("users/auth/", SUCCESS);
    const auto client = MakeClient();
    ASSERT_TRUE(SignIn(*client));
    // Stopped after the sign-in, so the failure hits the unlock itself. The callback must still
    // run, with false.
    server.Stop();

    EXPECT_EQ(UnlockAndWait(*client, 9), false);
}

TEST_F(GameJoltClientTest, UnreachableServiceMeansSignedOut)
{
    server.Stop();
    const auto client = MakeClient();
    EXPECT_FALSE(SignIn(*client));
    // An unlock requested after a failed sign-in gets its answer too, rather than waiting forever.
    EXPECT_EQ(UnlockAndWait(*client, 9), false);
}

TEST_F(GameJoltClientTest, IncompleteCredentialsSendNothing)
{
    struct Case
    {
        const char* name;
        std::string gameId, privateKey, username, token;
    };
    // Each case leaves out one of the four values and keeps the others valid.
    const Case cases[] = {
        {"no game id", "", PRIVATE_KEY, USERNAME, TOKEN},
        {"no private key", GAME_ID, "", USERNAME, TOKEN},
        {"no username", GAME_ID, PRIVATE_KEY, "", TOKEN},
        {"no token", GAME_ID, PRIVATE_KEY, USERNAME, ""},
    };
    SetReply("users/auth/", SUCCESS);
    SetReply("trophies/add-achieved/", SUCCESS);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameJoltClient client(BaseUrl(), c.gameId, c.privateKey, c.username, c.token, certificate.CertFile());
        // With a value missing, no sign-in is started at all, unlike with complete credentials.
        EXPECT_FALSE(client.IsSigningIn());
        EXPECT_FALSE(client.IsSignedIn());

        // Both start at the opposite of the expected outcome, so the checks pass only if the
        // callback really ran and reported false.
        bool answered = false;
        bool success = true;
        client.Unlock(1, [&](bool result) {
            answered = true;
            success = result;
        });
        EXPECT_FALSE(answered) << "answers come from Poll(), not from Unlock()";
        // A single poll is enough, since there is no reply to wait for.
        client.Poll();
        EXPECT_TRUE(answered);
        EXPECT_FALSE(success);
    }
    // Checked once after the loop, so it covers all four clients.
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace
} // namespace velmora

#endif
