/*
 * Gives a test its own database and runs raw SQL on it, over a new connection for each call. For
 * SQLite the location is a path in the temporary folder; for PostgreSQL a schema is created at
 * once and the location carries it as the search path, so unqualified table names resolve there.
 * Execute, Integer and Text share one query function, which throws on the errors it detects. The
 * destructor drops the schema again.
 */
#include "TestDatabase.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace velmora::test
{

namespace
{
// Keeps notices, such as the one DROP SCHEMA IF EXISTS gives for a missing schema, out of the test
// output.
const std::string QUIET = "SET client_min_messages = warning; ";

const char* PostgresServer()
{
    const char* uri = std::getenv("VELMORA_TEST_POSTGRESQL");
    // A variable that is set but empty counts as not set.
    return uri && *uri ? uri : nullptr;
}

// Runs sql on a new connection and returns the first value of the first row ("" when there is none).
std::string Query(TestDatabase::Kind kind, const std::string& location, const std::string& sql)
{
    if (kind == TestDatabase::Kind::Sqlite)
    {
        sqlite3* database = nullptr;
        std::string value;
        std::string error;
        // Without SQLITE_OPEN_CREATE a missing file is an error, so something else, such as the
        // store, must have created it before the first query.
        if (sqlite3_open_v2(location.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            error = "cannot open " + location;
        const char* rest = sql.c_str();
        // Prepare compiles one statement and moves rest to the text behind it, so the loop walks
        // through a list of statements. Each is stepped once, and the first non-empty value is
        // kept. A blank or comment-only tail gives a null statement, which is skipped.
        while (error.empty() && *rest)
        {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(database, rest, -1, &statement, &rest) != SQLITE_OK)
                error = sqlite3_errmsg(database);
            else if (statement && sqlite3_step(statement) == SQLITE_ROW && value.empty())
                value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0) ? sqlite3_column_text(statement, 0)
                                                                                         : reinterpret_cast<const unsigned char*>(""));
            sqlite3_finalize(statement);
        }
        // SQLite hands out a handle even when opening fails, so it is closed on that path too.
        sqlite3_close(database);
        if (!error.empty())
            throw std::runtime_error(error + " in " + sql);
        return value;
    }
    PGconn* connection = PQconnectdb(location.c_str());
    // Owns the connection before its status is tested, because a failed one must be finished as
    // well.
    std::unique_ptr<PGconn, decltype(&PQfinish)> owner(connection, &PQfinish);
    if (PQstatus(connection) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot connect: ") + PQerrorMessage(connection));
    PGresult* result = PQexec(connection, sql.c_str());
    std::unique_ptr<PGresult, decltype(&PQclear)> resultOwner(result, &PQclear);
    const auto status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(std::string(PQresultErrorMessage(result)) + " in " + sql);
    // For several statements in one string PQexec returns the last result. The value is copied
    // into the returned string before the owners free the result and the connection.
    return status == PGRES_TUPLES_OK && PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
}
} // namespace

bool TestDatabase::Available(Kind kind)
{
    return kind == Kind::Sqlite || PostgresServer();
}

const char* TestDatabase::Name(Kind kind)
{
    return kind == Kind::Sqlite ? "SQLite" : "PostgreSQL";
}

TestDatabase::TestDatabase(Kind kind)
    : kind(kind)
{
    if (kind == Kind::Sqlite)
    {
        location = (folder.Path() / "highscores.sqlite").string();
        return;
    }
    if (!PostgresServer())
        throw std::runtime_error("VELMORA_TEST_POSTGRESQL is not set");
    static std::atomic<int> next{0};
    // The process id separates test programs running at once, the counter the databases within
    // one: process 4711 gets velmora_test_4711_0, then velmora_test_4711_1. The DROP below removes
    // a leftover from an earlier process with the same id.
    schema = "velmora_test_" + std::to_string(getpid()) + "_" + std::to_string(next++);
    const std::string server = PostgresServer();
    Query(kind, server, QUIET + "DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema);
    // The value is percent-encoded as part of a URI: %3D stands for = and %20 for the space
    // between the two settings. A server URI that already has a query gets & instead of a second
    // question mark.
    location = server + (server.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema +
               "%20-cclient_min_messages%3Dwarning";
}

TestDatabase::~TestDatabase()
{
    if (!schema.empty())
    {
        // An exception leaving a destructor would end the whole test program.
        try
        {
            Query(kind, PostgresServer(), QUIET + "DROP SCHEMA IF EXISTS " + schema + " CASCADE");
        }
        catch (const std::exception&)
        {
            // The server may be gone already; its folder goes with it.
        }
    }
}

void TestDatabase::Execute(const std::string& sql) const
{
    Query(kind, location, sql);
}

std::int64_t TestDatabase::Integer(const std::string& sql) const
{
    // Throws std::invalid_argument when the query gives no row or NULL, since the text is then
    // empty.
    return std::stoll(Query(kind, location, sql));
}

std::string TestDatabase::Text(const std::string& sql) const
{
    return Query(kind, location, sql);
}

} // namespace velmora::test
