#pragma once

#include "platform/frame/Random.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace velmora
{

// One weighted draw over a table of keys and weights: each key comes up with probability
// weight / sum of weights. The table is referred to, not copied, so it must outlive the randomizer.
//
// The rolls come from the engine's generator, so a seeded game replays exactly.
template <typename T> class WeightedRandomizer
{
public:
    explicit WeightedRandomizer(const std::map<T, int>& weights) : _weights(weights) {}
    // A temporary table would be gone before the draw.
    explicit WeightedRandomizer(const std::map<T, int>&& weights) = delete;

    // One weighted draw.
    T TakeOne() const
    {
        int sum = 0;
        for (const auto& entry : _weights)
            sum += entry.second;
        const int roll = sum > 0 ? Random::Range(0, sum) : 0;
        return Pick(roll);
    }

    // The key that a roll (0 <= roll < sum of weights) selects: the pairs are walked from the lightest
    // to the heaviest, and a roll past every weight selects the heaviest, the last in table order
    // among equals (so a table of zero weights gives its last key).
    T Pick(int roll) const
    {
        const std::vector<std::pair<T, int>> sorted = Sort(_weights);
        T selected = sorted.empty() ? T{} : sorted.back().first;
        for (const auto& [key, weight] : sorted)
        {
            if (roll < weight)
            {
                selected = key;
                break;
            }
            roll -= weight;
        }
        return selected;
    }

private:
    // The pairs in table order, then stably sorted by weight, lightest first.
    static std::vector<std::pair<T, int>> Sort(const std::map<T, int>& weights)
    {
        std::vector<std::pair<T, int>> sorted(weights.begin(), weights.end());
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
        return sorted;
    }

    const std::map<T, int>& _weights;
};

// A randomizer over the given table; the key type comes from the table.
template <typename T> WeightedRandomizer<T> From(const std::map<T, int>& spawnRate)
{
    return WeightedRandomizer<T>(spawnRate);
}
template <typename T> WeightedRandomizer<T> From(const std::map<T, int>&& spawnRate) = delete;

} // namespace velmora
