#include "platform/store/SettingsStore.h"

#include "platform/log/Log.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace velmora
{

namespace
{

// Marks a file as this game's store ("VELM"), so another program's database is recognised.
constexpr int32_t APPLICATION_ID = 0x56454C4D;
// Raised whenever the table layout changes.
constexpr int32_t SCHEMA_VERSION = 1;
// How long a write waits for a second running instance of the game to release the file.
constexpr int BUSY_TIMEOUT_MS = 1000;
constexpr int MAX_ASIDE_NUMBER = 10000;
// SQLite's files next to a database. They belong to whatever sits at the main path, so they move with it:
// a journal left behind would be replayed into the fresh store.
constexpr std::array<const char*, 3> COMPANION_SUFFIXES = {"-wal", "-journal", "-shm"};
constexpr std::size_t HEADER_SIZE = 100;
constexpr std::size_t APPLICATION_ID_OFFSET = 68;

std::atomic<SettingsStore*> currentStore{nullptr};

using Database = std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)>;

enum class Verdict
{
    Ready,
    Absent,
    Ours,
    Damaged,
    Foreign,
    Failed,
};

std::string Quote(const std::filesystem::path& path)
{
    return "\"" + path.string() + "\"";
}

std::filesystem::path WithSuffix(const std::filesystem::path& path, std::string_view suffix)
{
    auto result = path;
    result += suffix;
    return result;
}

bool Exists(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

Verdict FromCode(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT ? Verdict::Damaged : Verdict::Failed;
}

// Reads the header without SQLite: opening another program's database through SQLite could roll back
// its journal or checkpoint its WAL, changing the bytes that must be kept.
Verdict ExamineHeader(const std::filesystem::path& file, std::string& reason)
{
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return Verdict::Absent;
    if (error)
    {
        reason = error.message();
        return Verdict::Failed;
    }
    if (!std::filesystem::is_regular_file(status))
    {
        reason = "it is not a regular file";
        return Verdict::Failed;
    }
    std::ifstream stream(file, std::ios::binary);
    std::array<unsigned char, HEADER_SIZE> header{};
    stream.read(reinterpret_cast<char*>(header.data()), header.size());
    if (stream.bad() || !stream.is_open())
    {
        reason = "it cannot be read";
        return Verdict::Failed;
    }
    const auto length = static_cast<std::size_t>(stream.gcount());
    if (length == 0)
        return Verdict::Absent; // SQLite, too, takes an empty file for a new database
    if (length < HEADER_SIZE || std::memcmp(header.data(), "SQLite format 3", 16) != 0)
    {
        reason = "it is not an SQLite database";
        return Verdict::Damaged;
    }
    uint32_t applicationId = 0;
    for (std::size_t i = 0; i < 4; ++i)
        applicationId = applicationId << 8 | header[APPLICATION_ID_OFFSET + i];
    if (applicationId != static_cast<uint32_t>(APPLICATION_ID))
    {
        reason = "it is an SQLite database with application_id " + std::to_string(applicationId) + ", not " +
                 std::to_string(APPLICATION_ID);
        return Verdict::Foreign;
    }
    return Verdict::Ours;
}

// Runs one statement and keeps the first column of its first row, if there is one.
int QueryFirst(sqlite3* database, const char* sql, int64_t* number, std::string* text, std::string& error)
{
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(database, sql, -1, &statement, nullptr);
    if (rc == SQLITE_OK)
    {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW)
        {
            if (number)
                *number = sqlite3_column_int64(statement, 0);
            if (text)
                text->assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                             static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
        }
        rc = rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    if (rc != SQLITE_OK)
        error = sqlite3_errmsg(database);
    sqlite3_finalize(statement);
    return rc;
}

int Execute(sqlite3* database, const std::string& sql, std::string& error)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK)
        error = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return rc;
}

