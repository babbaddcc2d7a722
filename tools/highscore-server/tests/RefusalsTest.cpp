/*
 * Drives the login limiter and the refusal log with times counted from one start point, so that
 * even a block of thirty seconds is checked without waiting for it.
 */
#include "Refusals.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace velmora
{
namespace
{

using namespace std::chrono_literals;

TEST(LoginLimiterTest, MoreThanTheLimitWithinAWindowBlocksTheAddressForAWhile)
{
    struct Case
    {
        const char* name;
        std::vector<std::chrono::milliseconds> failures; // times of refused logins from one address
        std::chrono::milliseconds askedAt;
        bool blocked;
    };
    const auto times = [](int count, std::chrono::milliseconds step) {
        std::vector<std::chrono::milliseconds> result;
        for (int i = 0; i < count; ++i)
            result.push_back(i * step);
        return result;
    };
    // With a 10ms step the 21st failure falls at 200ms, so a block of 30 000ms from there ends at
    // 30 200ms, and the two late questions sit 100ms on either side of that. With a 60ms step no
    // 1000ms window holds more than 17 failures.
    const Case cases[] = {
        {"at the limit", times(20, 10ms), 300ms, false},
        {"one past the limit", times(21, 10ms), 300ms, true},
        {"still blocked near the end", times(21, 10ms), 30'100ms, true},
        {"free again after the block", times(21, 10ms), 30'300ms, false},
        {"spread over windows", times(100, 60ms), 6'000ms, false},
    };
    const auto start = RefusalClock::now();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoginLimiter limiter({.maxFailures = 20, .window = 1000ms, .block = 30'000ms});
        for (const auto at : c.failures)
            limiter.Failed("10.0.0.1", start + at);
        EXPECT_EQ(limiter.Blocked("10.0.0.1", start + c.askedAt), c.blocked);
        EXPECT_FALSE(limiter.Blocked("10.0.0.2", start + c.askedAt)) << "other addresses are not touched";
    }
}

TEST(RefusalLogTest, WritesAtMostOneLineAnIntervalWithCounts)
{
    const test::LogCapture capture;
    const auto start = RefusalClock::now();
    {
        RefusalLog log(1000ms);
        // These notes span just under 500ms: the first is written at once and 9999 wait for the
        // note at 1000ms, which makes 10 000 in the second line. The three addresses named there
        // account for 200 each, leaving 9400 for the others.
        for (int i = 0; i < 10'000; ++i)
            log.Note("wrong credential", "10.0.0." + std::to_string(i % 50), start + std::chrono::microseconds(i * 50));
        log.Note("header block too large", "10.0.0.9", start + 1000ms);
    }
    const auto entries = capture.Entries();
    // The last flush finds nothing left.
    ASSERT_EQ(entries.size(), 2u) << capture.All();
    EXPECT_EQ(entries[0].second, "refused: 1 wrong credential; from 10.0.0.0");
    // The second line comes one interval later and holds all the refusals in between.
    EXPECT_EQ(entries[1].second, "refused: 1 header block too large, 9999 wrong credential; from 10.0.0.1 10.0.0.2 "
                                 "10.0.0.3 and 9400 times from others");
}

} // namespace
} // namespace velmora
