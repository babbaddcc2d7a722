#pragma once

#include "HighscoreStore.h"

#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora
{

// The entries in one SQLite file (WAL, synchronous=FULL): table highscores and the counts rank_counts.
class SqliteHighscoreStore final : public HighscoreStore
{
public:
    explicit SqliteHighscoreStore(const std::string& file);
    ~SqliteHighscoreStore() override;
    SqliteHighscoreStore(const SqliteHighscoreStore&) = delete;
    SqliteHighscoreStore& operator=(const SqliteHighscoreStore&) = delete;

protected:
    void Begin() override;
    std::vector<std::int64_t> CountInRanges(const std::vector<RankCounts::Range>& ranges) override;
    void AddToCounts(const std::vector<Delta>& deltas) override;
    void Insert(std::span<const HighscoreEntry> entries, const std::vector<Stored>& stored) override;
    void Commit() override;
    void Rollback() noexcept override;

private:
    void Execute(const char* sql);
    sqlite3_stmt* Prepare(const char* sql);
    [[noreturn]] void Fail(const char* what);
    void CountExistingEntries();

    sqlite3* database = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* countRange = nullptr;
    sqlite3_stmt* addCount = nullptr;
};

} // namespace velmora