// Opens the database at location and makes it a usable store, creating the schema in an empty one.
Verdict Connect(const std::string& location, bool inMemory, Database& database, std::string& reason)
{
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(location.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    database.reset(raw);
    if (rc != SQLITE_OK)
    {
        reason = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        return FromCode(rc);
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS);
    // Until the file is accepted, closing it must not checkpoint its WAL into it.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    int64_t applicationId = 0;
    int64_t version = 0;
    int64_t objects = 0;
    if ((rc = QueryFirst(raw, "PRAGMA application_id", &applicationId, nullptr, reason)) != SQLITE_OK ||
        (rc = QueryFirst(raw, "PRAGMA user_version", &version, nullptr, reason)) != SQLITE_OK ||
        (rc = QueryFirst(raw, "SELECT count(*) FROM sqlite_schema", &objects, nullptr, reason)) != SQLITE_OK)
        return FromCode(rc);
    const bool empty = applicationId == 0 && version == 0 && objects == 0;
    if (!empty)
    {
        if (applicationId != APPLICATION_ID)
        {
            reason = "it is an SQLite database with application_id " + std::to_string(applicationId);
            return Verdict::Foreign;
        }
        if (version != SCHEMA_VERSION)
        {
            reason = "its schema version is " + std::to_string(version) + ", this build reads " +
                     std::to_string(SCHEMA_VERSION);
            return Verdict::Foreign;
        }
        std::string check;
        if ((rc = QueryFirst(raw, "PRAGMA quick_check(1)", nullptr, &check, reason)) != SQLITE_OK)
            return FromCode(rc);
        if (check != "ok")
        {
            reason = "its integrity check failed: " + check;
            return Verdict::Damaged;
        }
    }
    if (sqlite3_db_readonly(raw, "main") == 1)
    {
        reason = "it can only be opened read-only";
        return Verdict::Failed;
    }
    if (empty)
    {
        // Created before switching to WAL, so the application_id reaches the main file at once and the
        // next open recognises the file from its header alone. The value column has no declared type:
        // SQLite then keeps each value's own kind, and a text "42" stays a text.
        const std::string schema = "BEGIN IMMEDIATE;"
                                   "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value NOT NULL) "
                                   "WITHOUT ROWID;"
                                   "PRAGMA application_id = " +
                                   std::to_string(APPLICATION_ID) +
                                   ";"
                                   "PRAGMA user_version = " +
                                   std::to_string(SCHEMA_VERSION) + ";COMMIT;";
        if ((rc = Execute(raw, schema, reason)) != SQLITE_OK)
            return FromCode(rc);
    }
    if (!inMemory)
    {
        std::string mode;
        if ((rc = QueryFirst(raw, "PRAGMA journal_mode = WAL", nullptr, &mode, reason)) != SQLITE_OK ||
            (rc = Execute(raw, "PRAGMA synchronous = NORMAL", reason)) != SQLITE_OK)
            return FromCode(rc);
        if (mode != "wal")
            log::Warning("settings store " + Quote(location) + " runs in journal mode " + mode +
                         ", WAL is not available there");
    }
    if ((rc = QueryFirst(raw, "SELECT key, value FROM settings LIMIT 1", nullptr, nullptr, reason)) !=
        SQLITE_OK)
    {
        if ((rc & 0xff) != SQLITE_ERROR)
            return FromCode(rc);
        reason = "it lacks the settings table (" + reason + ")";
        return Verdict::Foreign;
    }
    sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return Verdict::Ready;
}

// Renames without ever replacing an existing file, so an earlier aside copy cannot be lost.
int RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // This file system cannot refuse to replace; checking first leaves only a narrow race.
#endif
    if (Exists(to))
        return EEXIST;
    std::error_code error;
    std::filesystem::rename(from, to, error);
    return error.value();
}

// Moves the file and its companions to the first "<file>.damaged-N" not used by any of them.
std::filesystem::path MoveAside(const std::filesystem::path& file)
{
    const auto fail = [&](const std::filesystem::path& from, const std::filesystem::path& to, int error) {
        throw std::runtime_error("cannot move settings store file " + Quote(from) + " aside to " + Quote(to) +
                                 ": " + std::system_category().message(error));
    };
    for (int number = 1; number <= MAX_ASIDE_NUMBER; ++number)
    {
        const auto aside = WithSuffix(file, ".damaged-" + std::to_string(number));
        bool used = Exists(aside);
        for (const char* suffix : COMPANION_SUFFIXES)
            used = used || Exists(WithSuffix(aside, suffix));
        if (used)
            continue;
        const int error = RenameWithoutReplacing(file, aside);
        if (error == EEXIST)
            continue;
        if (error != 0)
            fail(file, aside, error);
        for (const char* suffix : COMPANION_SUFFIXES)
        {
            const auto companion = WithSuffix(file, suffix);
            if (!Exists(companion))
                continue;
            if (const int companionError = RenameWithoutReplacing(companion, WithSuffix(aside, suffix)))
                fail(companion, WithSuffix(aside, suffix), companionError);
        }
        return aside;
    }
    throw std::runtime_error("cannot move settings store " + Quote(file) + " aside: no unused name left");
}

