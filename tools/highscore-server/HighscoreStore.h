#pragma once

#include "HighscoreEntry.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmora
{

// The counting structure behind ranks. A population p (below 2^52) falls into one bucket per level:
// bucket p >> (BITS * level). Every bucket holds the number of entries inside it. An entry q > p is
// counted exactly once, at the highest level where the buckets of p and q differ: there they are
// siblings (same parent) and q's bucket lies above p's. So the number of entries above p is a sum of
// at most LEVELS short key ranges, whatever the number of entries.
struct RankCounts
{
    static constexpr int BITS = 4;
    static constexpr int LEVELS = 13;
    // Keys of all levels share one integer column: level * LEVEL_STRIDE + bucket.
    static constexpr std::int64_t LEVEL_STRIDE = std::int64_t{1} << 52;

    struct Range
    {
        std::int64_t above = 0; // exclusive
        std::int64_t below = 0; // exclusive
    };

    // The key of p's bucket on every level.
    static std::array<std::int64_t, LEVELS> Keys(std::int64_t population);
    // The key ranges whose counts add up to the number of entries strictly above p (empty ranges left out).
    static std::vector<Range> RangesAbove(std::int64_t population);
};

// The entries and their counting structure in one database. Every AddBatch() is one transaction that
// stores the entries, updates the counts and ends with one durable commit (it returns only once the
// commit survives a power loss). Used from one thread at a time.
class HighscoreStore
{
public:
    struct Stored
    {
        std::int64_t rank = 0; // 1 + entries with a strictly higher population, this batch's earlier ones included
        std::string identifier;
    };

    // A SQLite file, or a PostgreSQL server for a location starting with postgresql:// or postgres://.
    // Creates the tables when missing; throws std::runtime_error when the database cannot be used.
    static std::unique_ptr<HighscoreStore> Open(const std::string& location);
    static bool IsPostgresLocation(const std::string& location);

    virtual ~HighscoreStore() = default;

    // Stores the entries under new random identifiers and ranks them as if added one after another, in
    // the given order; throws std::runtime_error (and stores none of them) on failure.
    std::vector<Stored> AddBatch(std::span<const HighscoreEntry> entries);

protected:
    struct Delta
    {
        std::int64_t key = 0;
        std::int64_t count = 0;
    };

    // The steps of one batch, inside Begin() ... Commit(); Rollback() after any of them threw.
    virtual void Begin() = 0;
    // For every range, the sum of the counts of the keys inside it.
    virtual std::vector<std::int64_t> CountInRanges(const std::vector<RankCounts::Range>& ranges) = 0;
    virtual void AddToCounts(const std::vector<Delta>& deltas) = 0;
    virtual void Insert(std::span<const HighscoreEntry> entries, const std::vector<Stored>& stored) = 0;
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;
};

// A random (version 4) UUID; unguessable, so one player cannot address another's entry.
std::string NewIdentifier();

} // namespace velmora
