#pragma once

#include "HighscoreStore.h"

#include <string>

struct pg_conn;
struct pg_result;

namespace velmora
{

// The entries on a PostgreSQL server (libpq), for several server instances sharing one database. The
// tables are those of the SQLite store; a batch holds a transaction-scoped advisory lock, so batches of all
// instances are ranked one after another, and commits with synchronous_commit on.
class PostgresHighscoreStore final : public HighscoreStore
{
public:
    // A libpq connection URI, postgresql://user@host:port/database?...
    explicit PostgresHighscoreStore(const std::string& uri);
    ~PostgresHighscoreStore() override;
    PostgresHighscoreStore(const PostgresHighscoreStore&) = delete;
    PostgresHighscoreStore& operator=(const PostgresHighscoreStore&) = delete;

protected:
    void Begin() override;
    std::vector<std::int64_t> CountInRanges(const std::vector<RankCounts::Range>& ranges) override;
    void AddToCounts(const std::vector<Delta>& deltas) override;
    void Insert(std::span<const HighscoreEntry> entries, const std::vector<Stored>& stored) override;
    void Commit() override;
    void Rollback() noexcept override;

private:
    void Connect();
    // Runs one statement with text parameters and returns its result; throws unless it has the status.
    pg_result* Run(const std::string& sql, const std::vector<std::string>& parameters, int expectedStatus);
    void Execute(const std::string& sql);

    std::string uri;
    pg_conn* connection = nullptr;
};

} // namespace velmora
