#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora
{

class Checkpointer;

// The game's persistent key-value store of 32-bit integers and texts, kept in one SQLite file.
//
// Writes are visible to reads at once but become durable only at Flush: they go into an open
// transaction that Flush commits, so a key the game writes every frame costs no commit unless the
// game asks for one. A store is used from one thread at a time.
//
// NOTE: a file store never checkpoints its write-ahead log on the caller's thread. A checkpoint copies
// the log into the database and syncs it, which took milliseconds in the middle of a frame; a worker
// thread of the store runs it instead, on a connection of its own, without blocking writes. A commit
// stays atomic and survives a kill of the program either way.
class SettingsStore
{
public:
    // Opens or creates the store file, creating its parent folders. A damaged file, a file that is not
    // an SQLite database, or another program's database is never deleted or overwritten: it (with its
    // -wal, -shm and -journal companions) is renamed to an unused "<name>.damaged-N" next to it, the log
    // names both files, and a fresh store is created at the original path. Throws std::runtime_error
    // naming the path only when even a fresh store cannot be created.
    static std::unique_ptr<SettingsStore> Open(const std::filesystem::path& file);
    static std::unique_ptr<SettingsStore> OpenInMemory();

    // Commits pending writes. Inside an unfinished batch it discards them instead (see BeginBatch).
    ~SettingsStore();

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    bool HasKey(std::string_view key) const;
    // An absent key, or one that holds the other kind of value, gives the fallback (the latter with a
    // warning in the log).
    int32_t GetInt(std::string_view key, int32_t fallback = 0) const;
    std::string GetString(std::string_view key, std::string_view fallback = {}) const;
    // Replaces the key's value and its kind.
    void SetInt(std::string_view key, int32_t value);
    void SetString(std::string_view key, std::string_view value);

    // Makes all writes so far durable.
    void Flush();

    // Writes between BeginBatch and the matching EndBatch commit together or not at all. Batches nest;
    // a Flush inside a batch is deferred to the outermost EndBatch, which commits only if a Flush was
    // asked for (otherwise the batch stays pending like any unflushed write, still as one unit). A write
    // that fails inside a batch discards the whole batch, and further writes until its end are refused.
    void BeginBatch();
    void EndBatch();

    // The process-wide store the game's state service reads and writes. A store clears it when it is
    // destroyed while current, so the pointer never dangles.
    static SettingsStore* Current();
    static void SetCurrent(SettingsStore* store);

private:
    SettingsStore(sqlite3* database, std::string name);
    // Moves the write-ahead log's checkpoints of a file store to a worker thread.
    void StartCheckpoints();

    // Prepares the statements kept for the life of the store; false with the reason on failure.
    bool Prepare(std::string& error);
    // Steps selectValue for the key; true with the row available when the key exists.
    bool Find(std::string_view key) const;
    // A write is StartWrite, binding the value as parameter 2 of upsertValue, then FinishWrite with the
    // result of that binding.
    bool StartWrite(std::string_view key);
    void FinishWrite(std::string_view key, int bound);
    void Commit();
    void Rollback();
    std::string Describe(std::string_view key) const;

    sqlite3* database;
    std::string name;
    std::unique_ptr<Checkpointer> checkpointer;
    sqlite3_stmt* selectValue = nullptr;
    sqlite3_stmt* upsertValue = nullptr;
    sqlite3_stmt* beginTransaction = nullptr;
    sqlite3_stmt* commitTransaction = nullptr;
    sqlite3_stmt* rollbackTransaction = nullptr;
    int batchDepth = 0;
    bool flushDeferred = false;
    bool batchFailed = false;
};

} // namespace velmora