int BindText(sqlite3_stmt* statement, int index, std::string_view text)
{
    // An empty view may have no data pointer, which SQLite would bind as NULL. SQLITE_STATIC: the bytes
    // are only read during the step that follows, so they need no copy.
    return sqlite3_bind_text64(statement, index, text.data() ? text.data() : "", text.size(), SQLITE_STATIC,
                               SQLITE_UTF8);
}

const char* KindName(int type)
{
    switch (type)
    {
    case SQLITE_INTEGER:
        return "an integer";
    case SQLITE_TEXT:
        return "a text";
    case SQLITE_FLOAT:
        return "a real number";
    case SQLITE_BLOB:
        return "a blob";
    default:
        return "nothing";
    }
}

} // namespace

// Runs the write-ahead log's checkpoints on a thread and a connection of its own, when the log has grown
// by CHECKPOINT_PAGES since the last one. Passive checkpoints never wait for the game's writes, nor make
// them wait.
class Checkpointer
{
public:
    static constexpr int CHECKPOINT_PAGES = 256;

    // Opens its connection to the store's file; nullptr (logged) when it cannot, and the store then
    // checkpoints on its own thread as SQLite does by default.
    static std::unique_ptr<Checkpointer> Start(const std::string& file)
    {
#ifdef __EMSCRIPTEN__
        // The page has no threads: SQLite checkpoints inside the commits, as it does by default.
        (void)file;
        return nullptr;
#endif
        sqlite3* raw = nullptr;
        if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        {
            log::Warning("settings store " + Quote(file) + ": no checkpoint connection (" +
                         std::string(raw ? sqlite3_errmsg(raw) : "out of memory") +
                         "); checkpoints run on the game's thread");
            sqlite3_close_v2(raw);
            return nullptr;
        }
        // Only the store's own connection checkpoints at close, as the last one to leave.
        sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return std::unique_ptr<Checkpointer>(new Checkpointer(raw));
    }

    ~Checkpointer()
    {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        worker.join();
        sqlite3_close_v2(connection);
    }

    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // SQLite's commit hook of the store's connection: pages is the length of the log.
    static int OnCommit(void* self, sqlite3*, const char*, int pages)
    {
        if (pages >= CHECKPOINT_PAGES)
            static_cast<Checkpointer*>(self)->Request();
        return SQLITE_OK;
    }

private:
    explicit Checkpointer(sqlite3* database) : connection(database), worker([this] { Run(); }) {}

    void Request()
    {
        {
            const std::lock_guard lock(mutex);
            requested = true;
        }
        wake.notify_one();
    }

    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;)
        {
            wake.wait(lock, [this] { return requested || stopping; });
            if (stopping)
                return;
            requested = false;
            lock.unlock();
            const int rc = sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            // A busy log is checkpointed at the next request; anything else is worth a line.
            if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY)
                log::Warning(std::string("settings store checkpoint failed: ") + sqlite3_errmsg(connection));
            lock.lock();
        }
    }

    sqlite3* connection;
    std::mutex mutex;
    std::condition_variable wake;
    bool requested = false;
    bool stopping = false;
    std::thread worker;
};

std::unique_ptr<SettingsStore> SettingsStore::Open(const std::filesystem::path& file)
{
    std::error_code error;
    const auto path = std::filesystem::absolute(file, error);
    if (error)
        throw std::runtime_error("cannot open settings store " + Quote(file) + ": " + error.message());
    if (path.has_parent_path())
    {
        std::filesystem::create_directories(path.parent_path(), error);
        if (error)
            throw std::runtime_error("cannot create the folder of settings store " + Quote(path) + ": " +
                                     error.message());
    }
    for (bool movedAside = false;; movedAside = true)
    {
        std::string reason;
        Database database{nullptr, sqlite3_close_v2};
        Verdict verdict = ExamineHeader(path, reason);
        if (verdict == Verdict::Absent || verdict == Verdict::Ours)
            verdict = Connect(path.string(), false, database, reason);
        if (verdict == Verdict::Ready)
        {
            std::unique_ptr<SettingsStore> store(new SettingsStore(database.release(), path.string()));
            if (!store->Prepare(reason))
                throw std::runtime_error("cannot open settings store " + Quote(path) + ": " + reason);
            store->StartCheckpoints();
            return store;
        }
        if (verdict == Verdict::Failed)
            throw std::runtime_error("cannot open settings store " + Quote(path) + ": " + reason);
        if (movedAside)
            throw std::runtime_error("cannot create a fresh settings store " + Quote(path) + ": " + reason);
        database.reset(); // closed before its file moves
        const auto aside = MoveAside(path);
        const std::string message = "settings store " + Quote(path) +
                                    (verdict == Verdict::Damaged ? " is damaged (" : " is not Velmora's (") +
                                    reason + "); moved it to " + Quote(aside) + " and started a fresh store";
        if (verdict == Verdict::Damaged)
            log::Error(message);
        else
            log::Warning(message);
    }
}

