#pragma once

#include "platform/net/HttpClient.h"
#include "platform/trophies/GameJoltSigning.h"
#include "platform/trophies/TrophyService.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora
{

// Trophies through the Game Jolt Game API v1.2. Construction sends users/auth/ once; the player counts as
// signed in when the service confirms. Unlocks asked for while that answer is outstanding wait for it and
// are sent once it succeeds, or answer false if it fails. Without a complete set of credentials nothing is
// sent and every unlock answers false. Callbacks still outstanding when the client is destroyed never run.
// The private key and the user token never reach the log: request URLs are not logged at all.
class GameJoltClient : public TrophyService
{
public:
    // Limits each request, so that a stalled service cannot hold an unlock forever.
    static constexpr long REQUEST_TIMEOUT_SECONDS = 30;

    GameJoltClient(std::string apiBaseUrl, std::string gameId, std::string privateKey, std::string username,
                   std::string token, std::string caFile = {});

    bool IsSignedIn() const override { return state == State::SignedIn; }
    void Unlock(int trophyId, std::function<void(bool success)> done) override;
    void Poll() override;

    // True until the sign-in answer arrived (false at once without credentials).
    bool IsSigningIn() const { return state == State::SigningIn; }
    // Blocks until a request has socket activity; for tools and tests without a frame loop.
    void WaitForActivity(int maxWaitMilliseconds) { http.WaitForActivity(maxWaitMilliseconds); }

private:
    enum class State
    {
        SigningIn,
        SignedIn,
        SignedOut,
    };
    struct Unlocking
    {
        int trophyId = 0;
        std::function<void(bool)> done;
        std::optional<RequestId> request;
    };
    using Answer = std::pair<std::function<void(bool)>, bool>;

    RequestId Send(std::string_view endpoint, UrlParameters parameters);
    void FinishSignIn(const HttpOutcome& outcome, std::vector<Answer>& answers);
    void FinishUnlock(Unlocking& unlocking, const HttpOutcome& outcome, std::vector<Answer>& answers);

    HttpClient http;
    std::string apiBaseUrl;
    std::string gameId;
    std::string privateKey;
    std::string username;
    std::string token;
    std::string caFile;
    State state = State::SignedOut;
    std::optional<RequestId> signIn;
    std::vector<Unlocking> unlocks; // waiting for sign-in (no request yet) or for their answer
    std::vector<Answer> answers;    // decided outside Poll(), delivered by the next Poll()
};

} // namespace velmora
