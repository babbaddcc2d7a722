#include "SqliteHighscoreStore.h"

#include <sqlite3.h>

#include <stdexcept>

namespace velmora
{

SqliteHighscoreStore::SqliteHighscoreStore(const std::string& file)
{
    if (sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
    {
        const std::string error = database ? sqlite3_errmsg(database) : "out of memory";
        sqlite3_close(database);
        throw std::runtime_error("cannot open " + file + ": " + error);
    }
    try
    {
        sqlite3_busy_timeout(database, 5000);
        // WAL lets readers (reports, backups) work while uploads go on; FULL syncs the log at every commit,
        // so a committed batch survives a power loss.
        Execute("PRAGMA journal_mode=WAL");
        Execute("PRAGMA synchronous=FULL");
        // 32 MB of pages: the upper levels of the counts and the recent pages of the identifier index.
        Execute("PRAGMA cache_size=-32768");
        Execute("CREATE TABLE IF NOT EXISTS highscores ("
                "identifier TEXT PRIMARY KEY NOT NULL, "
                "city_name TEXT NOT NULL, "
                "population INTEGER NOT NULL, "
                "city_icon INTEGER NOT NULL, "
                "created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')))");
        Execute("CREATE TABLE IF NOT EXISTS rank_counts (key INTEGER PRIMARY KEY, count INTEGER NOT NULL)");
        insert = Prepare("INSERT INTO highscores (identifier, city_name, population, city_icon) "
                         "VALUES (?1, ?2, ?3, ?4)");
        countRange = Prepare("SELECT COALESCE(SUM(count), 0) FROM rank_counts WHERE key > ?1 AND key < ?2");
        addCount = Prepare("INSERT INTO rank_counts (key, count) VALUES (?1, ?2) "
                           "ON CONFLICT (key) DO UPDATE SET count = count + excluded.count");
        CountExistingEntries();
    }
    catch (...)
    {
        sqlite3_finalize(insert);
        sqlite3_finalize(countRange);
        sqlite3_finalize(addCount);
        sqlite3_close(database);
        throw;
    }
}

SqliteHighscoreStore::~SqliteHighscoreStore()
{
    sqlite3_finalize(insert);
    sqlite3_finalize(countRange);
    sqlite3_finalize(addCount);
    sqlite3_close(database);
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

void SqliteHighscoreStore::Begin()
{
    // IMMEDIATE takes the write lock up front, so the counts read are exactly those this batch adds to,
    // even with another process writing.
    Execute("BEGIN IMMEDIATE");
}

std::vector<std::int64_t> SqliteHighscoreStore::CountInRanges(const std::vector<RankCounts::Range>& ranges)
{
    std::vector<std::int64_t> counts;
    counts.reserve(ranges.size());
    for (const RankCounts::Range& range : ranges)
    {
        sqlite3_bind_int64(countRange, 1, range.above);
        sqlite3_bind_int64(countRange, 2, range.below);
        const int result = sqlite3_step(countRange);
        const std::int64_t count = sqlite3_column_int64(countRange, 0);
        sqlite3_reset(countRange);
        if (result != SQLITE_ROW)
            Fail("count");
        counts.push_back(count);
    }
    return counts;
}

void SqliteHighscoreStore::AddToCounts(const std::vector<Delta>& deltas)
{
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
    sqlite3_reset(insert);
    sqlite3_reset(countRange);
    sqlite3_reset(addCount);
    sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace velmora
