/*
 * Checks a weighted draw over a table of keys and weights, first with given rolls and then with
 * random ones. The fixed cases expect Pick to go from the lightest key to the heaviest and take
 * the first whose running total exceeds the roll. TakeOne draws its own roll, so its shares are
 * measured over many draws from a fixed seed.
 */
#include "rules/WeightedRandomizer.h"

#include "platform/frame/Random.h"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace velmora
{
namespace
{

std::map<int, int> Table(const std::vector<int>& weights)
{
    std::map<int, int> table;
    for (size_t i = 0; i < weights.size(); ++i)
        table.emplace(static_cast<int>(i), weights[i]);
    return table;
}

TEST(WeightedRandomizerTest, RollSelectsKeysFromLightestToHeaviest)
{
    struct Case
    {
        std::vector<int> weights;
        int roll;
        int expected;
    };
    // For {2, 5, 2} the order is keys 0, 2, 1 with running totals 2, 4, 9: roll 1 gives key 0,
    // roll 2 key 2 and roll 4 key 1.
    const Case cases[] = {
        {{0, 0, 5}, 0, 2},
        {{0, 0, 5}, 4, 2},
        {{1, 1}, 0, 0},
        {{1, 1}, 1, 1},
        // Sorted: (1: 1), (0: 3).
        {{3, 1}, 0, 1},
        {{3, 1}, 1, 0},
        {{3, 1}, 3, 0},
        // Every weight 0: the last key of the table.
        {{0, 0, 0, 0}, 0, 3},
        // Equal weights keep table order; a roll past all of them selects the heaviest, last.
        {{2, 5, 2}, 1, 0},
        {{2, 5, 2}, 2, 2},
        {{2, 5, 2}, 4, 1},
        {{2, 5, 2}, 9, 1},
    };
    for (const Case& c : cases)
    {
        const std::map<int, int> table = Table(c.weights);
        SCOPED_TRACE(testing::Message()
                     << "roll " << c.roll << " over " << testing::PrintToString(c.weights));
        EXPECT_EQ(From(table).Pick(c.roll), c.expected);
    }
}

TEST(WeightedRandomizerTest, DrawsEachKeyInProportionToItsWeight)
{
    Random::Seed(7);
    const std::map<int, int> table = Table({3, 1, 0});
    std::vector<int> counts(3, 0);
    const int draws = 8000;
    for (int i = 0; i < draws; ++i)
        ++counts[static_cast<size_t>(From(table).TakeOne())];
    // A weight of 0 must not come up even once. The others share a total of 4, hence 3/4 and 1/4;
    // 0.03 is about six standard deviations at 8000 draws.
    EXPECT_EQ(counts[2], 0);
    EXPECT_NEAR(counts[0] / static_cast<double>(draws), 0.75, 0.03);
    EXPECT_NEAR(counts[1] / static_cast<double>(draws), 0.25, 0.03);
}

TEST(WeightedRandomizerTest, SingleWeightedKeyIsAlwaysDrawn)
{
    Random::Seed(11);
    const std::map<int, int> table = Table({0, 0, 5});
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(From(table).TakeOne(), 2);
}

TEST(WeightedRandomizerTest, ReadsTheTableAsItIsAtTheDraw)
{
    std::map<int, int> table = Table({1, 0});
    // The randomizer refers to the caller's table and keeps no copy, so the table must outlive it.
    const auto randomizer = From(table);
    EXPECT_EQ(randomizer.TakeOne(), 0);
    table[0] = 0;
    table[1] = 4;
    EXPECT_EQ(randomizer.TakeOne(), 1);
}

} // namespace
} // namespace velmora
