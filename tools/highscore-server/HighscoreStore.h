#pragma once

#include "HighscoreEntry.h"
#include "RankTree.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora
{

// What tells a resent upload from a new one: a digest of the request (see HighscoreServer).
using RequestKey = std::array<unsigned char, 16>;
// A random (version 4) UUID in its 16 bytes.
using Identifier = std::array<unsigned char, 16>;

std::string FormatIdentifier(const Identifier& identifier);
// False for text that is not a UUID.
bool ParseIdentifier(std::string_view text, Identifier& identifier);
// New random identifiers; unguessable, so one player cannot address another's entry.
std::vector<Identifier> NewIdentifiers(std::size_t count);

// The uploads of the last WINDOW (at most MAX_KEPT of them) by request key: a resent upload is answered
// with the entry it already made instead of storing a second one.
class RecentUploads
{
public:
    static constexpr std::chrono::seconds WINDOW{600};
    static constexpr std::size_t MAX_KEPT = 1 << 18;

    struct Made
    {
        Identifier identifier{};
        std::int64_t population = 0;
    };

    const Made* Find(const RequestKey& key) const;
    // createdAt in seconds since the epoch; older than WINDOW before now is not kept.
    void Add(const RequestKey& key, const Made& made, std::int64_t createdAt, std::int64_t now);
    void Remove(const RequestKey& key);
    void Clear();
    std::size_t Size() const { return made.size(); }

private:
    struct KeyHash
    {
        std::size_t operator()(const RequestKey& key) const;
    };

    std::unordered_map<RequestKey, Made, KeyHash> made;
    std::deque<std::pair<std::int64_t, RequestKey>> order; // (createdAt, key), oldest first
};

// The entries in one database, and in memory what ranks them: the exact count of entries above every
// population (RankTree) and the recent uploads by request key. A batch is one transaction under the
// database's write lock; before it, the store learns what other programs or instances added since its
// last batch, so that all rank as one. Used from one thread at a time, except Sync().
class HighscoreStore
{
public:
    struct Upload
    {
        HighscoreEntry entry;
        RequestKey key{};
    };

    struct Stored
    {
        std::int64_t rank = 0; // 1 + entries with a strictly higher population, this batch's earlier ones included
        std::string identifier;
        bool repeated = false; // a resent upload, answered with the entry it made before
    };

    // Why a batch has no answer: definitely not stored, or perhaps stored (the database went away during
    // the commit) and so to be sent again.
    struct Failure : std::runtime_error
    {
        Failure(const std::string& what, bool outcomeUnknown) : std::runtime_error(what), outcomeUnknown(outcomeUnknown)
        {
        }
        bool outcomeUnknown;
    };

    struct Settings
    {
        // The longest any one database call may take (PostgreSQL; SQLite waits this long for a lock).
        std::chrono::milliseconds callTimeout{5000};
        // SQLite: a log of this many pages is copied into the file on the checkpoint thread; at 16 times it,
        // the committing thread waits for that.
        int checkpointPages = 4000;
    };

    // A SQLite file, or a PostgreSQL server for a location starting with postgresql:// or postgres://.
    // Creates the tables when missing and reads what ranks the entries; throws std::runtime_error when the
    // database cannot be used for writing.
    static std::unique_ptr<HighscoreStore> Open(const std::string& location, const Settings& settings);
    static std::unique_ptr<HighscoreStore> Open(const std::string& location) { return Open(location, Settings()); }
    static bool IsPostgresLocation(const std::string& location);

    virtual ~HighscoreStore() = default;

    // Stores the uploads under new random identifiers (a resent one not again) and ranks them as if added
    // one after another, in the given order. The commit may not be durable yet: Sync() makes it so.
    // Throws Failure (and stores none of them) on failure.
    std::vector<Stored> Write(std::span<const Upload> uploads);
    // Makes every batch written before the call durable. May run on other threads during the next
    // Write(), and on two at once. Throws Failure (outcome unknown) when the sync failed.
    virtual void Sync() {}
    // Write() and Sync().
    std::vector<Stored> AddBatch(std::span<const Upload> uploads);

    // What ranking holds in memory, in bytes.
    std::size_t MemoryBytes() const;

protected:
    // The steps of one batch, inside Begin() ... Commit(); Rollback() after any of them threw. Begin()
    // takes the write lock and brings the memory up to date through Learn() or Reload().
    virtual void Begin() = 0;
    virtual void Insert(std::span<const Upload> uploads, const std::vector<std::size_t>& fresh,
                        const std::vector<Identifier>& identifiers, std::int64_t createdAt) = 0;
    virtual void Commit() = 0;
    // The batch failed: the memory is put back as before it; also called when Begin() threw.
    virtual void Rollback() noexcept = 0;
    // Thrown by Insert() or Commit() when the batch was ranked against a memory that others' entries had
    // passed by: nothing is stored, and the batch is ranked again after a Begin() that learns them.
    struct Stale
    {
    };

    // An entry the database holds that the memory does not yet.
    void Learn(std::int64_t population, const RequestKey* key, std::string_view identifier, std::int64_t createdAt);
    // Forget everything, before learning the whole table again.
    void ForgetAll();
    static std::int64_t Now();

    RankTree ranks;
    RecentUploads recent;
};

} // namespace velmora
