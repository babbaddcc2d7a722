/*
 * Turns trophy unlocks into signed GET requests and the service's JSON answers into callbacks. The
 * constructor sends the sign-in, and the state it leaves behind decides whether Unlock queues a
 * refusal, parks the unlock without a request or sends it. Poll drives the rest: it moves the HTTP
 * client on, settles the sign-in before the unlocks, and gathers results in a local list. It runs
 * the callbacks from that list only once the member lists are in their final shape.
 */
#include "platform/trophies/GameJoltClient.h"

#include "platform/log/Log.h"
#include "platform/net/TextEncoding.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace velmora
{

namespace
{
// The service's verdict from a v1.2 JSON answer: {"response": {"success": "true", "message": ...}}.
struct Verdict
{
    bool success = false;
    std::string message;
};

// Whatever cannot be read counts as a refusal. The last argument of parse turns exceptions off, so
// malformed JSON comes back as a discarded value, and a missing or oddly typed "success" leaves
// the verdict false. Both the text "true" and a JSON boolean true are accepted.
Verdict ReadVerdict(const std::string& body)
{
    const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("response") ||
        !document["response"].is_object())
        return {false, "answer is not a Game Jolt response"};
    const nlohmann::json& response = document["response"];
    Verdict verdict;
    if (const auto success = response.find("success"); success != response.end())
        verdict.success = (success->is_string() && success->get<std::string>() == "true") ||
                          (success->is_boolean() && success->get<bool>());
    if (const auto message = response.find("message"); message != response.end() && message->is_string())
        verdict.message = message->get<std::string>();
    return verdict;
}

// Why a request did not get a verdict, or empty when it did.
std::string TransportProblem(const HttpOutcome& outcome)
{
    if (!outcome.transportOk)
        return outcome.errorText;
    if (outcome.status < 200 || outcome.status >= 300)
        return outcome.errorText;
    return {};
}

// Compared with the service's message word for word, so another wording would make a repeated
// unlock answer false.
constexpr const char* ALREADY_ACHIEVED = "The user already has this trophy.";
} // namespace

GameJoltClient::GameJoltClient(std::string apiBaseUrl, std::string gameId, std::string privateKey,
                               std::string username, std::string token, std::string caFile)
    : apiBaseUrl(std::move(apiBaseUrl)), gameId(std::move(gameId)), privateKey(std::move(privateKey)),
      username(std::move(username)), token(std::move(token)), caFile(std::move(caFile))
{
    // The parameters share the members' names and have been moved from by now, so the check needs
    // this-> to see the real values. Returning here leaves the state at its default, SignedOut.
    if (this->apiBaseUrl.empty() || this->gameId.empty() || this->privateKey.empty() || this->username.empty() ||
        this->token.empty())
        return;
    state = State::SigningIn;
    signIn = Send("users/auth/", {{"game_id", this->gameId}, {"username", this->username},
                                  {"user_token", this->token}});
}

RequestId GameJoltClient::Send(std::string_view endpoint, UrlParameters parameters)
{
    return http.Start({.method = "GET",
                       .url = GameJoltSignedUrl(apiBaseUrl, endpoint, parameters, privateKey),
                       .caFile = caFile,
                       .timeout = std::chrono::seconds(REQUEST_TIMEOUT_SECONDS)});
}

void GameJoltClient::Unlock(int trophyId, std::function<void(bool success)> done)
{
    Unlocking unlocking{trophyId, std::move(done), std::nullopt};
    switch (state)
    {
    case State::SignedOut:
        answers.emplace_back(std::move(unlocking.done), false);
        return;
    case State::SigningIn:
        unlocks.push_back(std::move(unlocking));
        return;
    case State::SignedIn:
        // Repeated calls for one trophy are not merged: each has its own request and its own
        // callback, and a later one normally succeeds through ALREADY_ACHIEVED.
        unlocking.request = Send("trophies/add-achieved/", {{"game_id", gameId},
                                                            {"username", username},
                                                            {"user_token", token},
                                                            {"trophy_id", std::to_string(trophyId)}});
        unlocks.push_back(std::move(unlocking));
        return;
    }
}

void GameJoltClient::Poll()
{
    http.Poll();
    // Answers are gathered first and delivered last, so that a callback may call Unlock() again.
    std::vector<Answer> ready = std::exchange(answers, {});

    if (signIn)
    {
        if (auto outcome = http.TakeOutcome(*signIn))
        {
            http.Release(*signIn);
            // Without the reset the next Poll would ask for the outcome of an id that has just
            // been released.
            signIn.reset();
            FinishSignIn(*outcome, ready);
        }
    }

    for (auto it = unlocks.begin(); it != unlocks.end();)
    {
        std::optional<HttpOutcome> outcome;
        if (it->request)
            outcome = http.TakeOutcome(*it->request);
        // Covers both an unlock still waiting for sign-in, which has no request, and one whose
        // answer is outstanding. Nothing in this loop runs a callback or adds to unlocks, so the
        // iterator stays valid until erase replaces it.
        if (!outcome)
        {
            ++it;
            continue;
        }
        http.Release(*it->request);
        FinishUnlock(*it, *outcome, ready);
        it = unlocks.erase(it);
    }

    for (auto& [done, success] : ready)
        if (done)
            done(success);
}

void GameJoltClient::FinishSignIn(const HttpOutcome& outcome, std::vector<Answer>& ready)
{
    std::string problem = TransportProblem(outcome);
    if (problem.empty())
    {
        const Verdict verdict = ReadVerdict(outcome.body);
        if (!verdict.success)
            problem = verdict.message.empty() ? "refused" : verdict.message;
    }
    if (!problem.empty())
    {
        log::Warning("Game Jolt sign-in failed, trophies stay locked: " + EscapeControlCharacters(problem));
        state = State::SignedOut;
        for (Unlocking& waiting : unlocks)
            ready.emplace_back(std::move(waiting.done), false);
        unlocks.clear();
        return;
    }
    log::Info("Game Jolt: signed in");
    // The state must change before the loop below, or Unlock would park each entry again without a
    // request. The list is taken out first because Unlock appends to unlocks while the loop runs.
    state = State::SignedIn;
    std::vector<Unlocking> waiting = std::exchange(unlocks, {});
    for (Unlocking& unlocking : waiting)
        Unlock(unlocking.trophyId, std::move(unlocking.done));
}

void GameJoltClient::FinishUnlock(Unlocking& unlocking, const HttpOutcome& outcome,
                                  std::vector<Answer>& ready)
{
    std::string problem = TransportProblem(outcome);
    if (problem.empty())
    {
        const Verdict verdict = ReadVerdict(outcome.body);
        // Asking twice is normal (another device, a lost answer); the trophy is the player's either way.
        if (!verdict.success && verdict.message != ALREADY_ACHIEVED)
            problem = verdict.message.empty() ? "refused" : verdict.message;
    }
    if (!problem.empty())
        log::Warning("Game Jolt trophy " + std::to_string(unlocking.trophyId) +
                     " not unlocked: " + EscapeControlCharacters(problem));
    // An empty callback is queued too; Poll skips it on delivery.
    ready.emplace_back(std::move(unlocking.done), problem.empty());
}

} // namespace velmora
