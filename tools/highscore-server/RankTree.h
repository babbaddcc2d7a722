#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace velmora
{

// How many stored entries lie strictly above a population, exactly, in memory. A population p below
// LIMIT falls into the bucket p >> LOW_BITS; a tree of sums over the buckets (Fenwick) counts the
// buckets above p's, and p's own bucket counts its entries above p: a short sorted list while the bucket
// holds few distinct populations, a tree of sums over its 4096 places once it holds many. Adding and
// counting cost a few dozen steps whatever the number of entries, and memory grows with the distinct
// populations (at most 64 bytes each beside a fixed 6 MB), not with some power of the largest one.
// Populations at or past LIMIT (only files from before the cap hold them) sit in a plain map.
class RankTree
{
public:
    static constexpr int LOW_BITS = 12;
    static constexpr std::int64_t LIMIT = std::int64_t{1} << 31;

    void Add(std::int64_t population, std::int64_t delta);
    // Entries with a population strictly above.
    std::int64_t Above(std::int64_t population) const;
    std::int64_t Total() const { return total; }
    void Clear();
    // What the structure holds on the heap.
    std::size_t MemoryBytes() const;

private:
    static constexpr std::size_t HIGHS = static_cast<std::size_t>(LIMIT >> LOW_BITS);
    static constexpr std::size_t LOWS = std::size_t{1} << LOW_BITS;
    static constexpr std::size_t DENSE_FROM = LOWS / 16; // distinct populations in a bucket

    struct Bucket
    {
        std::vector<std::pair<std::uint16_t, std::uint32_t>> sparse; // (low bits, count), sorted
        std::vector<std::uint32_t> dense; // a Fenwick tree over the low bits, 1-based, once in use
    };

    std::vector<std::int64_t> highs; // Fenwick tree over the buckets, 1-based; allocated on first use
    std::vector<std::uint32_t> slots; // bucket number -> 1 + index into buckets, 0 when empty
    std::vector<Bucket> buckets;
    std::map<std::int64_t, std::int64_t> beyond;
    std::int64_t total = 0;
};

} // namespace velmora
