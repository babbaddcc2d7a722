#include "SqliteHighscoreStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace velmora
{

namespace
{
sqlite3* OpenFile(const std::string& file)
{
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
    {
        const std::string error = database ? sqlite3_errmsg(database) : "out of memory";
        sqlite3_close(database);
        throw std::runtime_error("cannot open " + file + ": " + error);
    }
    sqlite3_busy_timeout(database, 5000);
    return database;
}
} // namespace

SqliteHighscoreStore::SqliteHighscoreStore(const std::string& file)
    : database(OpenFile(file))
{
    try
    {
        // Small pages: an upload changes a few rows in different places, and each changed page is written
        // to the log whole. Only a new file takes it.
        Execute("PRAGMA page_size=1024");
        // WAL lets readers (reports, backups) work while uploads go on; FULL syncs the log at every commit,
        // so a committed batch survives a power loss.
        Execute("PRAGMA journal_mode=WAL");
        Execute("PRAGMA synchronous=FULL");
        // 32 MB of pages: the upper levels of the counts and the recent pages of the identifier index.
        Execute("PRAGMA cache_size=-32768");
        // The identifier is random and nothing looks entries up by it, so it has no index: an index of random
        // keys would change a page in a random place with every upload. (Files from before keep theirs.)
        Execute("CREATE TABLE IF NOT EXISTS highscores ("
                "identifier TEXT NOT NULL, "
                "city_name TEXT NOT NULL, "
                "population INTEGER NOT NULL, "
                "city_icon INTEGER NOT NULL, "
                "created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')))");
        Execute("CREATE TABLE IF NOT EXISTS rank_counts (key INTEGER PRIMARY KEY, count INTEGER NOT NULL)");
        insert = Prepare("INSERT INTO highscores (identifier, city_name, population, city_icon) "
                         "VALUES (?1, ?2, ?3, ?4)");
        addCount = Prepare("INSERT INTO rank_counts (key, count) VALUES (?1, ?2) "
                           "ON CONFLICT (key) DO UPDATE SET count = count + excluded.count");
        dataVersion = Prepare("PRAGMA data_version");
        CountExistingEntries();
        checkpointDatabase = OpenFile(file);
        sqlite3_exec(checkpointDatabase, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    }
    catch (...)
    {
        sqlite3_finalize(insert);
        sqlite3_finalize(addCount);
        sqlite3_finalize(dataVersion);
        sqlite3_close(database);
        throw;
    }
    // Replaces the automatic checkpoint inside the commit.
    sqlite3_wal_hook(database, &SqliteHighscoreStore::AfterCommit, this);
    checkpointer = std::thread([this] { CheckpointLoop(); });
}

SqliteHighscoreStore::~SqliteHighscoreStore()
{
    {
        std::lock_guard lock(checkpointMutex);
        stopping = true;
    }
    checkpointWanted.notify_one();
    checkpointer.join();
    sqlite3_close(checkpointDatabase);
    sqlite3_finalize(insert);
    sqlite3_finalize(addCount);
    sqlite3_finalize(dataVersion);
    // Closing the last connection checkpoints the log into the file.
    sqlite3_close(database);
}

int SqliteHighscoreStore::AfterCommit(void* context, sqlite3* database, const char* name, int pages)
{
    auto* store = static_cast<SqliteHighscoreStore*>(context);
    if (pages >= MAX_LOG_PAGES)
    {
        // The checkpointer falls behind: this commit waits for a checkpoint, so the log stays bounded.
        sqlite3_wal_checkpoint_v2(database, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    else if (pages >= CHECKPOINT_PAGES)
    {
        {
            std::lock_guard lock(store->checkpointMutex);
            store->checkpointDue = true;
        }
        store->checkpointWanted.notify_one();
    }
    return SQLITE_OK;
}

void SqliteHighscoreStore::CheckpointLoop()
{
    std::unique_lock lock(checkpointMutex);
    for (;;)
    {
        checkpointWanted.wait(lock, [this] { return stopping || checkpointDue; });
        if (stopping)
            return;
        checkpointDue = false;
        lock.unlock();
        // PASSIVE never waits for the writer; the writer starts the log anew once all of it is copied.
        sqlite3_wal_checkpoint_v2(checkpointDatabase, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
    }
}

// A file from before the counts existed has entries but no counts: count them once, in one transaction.
void SqliteHighscoreStore::CountExistingEntries()
{
    Execute("BEGIN IMMEDIATE");
    try
    {
        sqlite3_stmt* check = Prepare("SELECT EXISTS (SELECT 1 FROM highscores) AND NOT EXISTS "
                                      "(SELECT 1 FROM rank_counts)");
        const bool needed = sqlite3_step(check) == SQLITE_ROW && sqlite3_column_int(check, 0) != 0;
        sqlite3_finalize(check);
        for (int level = 0; needed && level < RankCounts::LEVELS; ++level)
        {
            const std::string sql = "INSERT INTO rank_counts (key, count) SELECT " +
                                    std::to_string(level * RankCounts::LEVEL_STRIDE) + " + (population >> " +
                                    std::to_string(RankCounts::BITS * level) +
                                    "), COUNT(*) FROM highscores GROUP BY 1";
            Execute(sql.c_str());
        }
        Execute("COMMIT");
    }
    catch (...)
    {
        Rollback();
        throw;
    }
}

void SqliteHighscoreStore::Execute(const char* sql)
{
    if (sqlite3_exec(database, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(sql);
}

sqlite3_stmt* SqliteHighscoreStore::Prepare(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(database, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        Fail(sql);
    return statement;
}

void SqliteHighscoreStore::Fail(const char* what)
{
    throw std::runtime_error(std::string("highscore database: ") + what + ": " + sqlite3_errmsg(database));
}

std::int64_t SqliteHighscoreStore::DataVersion()
{
    const int result = sqlite3_step(dataVersion);
    const std::int64_t version = sqlite3_column_int64(dataVersion, 0);
    sqlite3_reset(dataVersion);
    if (result != SQLITE_ROW)
        Fail("data_version");
    return version;
}

void SqliteHighscoreStore::LoadCounts()
{
    counts.clear();
    sqlite3_stmt* all = Prepare("SELECT key, count FROM rank_counts");
    int result;
    while ((result = sqlite3_step(all)) == SQLITE_ROW)
    {
        const std::int64_t key = sqlite3_column_int64(all, 0);
        counts[key >> RankCounts::BITS][key & ((1 << RankCounts::BITS) - 1)] = sqlite3_column_int64(all, 1);
    }
    sqlite3_finalize(all);
    if (result != SQLITE_DONE)
        Fail("read counts");
    countsValid = true;
}

void SqliteHighscoreStore::Begin()
{
    // IMMEDIATE takes the write lock up front, so the counts read are exactly those this batch adds to,
    // even with another process writing.
    Execute("BEGIN IMMEDIATE");
    const std::int64_t version = DataVersion();
    if (!countsValid || version != countsVersion)
    {
        countsVersion = version;
        LoadCounts();
    }
}

std::vector<std::int64_t> SqliteHighscoreStore::CountInRanges(const std::vector<RankCounts::Range>& ranges)
{
    // NOTE: a key's parent is key >> BITS whatever its level, as LEVEL_STRIDE is a multiple of 16.
    constexpr std::int64_t SLOTS = std::int64_t{1} << RankCounts::BITS;
    std::vector<std::int64_t> sums;
    sums.reserve(ranges.size());
    for (const RankCounts::Range& range : ranges)
    {
        std::int64_t sum = 0;
        for (std::int64_t key = range.above + 1; key < range.below;)
        {
            const std::int64_t parent = key >> RankCounts::BITS;
            const std::int64_t last = std::min(range.below, (parent + 1) * SLOTS);
            if (const auto found = counts.find(parent); found != counts.end())
                for (std::int64_t slot = key & (SLOTS - 1); slot < last - parent * SLOTS; ++slot)
                    sum += found->second[slot];
            key = last;
        }
        sums.push_back(sum);
    }
    return sums;
}

void SqliteHighscoreStore::AddToCounts(const std::vector<Delta>& deltas)
{
    // Until the commit, the copy in memory runs ahead of the file; a rollback rereads it.
    for (const Delta& delta : deltas)
        counts[delta.key >> RankCounts::BITS][delta.key & ((1 << RankCounts::BITS) - 1)] += delta.count;
    for (const Delta& delta : deltas)
    {
        sqlite3_bind_int64(addCount, 1, delta.key);
        sqlite3_bind_int64(addCount, 2, delta.count);
        const int result = sqlite3_step(addCount);
        sqlite3_reset(addCount);
        if (result != SQLITE_DONE)
            Fail("count update");
    }
}

void SqliteHighscoreStore::Insert(std::span<const HighscoreEntry> entries, const std::vector<Stored>& stored)
{
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        sqlite3_bind_text(insert, 1, stored[i].identifier.data(), static_cast<int>(stored[i].identifier.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, entries[i].cityName.data(), static_cast<int>(entries[i].cityName.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(insert, 3, entries[i].population);
        sqlite3_bind_int64(insert, 4, entries[i].cityIcon);
        const int result = sqlite3_step(insert);
        sqlite3_reset(insert);
        if (result != SQLITE_DONE)
            Fail("insert");
    }
}

void SqliteHighscoreStore::Commit()
{
    Execute("COMMIT");
}

void SqliteHighscoreStore::Rollback() noexcept
{
    countsValid = false;
    sqlite3_reset(insert);
    sqlite3_reset(addCount);
    sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace velmora
