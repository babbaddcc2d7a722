#pragma once

#include "HighscoreStore.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora
{

// The entries in one SQLite file (WAL, synchronous=FULL): table highscores and the counts rank_counts.
// The counts are also held in memory, read inside the write transaction: valid as long as no other
// connection committed since they were read (PRAGMA data_version tells), reread otherwise.
// Checkpoints (copying the log into the file) run on a thread and connection of their own, so a commit
// costs one log write and one sync; a log past MAX_LOG_PAGES is checkpointed by the committing thread.
class SqliteHighscoreStore final : public HighscoreStore
{
public:
    static constexpr int CHECKPOINT_PAGES = 4000;
    static constexpr int MAX_LOG_PAGES = 64 * 1024;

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
    std::int64_t DataVersion();
    void LoadCounts();
    static int AfterCommit(void* store, sqlite3* database, const char* name, int pages);
    void CheckpointLoop();

    sqlite3* database = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* addCount = nullptr;

    // The counts of the 16 buckets under one parent, keyed like a bucket: level * LEVEL_STRIDE + parent.
    using Siblings = std::array<std::int64_t, std::size_t{1} << RankCounts::BITS>;
    std::unordered_map<std::int64_t, Siblings> counts;
    bool countsValid = false;
    std::int64_t countsVersion = 0;
    sqlite3_stmt* dataVersion = nullptr;

    sqlite3* checkpointDatabase = nullptr;
    std::mutex checkpointMutex;
    std::condition_variable checkpointWanted;
    bool checkpointDue = false;
    bool stopping = false;
    std::thread checkpointer;
};

} // namespace velmora
