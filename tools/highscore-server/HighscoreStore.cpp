#include "HighscoreStore.h"

#include <openssl/rand.h>
#include <sqlite3.h>

#include <stdexcept>

namespace velmora
{

namespace
{
// A random (version 4) UUID; unguessable, so one player cannot address another's entry.
std::string NewIdentifier()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for an identifier");
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += HEX_DIGITS[bytes[i] >> 4];
        text += HEX_DIGITS[bytes[i] & 0x0F];
    }
    return text;
}
} // namespace

HighscoreStore::HighscoreStore(const std::filesystem::path& file)
{
    if (sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK)
    {
        const std::string error = database ? sqlite3_errmsg(database) : "out of memory";
        sqlite3_close(database);
        throw std::runtime_error("cannot open " + file.string() + ": " + error);
    }
    try
    {
        sqlite3_busy_timeout(database, 5000);
        // WAL lets readers (reports, backups) work while uploads go on.
        Execute("PRAGMA journal_mode=WAL");
        Execute("PRAGMA synchronous=NORMAL");
        Execute("CREATE TABLE IF NOT EXISTS highscores ("
                "identifier TEXT PRIMARY KEY NOT NULL, "
                "city_name TEXT NOT NULL, "
                "population INTEGER NOT NULL, "
                "city_icon INTEGER NOT NULL, "
                "created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')))");
        Execute("CREATE INDEX IF NOT EXISTS highscores_by_population ON highscores (population)");
        if (sqlite3_prepare_v2(database,
                               "INSERT INTO highscores (identifier, city_name, population, city_icon) "
                               "VALUES (?1, ?2, ?3, ?4)",
                               -1, &insert, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(database, "SELECT COUNT(*) FROM highscores WHERE population > ?1", -1, &rank,
                               nullptr) != SQLITE_OK)
            Fail("prepare");
    }
    catch (...)
    {
        sqlite3_finalize(insert);
        sqlite3_finalize(rank);
        sqlite3_close(database);
        throw;
    }
}

HighscoreStore::~HighscoreStore()
{
    sqlite3_finalize(insert);
    sqlite3_finalize(rank);
    sqlite3_close(database);
}

void HighscoreStore::Execute(const char* sql)
{
    if (sqlite3_exec(database, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(sql);
}

void HighscoreStore::Fail(const char* what)
{
    throw std::runtime_error(std::string("highscore database: ") + what + ": " + sqlite3_errmsg(database));
}

HighscoreStore::Stored HighscoreStore::Add(const HighscoreEntry& entry)
{
    std::lock_guard lock(mutex);
    Stored stored{0, NewIdentifier()};
    // IMMEDIATE takes the write lock up front, so the rank is counted against exactly the rows that exist
    // right after this insert, even with another process writing.
    Execute("BEGIN IMMEDIATE");
    try
    {
        sqlite3_reset(insert);
        sqlite3_bind_text(insert, 1, stored.identifier.data(), static_cast<int>(stored.identifier.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, entry.cityName.data(), static_cast<int>(entry.cityName.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, entry.population);
        sqlite3_bind_int64(insert, 4, entry.cityIcon);
        if (sqlite3_step(insert) != SQLITE_DONE)
            Fail("insert");
        sqlite3_reset(insert);

        sqlite3_reset(rank);
        sqlite3_bind_int64(rank, 1, entry.population);
        if (sqlite3_step(rank) != SQLITE_ROW)
            Fail("rank");
        stored.rank = 1 + sqlite3_column_int64(rank, 0);
        sqlite3_reset(rank);
        Execute("COMMIT");
    }
    catch (...)
    {
        sqlite3_reset(insert);
        sqlite3_reset(rank);
        sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return stored;
}

} // namespace velmora
