#pragma once

#include "HighscoreStore.h"

#include <string>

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
class PostgresHighscoreStore final : public HighscoreStore
{
public:
    // A libpq connection URI, postgresql://user@host:port/database?...
    PostgresHighscoreStore(const std::string& uri, const Settings& settings);
    ~PostgresHighscoreStore() override;
    PostgresHighscoreStore(const PostgresHighscoreStore&) = delete;
    PostgresHighscoreStore& operator=(const PostgresHighscoreStore&) = delete;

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
    void Execute(const std::string& sql);
    void LearnAll();
    void LearnVersions(std::int64_t after, std::int64_t before);

    std::string uri;
    Settings settings;
    pg_conn* connection = nullptr;
    std::int64_t knownVersion = 0; // every batch up to it is in memory
    std::int64_t batchVersion = 0;
    bool committing = false;
    bool learning = false;
    bool reloadNeeded = false;
};

} // namespace velmora
