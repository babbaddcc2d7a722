#pragma once

#include "HighscoreStore.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;
struct sqlite3_file;
struct sqlite3_stmt;

namespace velmora
{

// The entries in one SQLite file (WAL): table highscores, appended to. What ranks them lives in memory,
// read from the table at start; when another connection has committed (PRAGMA data_version tells), the
// rows past the last one known are read before the next batch.
//
// A commit writes the log without syncing it (synchronous=NORMAL, which keeps the file whole after a
// power loss); Sync() then syncs the log, on another thread while the next batch is already written, and
// only after it is an upload answered. Checkpoints (copying the log into the file) run on a connection
// and thread of their own with synchronous=FULL, so the log is synced before any of it reaches the file.
class SqliteHighscoreStore final : public HighscoreStore
{
public:
    SqliteHighscoreStore(const std::string& file, const Settings& settings);
    ~SqliteHighscoreStore() override;
    SqliteHighscoreStore(const SqliteHighscoreStore&) = delete;
    SqliteHighscoreStore& operator=(const SqliteHighscoreStore&) = delete;

    void Sync() override;

protected:
    void Begin() override;
    void Insert(std::span<const Upload> uploads, const std::vector<std::size_t>& fresh,
                const std::vector<Identifier>& identifiers, std::int64_t createdAt) override;
    void Commit() override;
    void Rollback() noexcept override;

private:
    void Execute(const char* sql);
    sqlite3_stmt* Prepare(const char* sql);
    [[noreturn]] void Fail(const char* what);
    void AddMissingColumns();
    std::int64_t DataVersion();
    // Learns the rows past lastRow: all of them at start (lastRow 0).
    void LearnRowsAfter(std::int64_t row);
    static int AfterCommit(void* store, sqlite3* database, const char* name, int pages);
    void CheckpointLoop();

    std::string file;
    const int checkpointPages;
    sqlite3* database = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* dataVersion = nullptr;
    std::int64_t knownVersion = 0;
    std::int64_t lastRow = 0; // the highest rowid the memory holds
    std::int64_t rowBeforeBatch = 0;
    bool learning = false;
    bool reloadNeeded = false;
    // The log's file, as SQLite's own handle, for Sync() from the other thread; set after a commit.
    std::atomic<sqlite3_file*> log{nullptr};

    sqlite3* checkpointDatabase = nullptr; // serialized: the committing thread may checkpoint too
    std::mutex checkpointMutex;
    std::condition_variable checkpointWanted;
    bool checkpointDue = false;
    bool stopping = false;
    std::thread checkpointer;
};

} // namespace velmora
