#include "SqliteHighscoreStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace velmora
{

namespace
{
sqlite3* OpenFile(const std::string& file, int extraFlags, std::chrono::milliseconds lockTimeout)
{
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | extraFlags, nullptr) !=
        SQLITE_OK)
    {
        const std::string error = database ? sqlite3_errmsg(database) : "out of memory";
        sqlite3_close(database);
        throw std::runtime_error("cannot open " + file + ": " + error);
    }
    sqlite3_busy_timeout(database, static_cast<int>(lockTimeout.count()));
    return database;
}

const unsigned char* Bytes(sqlite3_stmt* statement, int column, int expected)
{
    return sqlite3_column_bytes(statement, column) == expected
               ? static_cast<const unsigned char*>(sqlite3_column_blob(statement, column))
               : nullptr;
}
} // namespace

SqliteHighscoreStore::SqliteHighscoreStore(const std::string& file, const Settings& settings)
    : file(file), checkpointPages(settings.checkpointPages), database(OpenFile(file, SQLITE_OPEN_NOMUTEX, settings.callTimeout))
{
    try
    {
        // A file SQLite could open only for reading (its mode, its owner) would refuse every upload later.
        if (sqlite3_db_readonly(database, "main") == 1)
            throw std::runtime_error("cannot write " + file + " (its permissions or its file system)");
        // WAL lets readers (reports, backups) work while uploads go on. NORMAL keeps the file whole after a
        // power loss; what makes a commit durable is Sync() (see the class).
        Execute("PRAGMA journal_mode=WAL");
        Execute("PRAGMA synchronous=NORMAL");
        Execute("PRAGMA cache_size=-32768");
        // The identifier is random and nothing looks entries up by it, so it has no index: an index of random
        // keys would change a page in a random place with every upload. Rows are only ever appended.
        Execute("CREATE TABLE IF NOT EXISTS highscores ("
                "identifier TEXT NOT NULL, "
                "city_name TEXT NOT NULL, "
                "population INTEGER NOT NULL, "
                "city_icon INTEGER NOT NULL, "
                "created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "
                "request_key BLOB)");
        AddMissingColumns();
        // The counts of older versions; the memory holds them now.
        Execute("DROP TABLE IF EXISTS rank_counts");
        insert = Prepare("INSERT INTO highscores (identifier, city_name, population, city_icon, created_at, "
                         "request_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        dataVersion = Prepare("PRAGMA data_version");
        Execute("BEGIN IMMEDIATE");
        knownVersion = DataVersion();
        LearnRowsAfter(0);
        Execute("COMMIT");
        checkpointDatabase = OpenFile(file, SQLITE_OPEN_FULLMUTEX, settings.callTimeout);
        sqlite3_exec(checkpointDatabase, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    }
    catch (...)
    {
        sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_finalize(insert);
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
    sqlite3_finalize(insert);
    sqlite3_finalize(dataVersion);
    // The last connection to close checkpoints the log into the file: let it be the one that syncs first.
    sqlite3_close(database);
    sqlite3_close(checkpointDatabase);
}

void SqliteHighscoreStore::AddMissingColumns()
{
    sqlite3_stmt* columns = Prepare("SELECT COUNT(*) FROM pragma_table_info('highscores') WHERE name = 'request_key'");
    const bool missing = sqlite3_step(columns) == SQLITE_ROW && sqlite3_column_int(columns, 0) == 0;
    sqlite3_finalize(columns);
    if (missing)
        Execute("ALTER TABLE highscores ADD COLUMN request_key BLOB");
}

int SqliteHighscoreStore::AfterCommit(void* context, sqlite3*, const char*, int pages)
{
    auto* store = static_cast<SqliteHighscoreStore*>(context);
    if (pages >= 16 * store->checkpointPages)
    {
        // The checkpointer falls behind: this commit waits for a checkpoint, so the log stays bounded. It runs
        // on the checkpoint connection, which syncs the log before copying any of it.
        sqlite3_wal_checkpoint_v2(store->checkpointDatabase, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    else if (pages >= store->checkpointPages)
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

void SqliteHighscoreStore::LearnRowsAfter(std::int64_t row)
{
    int result;
    if (row == 0)
    {
        // At start: every population, then the recent uploads from the end backwards (rows are appended in
        // time order), oldest first into memory.
        ForgetAll();
        lastRow = 0;
        sqlite3_stmt* all = Prepare("SELECT rowid, population FROM highscores");
        while ((result = sqlite3_step(all)) == SQLITE_ROW)
        {
            lastRow = std::max<std::int64_t>(lastRow, sqlite3_column_int64(all, 0));
            ranks.Add(sqlite3_column_int64(all, 1), 1);
        }
        sqlite3_finalize(all);
        if (result != SQLITE_DONE)
            Fail("read populations");
        struct Recent
        {
            RequestKey key;
            RecentUploads::Made made;
            std::int64_t createdAt;
        };
        std::vector<Recent> found;
        const std::int64_t oldest = Now() - RecentUploads::WINDOW.count();
        sqlite3_stmt* tail = Prepare("SELECT request_key, identifier, population, created_at FROM highscores "
                                     "ORDER BY rowid DESC");
        while (found.size() < RecentUploads::MAX_KEPT && (result = sqlite3_step(tail)) == SQLITE_ROW &&
               sqlite3_column_int64(tail, 3) >= oldest)
        {
            Recent recentRow{};
            const unsigned char* key = Bytes(tail, 0, sizeof(RequestKey));
            const auto* identifier = reinterpret_cast<const char*>(sqlite3_column_text(tail, 1));
            if (!key || !identifier || !ParseIdentifier(identifier, recentRow.made.identifier))
                continue;
            std::copy_n(key, recentRow.key.size(), recentRow.key.begin());
            recentRow.made.population = sqlite3_column_int64(tail, 2);
            recentRow.createdAt = sqlite3_column_int64(tail, 3);
            found.push_back(recentRow);
        }
        sqlite3_finalize(tail);
        const std::int64_t now = Now();
        for (auto it = found.rbegin(); it != found.rend(); ++it)
            recent.Add(it->key, it->made, it->createdAt, now);
        return;
    }
    sqlite3_stmt* after = Prepare("SELECT rowid, population, request_key, identifier, created_at FROM highscores "
                                  "WHERE rowid > ?1 ORDER BY rowid");
    sqlite3_bind_int64(after, 1, row);
    while ((result = sqlite3_step(after)) == SQLITE_ROW)
    {
        lastRow = std::max<std::int64_t>(lastRow, sqlite3_column_int64(after, 0));
        const unsigned char* keyBytes = Bytes(after, 2, sizeof(RequestKey));
        RequestKey key{};
        if (keyBytes)
            std::copy_n(keyBytes, key.size(), key.begin());
        const auto* identifier = reinterpret_cast<const char*>(sqlite3_column_text(after, 3));
        Learn(sqlite3_column_int64(after, 1), keyBytes ? &key : nullptr, identifier ? identifier : "",
              sqlite3_column_int64(after, 4));
    }
    sqlite3_finalize(after);
    if (result != SQLITE_DONE)
        Fail("read new entries");
}

void SqliteHighscoreStore::Begin()
{
    // IMMEDIATE takes the write lock up front, so what the memory holds is exactly what this batch adds to,
    // even with another process writing.
    rowBeforeBatch = lastRow;
    Execute("BEGIN IMMEDIATE");
    const std::int64_t version = DataVersion();
    if (reloadNeeded || version != knownVersion)
    {
        // A read cut short leaves the memory half taught: the next batch reads the table again.
        learning = true;
        LearnRowsAfter(reloadNeeded ? 0 : lastRow);
        learning = false;
        reloadNeeded = false;
        knownVersion = version;
        rowBeforeBatch = lastRow;
    }
}

void SqliteHighscoreStore::Insert(std::span<const Upload> uploads, const std::vector<std::size_t>& fresh,
                                  const std::vector<Identifier>& identifiers, std::int64_t createdAt)
{
    for (const std::size_t i : fresh)
    {
        const std::string identifier = FormatIdentifier(identifiers[i]);
        const HighscoreEntry& entry = uploads[i].entry;
        sqlite3_bind_text(insert, 1, identifier.data(), static_cast<int>(identifier.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, entry.cityName.data(), static_cast<int>(entry.cityName.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 3, entry.population);
        sqlite3_bind_int64(insert, 4, entry.cityIcon);
        sqlite3_bind_int64(insert, 5, createdAt);
        sqlite3_bind_blob(insert, 6, uploads[i].key.data(), static_cast<int>(uploads[i].key.size()), SQLITE_STATIC);
        const int result = sqlite3_step(insert);
        sqlite3_reset(insert);
        if (result != SQLITE_DONE)
            Fail("insert");
    }
    lastRow = sqlite3_last_insert_rowid(database);
}

void SqliteHighscoreStore::Commit()
{
    Execute("COMMIT");
    if (!log.load())
    {
        sqlite3_file* handle = nullptr;
        if (sqlite3_file_control(database, "main", SQLITE_FCNTL_JOURNAL_POINTER, &handle) == SQLITE_OK)
            log = handle;
    }
}

void SqliteHighscoreStore::Rollback() noexcept
{
    if (learning)
        reloadNeeded = true;
    learning = false;
    lastRow = rowBeforeBatch;
    sqlite3_reset(insert);
    sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteHighscoreStore::Sync()
{
    sqlite3_file* handle = log.load();
    if (!handle || !handle->pMethods)
        return;
    // NOTE: SQLite's own sync of the log, so that a VFS below sees it like any other sync.
    if (handle->pMethods->xSync(handle, SQLITE_SYNC_NORMAL) != SQLITE_OK)
        throw Failure("highscore database: cannot sync the log of " + file, true);
}

} // namespace velmora
