/*
 * Checks that Unlock only takes the request and that Poll answers it with false. A request made
 * from inside a callback must wait for the next Poll, so one Poll cannot go on answering its own
 * new requests.
 */
#include "platform/trophies/NullTrophyService.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora
{
namespace
{

TEST(NullTrophyServiceTest, NeverSignedInAndAnswersFalseFromPoll)
{
    NullTrophyService service;
    std::vector<bool> answers;
    service.Unlock(1, [&](bool success) {
        answers.push_back(success);
        service.Unlock(2, [&](bool again) { answers.push_back(again); }); // asked from inside a callback
    });

    EXPECT_FALSE(service.IsSignedIn());
    EXPECT_TRUE(answers.empty()) << "answers come from Poll(), not from Unlock()";
    service.Poll();
    EXPECT_EQ(answers, std::vector<bool>{false});
    service.Poll();
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
}

} // namespace
} // namespace velmora