std::unique_ptr<SettingsStore> SettingsStore::OpenInMemory()
{
    std::string reason;
    Database database{nullptr, sqlite3_close_v2};
    if (Connect(":memory:", true, database, reason) != Verdict::Ready)
        throw std::runtime_error("cannot create an in-memory settings store: " + reason);
    std::unique_ptr<SettingsStore> store(new SettingsStore(database.release(), ":memory:"));
    if (!store->Prepare(reason))
        throw std::runtime_error("cannot create an in-memory settings store: " + reason);
    return store;
}

SettingsStore::SettingsStore(sqlite3* database, std::string name) : database(database), name(std::move(name))
{
}

void SettingsStore::StartCheckpoints()
{
    // The first write into a fresh log starts it, which cost the game's first save half a millisecond
    // or more; rewriting the schema version (to the same value) starts it while the program starts.
    std::string ignored;
    if (Execute(database, "PRAGMA user_version = " + std::to_string(SCHEMA_VERSION), ignored) != SQLITE_OK)
        log::Warning("settings store \"" + name + "\": " + ignored);
    checkpointer = Checkpointer::Start(name);
    // The hook replaces SQLite's automatic checkpoint, which would run inside the game's commits.
    if (checkpointer)
        sqlite3_wal_hook(database, &Checkpointer::OnCommit, checkpointer.get());
}

SettingsStore::~SettingsStore()
{
    SettingsStore* self = this;
    currentStore.compare_exchange_strong(self, nullptr);
    if (batchDepth > 0)
    {
        // Committing now would keep part of the batch.
        log::Error("settings store \"" + name + "\" closed inside an unfinished batch; discarded the writes " +
                   "since the last flush");
        Rollback();
    }
    else
    {
        Commit();
    }
    if (checkpointer)
        sqlite3_wal_hook(database, nullptr, nullptr);
    checkpointer.reset();
    for (sqlite3_stmt* statement :
         {selectValue, upsertValue, beginTransaction, commitTransaction, rollbackTransaction})
        sqlite3_finalize(statement);
    sqlite3_close_v2(database);
}

bool SettingsStore::Prepare(std::string& error)
{
    const std::pair<sqlite3_stmt**, const char*> statements[] = {
        {&selectValue, "SELECT value FROM settings WHERE key = ?1"},
        {&upsertValue,
         "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value WHERE value IS NOT excluded.value"},
        {&beginTransaction, "BEGIN IMMEDIATE"},
        {&commitTransaction, "COMMIT"},
        {&rollbackTransaction, "ROLLBACK"},
    };
    for (const auto& [statement, sql] : statements)
    {
        if (sqlite3_prepare_v3(database, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) != SQLITE_OK)
        {
            error = sqlite3_errmsg(database);
            return false;
        }
    }
    return true;
}

std::string SettingsStore::Describe(std::string_view key) const
{
    return "settings key \"" + std::string(key) + "\" in \"" + name + "\"";
}

bool SettingsStore::Find(std::string_view key) const
{
    const int bound = BindText(selectValue, 1, key);
    const int rc = bound == SQLITE_OK ? sqlite3_step(selectValue) : bound;
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        log::Error("cannot read " + Describe(key) + ": " + sqlite3_errmsg(database));
    return false;
}

bool SettingsStore::HasKey(std::string_view key) const
{
    const bool found = Find(key);
    sqlite3_reset(selectValue);
    return found;
}

