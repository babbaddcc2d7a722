#include "HighscoreStore.h"

#include "PostgresHighscoreStore.h"
#include "SqliteHighscoreStore.h"

#include <openssl/rand.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace velmora
{

std::array<std::int64_t, RankCounts::LEVELS> RankCounts::Keys(std::int64_t population)
{
    std::array<std::int64_t, LEVELS> keys{};
    for (int level = 0; level < LEVELS; ++level)
        keys[level] = level * LEVEL_STRIDE + (population >> (BITS * level));
    return keys;
}

std::vector<RankCounts::Range> RankCounts::RangesAbove(std::int64_t population)
{
    std::vector<Range> ranges;
    for (int level = 0; level < LEVELS; ++level)
    {
        const std::int64_t bucket = population >> (BITS * level);
        const std::int64_t firstSiblingAfterLast = ((bucket >> BITS) + 1) << BITS;
        if (bucket + 1 < firstSiblingAfterLast)
            ranges.push_back({level * LEVEL_STRIDE + bucket, level * LEVEL_STRIDE + firstSiblingAfterLast});
    }
    return ranges;
}

std::string NewIdentifier()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for an identifier");
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += HEX_DIGITS[bytes[i] >> 4];
        text += HEX_DIGITS[bytes[i] & 0x0F];
    }
    return text;
}

bool HighscoreStore::IsPostgresLocation(const std::string& location)
{
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::unique_ptr<HighscoreStore> HighscoreStore::Open(const std::string& location)
{
    if (IsPostgresLocation(location))
        return std::make_unique<PostgresHighscoreStore>(location);
    return std::make_unique<SqliteHighscoreStore>(location);
}

std::vector<HighscoreStore::Stored> HighscoreStore::AddBatch(std::span<const HighscoreEntry> entries)
{
    if (entries.empty())
        return {};
    for (const HighscoreEntry& entry : entries)
        if (entry.population < 0 || entry.population >= RankCounts::LEVEL_STRIDE)
            throw std::runtime_error("population out of the counted range");

    std::vector<Stored> stored(entries.size());
    std::vector<RankCounts::Range> ranges;
    std::vector<std::size_t> owner; // entry index of every range
    std::map<std::int64_t, std::int64_t> increments;
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        stored[i].identifier = NewIdentifier();
        for (const RankCounts::Range& range : RankCounts::RangesAbove(entries[i].population))
        {
            ranges.push_back(range);
            owner.push_back(i);
        }
        for (const std::int64_t key : RankCounts::Keys(entries[i].population))
            ++increments[key];
    }

    Begin();
    try
    {
        // Entries stored before this batch, from the counts; then the batch's earlier entries, counted here.
        const std::vector<std::int64_t> counts = CountInRanges(ranges);
        for (std::size_t r = 0; r < ranges.size(); ++r)
            stored[owner[r]].rank += counts.at(r);
        std::vector<std::int64_t> earlier; // sorted populations of this batch so far
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            const auto firstAbove = std::upper_bound(earlier.begin(), earlier.end(), entries[i].population);
            stored[i].rank += 1 + (earlier.end() - firstAbove);
            earlier.insert(firstAbove, entries[i].population);
        }

        std::vector<Delta> deltas;
        deltas.reserve(increments.size());
        for (const auto& [key, count] : increments)
            deltas.push_back({key, count});
        AddToCounts(deltas);
        Insert(entries, stored);
        Commit();
    }
    catch (...)
    {
        Rollback();
        throw;
    }
    return stored;
}

} // namespace velmora
