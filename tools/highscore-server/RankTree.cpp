/*
 * Keeps counts of populations so that the number above a given one comes from a few partial sums.
 * Add() sends a population at or past LIMIT to the map and splits any other into a bucket number
 * and a place within that bucket. Above() splits the same way, subtracts the buckets up to its own
 * from the total, then adds back what its own bucket holds above the place. This works only while
 * total covers the map and the buckets alike.
 */
#include "RankTree.h"

#include <algorithm>
#include <stdexcept>

namespace velmora
{

void RankTree::Add(std::int64_t population, std::int64_t delta)
{
    if (population < 0)
        throw std::invalid_argument("negative population");
    total += delta;
    if (population >= LIMIT)
    {
        if ((beyond[population] += delta) == 0)
            beyond.erase(population);
        return;
    }
    if (highs.empty())
    {
        highs.assign(HIGHS + 1, 0);
        slots.assign(HIGHS, 0);
    }
    // Population 10000 gives bucket 2 and place 1808, as 2 * 4096 + 1808 = 10000.
    const std::size_t high = static_cast<std::size_t>(population >> LOW_BITS);
    const auto low = static_cast<std::uint16_t>(population & (LOWS - 1));
    // i & (~i + 1) is the lowest set bit of i: an update climbs by it (6, 8, 16, ...) and a count
    // descends by it (6, 4, 0), so index 0 stays unused.
    for (std::size_t i = high + 1; i <= HIGHS; i += i & (~i + 1))
        highs[i] += delta;
    if (slots[high] == 0)
    {
        buckets.emplace_back();
        // The size after the append is the new index plus one, which leaves 0 to mean no bucket.
        slots[high] = static_cast<std::uint32_t>(buckets.size());
    }
    Bucket& bucket = buckets[slots[high] - 1];
    // Unsigned sums wrap on a removal and come back exact, as every true sum is non-negative.
    const auto change = static_cast<std::uint32_t>(delta);
    if (!bucket.dense.empty())
    {
        for (std::size_t i = std::size_t{low} + 1; i <= LOWS; i += i & (~i + 1))
            bucket.dense[i] += change;
        return;
    }
    auto& sparse = bucket.sparse;
    const auto at = std::lower_bound(sparse.begin(), sparse.end(), low,
                                     [](const auto& item, std::uint16_t value) { return item.first < value; });
    if (at != sparse.end() && at->first == low)
    {
        if ((at->second += change) == 0)
            sparse.erase(at);
        return;
    }
    sparse.insert(at, {low, change});
    if (sparse.size() < DENSE_FROM)
        return;
    // The 256th distinct population turns the list into a tree, and the bucket keeps that form
    // until Clear(), even when removals bring its counts to zero.
    bucket.dense.assign(LOWS + 1, 0);
    for (const auto& [place, count] : sparse)
        for (std::size_t i = std::size_t{place} + 1; i <= LOWS; i += i & (~i + 1))
            bucket.dense[i] += count;
    sparse.clear();
    sparse.shrink_to_fit();
}

std::int64_t RankTree::Above(std::int64_t population) const
{
    if (population >= LIMIT)
    {
        std::int64_t above = 0;
        for (auto it = beyond.upper_bound(population); it != beyond.end(); ++it)
            above += it->second;
        return above;
    }
    if (population < 0 || highs.empty())
        return total; // everything lies above, or only entries past LIMIT exist
    std::int64_t above = 0;
    const std::size_t high = static_cast<std::size_t>(population >> LOW_BITS);
    const std::size_t low = static_cast<std::size_t>(population & (LOWS - 1));
    // Everything (past LIMIT included) but the entries in buckets 0..high.
    std::int64_t upToHigh = 0;
    for (std::size_t i = high + 1; i > 0; i -= i & (~i + 1))
        upToHigh += highs[i];
    above = total - upToHigh;
    if (slots[high] == 0)
        return above;
    const Bucket& bucket = buckets[slots[high] - 1];
    if (!bucket.dense.empty())
    {
        // LOWS is a power of two, so its node holds the sum of the whole bucket and this loop ends
        // after one step.
        std::uint32_t all = 0;
        for (std::size_t i = LOWS; i > 0; i -= i & (~i + 1))
            all += bucket.dense[i];
        std::uint32_t upToLow = 0;
        for (std::size_t i = low + 1; i > 0; i -= i & (~i + 1))
            upToLow += bucket.dense[i];
        return above + (all - upToLow);
    }
    for (auto it = bucket.sparse.rbegin(); it != bucket.sparse.rend() && it->first > low; ++it)
        above += it->second;
    return above;
}

void RankTree::Clear()
{
    highs.clear();
    highs.shrink_to_fit();
    slots.clear();
    slots.shrink_to_fit();
    buckets.clear();
    buckets.shrink_to_fit();
    beyond.clear();
    total = 0;
}

std::size_t RankTree::MemoryBytes() const
{
    std::size_t bytes = highs.capacity() * sizeof(std::int64_t) + slots.capacity() * sizeof(std::uint32_t) +
                        buckets.capacity() * sizeof(Bucket) + beyond.size() * 48;
    for (const Bucket& bucket : buckets)
        bytes += bucket.sparse.capacity() * sizeof(bucket.sparse[0]) + bucket.dense.capacity() * sizeof(std::uint32_t);
    return bytes;
}

} // namespace velmora