int32_t SettingsStore::GetInt(std::string_view key, int32_t fallback) const
{
    int32_t result = fallback;
    if (Find(key))
    {
        const int type = sqlite3_column_type(selectValue, 0);
        const int64_t value = sqlite3_column_int64(selectValue, 0);
        if (type != SQLITE_INTEGER)
            log::Warning(Describe(key) + " holds " + KindName(type) + ", not an integer; using the fallback");
        else if (value < INT32_MIN || value > INT32_MAX)
            log::Warning(Describe(key) + " holds " + std::to_string(value) +
                         ", beyond 32 bits; using the fallback");
        else
            result = static_cast<int32_t>(value);
    }
    sqlite3_reset(selectValue);
    return result;
}

std::string SettingsStore::GetString(std::string_view key, std::string_view fallback) const
{
    std::string result(fallback);
    if (Find(key))
    {
        const int type = sqlite3_column_type(selectValue, 0);
        if (type != SQLITE_TEXT)
            log::Warning(Describe(key) + " holds " + KindName(type) + ", not a text; using the fallback");
        else
            result.assign(reinterpret_cast<const char*>(sqlite3_column_text(selectValue, 0)),
                          static_cast<std::size_t>(sqlite3_column_bytes(selectValue, 0)));
    }
    sqlite3_reset(selectValue);
    return result;
}

void SettingsStore::SetInt(std::string_view key, int32_t value)
{
    if (StartWrite(key))
        FinishWrite(key, sqlite3_bind_int(upsertValue, 2, value));
}

void SettingsStore::SetString(std::string_view key, std::string_view value)
{
    if (StartWrite(key))
        FinishWrite(key, BindText(upsertValue, 2, value));
}

bool SettingsStore::StartWrite(std::string_view key)
{
    if (batchFailed)
    {
        log::Error("dropped the write of " + Describe(key) + ": an earlier write of its batch failed");
        return false;
    }
    if (sqlite3_get_autocommit(database))
    {
        const int rc = sqlite3_step(beginTransaction);
        const std::string error = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(database);
        sqlite3_reset(beginTransaction);
        if (rc != SQLITE_DONE)
        {
            log::Error("cannot write " + Describe(key) + ": " + error);
            return false;
        }
    }
    return BindText(upsertValue, 1, key) == SQLITE_OK;
}

void SettingsStore::FinishWrite(std::string_view key, int bound)
{
    const int rc = bound == SQLITE_OK ? sqlite3_step(upsertValue) : bound;
    const std::string error = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(database);
    sqlite3_reset(upsertValue);
    if (rc == SQLITE_DONE)
        return;
    log::Error("cannot write " + Describe(key) + ": " + error);
    if (batchDepth > 0)
    {
        // Keeping the batch's other writes would commit only part of it.
        log::Error("discarded the unfinished batch of settings in \"" + name + "\" and the writes before it " +
                   "since the last flush");
        batchFailed = true;
        Rollback();
    }
}

void SettingsStore::Commit()
{
    if (sqlite3_get_autocommit(database))
        return;
    const int rc = sqlite3_step(commitTransaction);
    const std::string error = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(database);
    sqlite3_reset(commitTransaction);
    if (rc == SQLITE_DONE)
        return;
    // SQLite rolls the transaction back itself on some failures (disk full, I/O error).
    log::Error("cannot commit the settings in \"" + name + "\": " + error +
               (sqlite3_get_autocommit(database) ? "; the writes since the last flush are lost"
                                                 : "; the next flush tries again"));
}

void SettingsStore::Rollback()
{
    if (sqlite3_get_autocommit(database))
        return;
    sqlite3_step(rollbackTransaction);
    sqlite3_reset(rollbackTransaction);
}

void SettingsStore::Flush()
{
    if (batchDepth > 0)
        flushDeferred = true;
    else
        Commit();
}

void SettingsStore::BeginBatch()
{
    ++batchDepth;
}

void SettingsStore::EndBatch()
{
    if (batchDepth == 0)
    {
        log::Warning("EndBatch without BeginBatch on the settings in \"" + name + "\"; ignored");
        return;
    }
    if (--batchDepth > 0)
        return;
    const bool commit = flushDeferred && !batchFailed;
    flushDeferred = false;
    batchFailed = false;
    if (commit)
        Commit();
}

SettingsStore* SettingsStore::Current()
{
    return currentStore.load();
}

void SettingsStore::SetCurrent(SettingsStore* store)
{
    currentStore.store(store);
}

} // namespace velmora
