#pragma once

#include "HighscoreStore.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace velmora
{

// The entries on a PostgreSQL server (libpq), for several server instances sharing one database. A batch
// holds a transaction-scoped advisory lock, so the batches of all instances run one after another, and
// counts itself in a version row: every entry carries the version of its batch. Before ranking, an
// instance reads the entries of the versions it has not seen (those of the other instances), so all rank
// as one; the counting itself is in memory. Every call has a time limit; a commit whose answer does not
// arrive is an outcome unknown, and the next batch learns from the version row what became of it.
//
// A batch commits without waiting for the disk (synchronous_commit off); Sync() then commits a transaction
// of its own synchronously on another connection, which returns once the log is on disk past every batch
// before it. So the answers of a batch wait for the disk while the next batch is already written, as on
// SQLite.
//
// A batch is one round trip while no other instance writes: it is ranked against the memory, then sent
// whole (lock, a version bump that holds only if the version is still the one known, the entries, commit)
// in one pipeline. When the version had moved on, nothing is stored and the batch runs again the long way:
// lock and version first, the entries of the versions not seen, then ranks, entries and commit.
class PostgresHighscoreStore final : public HighscoreStore
{
public:
    // A libpq connection URI, postgresql://user@host:port/database?...
    PostgresHighscoreStore(const std::string& uri, const Settings& settings);
    ~PostgresHighscoreStore() override;
    PostgresHighscoreStore(const PostgresHighscoreStore&) = delete;
    PostgresHighscoreStore& operator=(const PostgresHighscoreStore&) = delete;

    void Sync() override;

protected:
    void Begin() override;
    void Insert(std::span<const Upload> uploads, const std::vector<std::size_t>& fresh,
                const std::vector<Identifier>& identifiers, std::int64_t createdAt) override;
    void Commit() override;
    void Rollback() noexcept override;

private:
    void Connect();
    void Disconnect() noexcept;
    // Sends one query (several statements when parameters is empty and binary false) and returns the last
    // result; throws Failure unless every result has the expected status or when the time limit passes.
    pg_result* Run(const std::string& sql, const std::vector<std::string>& parameters, int expectedStatus,
                   bool binary = false);
    // Waits for the next result within the time limit (nullptr between the results of two queries).
    pg_result* NextResult(std::chrono::steady_clock::time_point deadline);
    // The one-round-trip batch; throws Stale when the version had moved on.
    void CommitInOneTrip();
    void Execute(const std::string& sql);
    void LearnAll();
    void LearnVersions(std::int64_t after, std::int64_t before);

    std::string uri;
    Settings settings;
    pg_conn* connection = nullptr;
    struct SyncLink
    {
        pg_conn* link = nullptr;
        std::string statement; // what it changes
    };
    std::mutex syncMutex;
    std::vector<SyncLink> idleSyncLinks; // Sync()'s own, as it runs on other threads
    std::int64_t knownVersion = 0; // every batch up to it is in memory
    std::int64_t batchVersion = 0;
    bool committing = false;
    bool oneTrip = false; // this batch takes the one-round-trip way
    bool longWayNext = false;
    std::string tripStatement; // the entries and the version bump, with its parameters
    std::vector<std::string> tripParameters;
    std::size_t tripRows = 0;
    bool learning = false;
    bool reloadNeeded = false;
};

} // namespace velmora
