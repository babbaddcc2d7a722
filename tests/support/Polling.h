#pragma once

#include "platform/net/HttpClient.h"

#include <optional>

namespace velmora::test
{

// Runs step() until done() holds, at most maxRounds times. The bound turns a hang into a failure;
// step is expected to wait on socket activity, so the loop does not spin.
template <typename Step, typename Done> bool PollUntil(Step step, Done done, int maxRounds = 2000)
{
    for (int round = 0; round < maxRounds && !done(); ++round)
        step();
    return done();
}

// Polls the client until the request finished and returns its outcome (nullopt if it never finished).
inline std::optional<HttpOutcome> AwaitOutcome(HttpClient& client, RequestId id)
{
    std::optional<HttpOutcome> outcome;
    PollUntil(
        [&] {
            client.Poll();
            if (!(outcome = client.TakeOutcome(id)))
                client.WaitForActivity(50);
        },
        [&] { return outcome.has_value(); });
    return outcome;
}

} // namespace velmora::test
