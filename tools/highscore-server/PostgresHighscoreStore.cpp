#include "PostgresHighscoreStore.h"

#include <libpq-fe.h>
#include <openssl/rand.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace velmora
{

namespace
{
// The key of the advisory lock that orders the batches of all instances (any constant of our own).
constexpr const char* LOCK = "SELECT pg_advisory_xact_lock(7306195821)";
constexpr std::size_t ROWS_PER_INSERT = 1000;

struct ResultDeleter
{
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// A binary int8 column.
std::int64_t Int64(const PGresult* result, int row, int column)
{
    std::uint64_t value = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(result, row, column));
    if (PQgetlength(result, row, column) != 8)
        throw std::runtime_error("highscore database: unexpected column");
    for (int i = 0; i < 8; ++i)
        value = value << 8 | bytes[i];
    return static_cast<std::int64_t>(value);
}

// Waits until the connection has its next result or the deadline passes. False when the time ran out or the
// connection failed (why in error); else *result is the result, or nullptr between the results of two queries.
bool AwaitResult(PGconn* link, std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds limit,
                 PGresult** result, std::string& error)
{
    while (PQisBusy(link))
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            error = "no answer within " + std::to_string(limit.count()) + " ms";
            return false;
        }
        pollfd descriptor{PQsocket(link), POLLIN, 0};
        const int ready = poll(&descriptor, 1, static_cast<int>(left.count()));
        if ((ready < 0 && errno != EINTR) || (ready > 0 && !PQconsumeInput(link)))
        {
            error = PQerrorMessage(link);
            return false;
        }
    }
    *result = PQgetResult(link);
    return true;
}

// A connection with libpq's own limit on connecting (a setting in the URI wins, as it comes later); nullptr
// and error set when it fails. NOTE: the message never shows the URI, which may hold a password.
PGconn* OpenLink(const std::string& uri, std::chrono::milliseconds limit, std::string& error)
{
    const std::string seconds = std::to_string(std::max<long long>(2, (limit.count() + 999) / 1000));
    const char* keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {seconds.c_str(), uri.c_str(), nullptr};
    PGconn* link = PQconnectdbParams(keywords, values, 1);
    if (link && PQstatus(link) == CONNECTION_OK)
    {
        PQsetClientEncoding(link, "UTF8");
        return link;
    }
    error = link ? PQerrorMessage(link) : "out of memory";
    PQfinish(link);
    return nullptr;
}

std::string ByteaText(const RequestKey& key)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text = "\\x";
    for (const unsigned char byte : key)
    {
        text += HEX[byte >> 4];
        text += HEX[byte & 15];
    }
    return text;
}

// One row of a VALUES list, (identifier, city name, population, icon, request key) and what follows; the
// text holds only placeholders, every value travels as a parameter.
void AddRow(std::string& sql, std::vector<std::string>& parameters, const HighscoreStore::Upload& upload,
            const Identifier& identifier, bool first, const char* more)
{
    const std::size_t n = parameters.size();
    sql += (first ? "($" : ", ($") + std::to_string(n + 1) + ", $" + std::to_string(n + 2) + ", $" +
           std::to_string(n + 3) + "::BIGINT, $" + std::to_string(n + 4) + "::BIGINT, $" + std::to_string(n + 5) +
           "::BYTEA" + more + ")";
    parameters.push_back(FormatIdentifier(identifier));
    parameters.push_back(upload.entry.cityName);
    parameters.push_back(std::to_string(upload.entry.population));
    parameters.push_back(std::to_string(upload.entry.cityIcon));
    parameters.push_back(ByteaText(upload.key));
}
} // namespace

PostgresHighscoreStore::PostgresHighscoreStore(const std::string& uri, const Settings& settings)
    : uri(uri), settings(settings)
{
    try
    {
        Connect();
        Execute("BEGIN");
        // The lock keeps two instances starting at once from creating the tables twice.
        PQclear(Run(LOCK, {}, PGRES_TUPLES_OK));
        Execute("CREATE TABLE IF NOT EXISTS highscores ("
                "identifier TEXT PRIMARY KEY NOT NULL, "
                "city_name TEXT NOT NULL, "
                "population BIGINT NOT NULL, "
                "city_icon BIGINT NOT NULL, "
                "created_at BIGINT NOT NULL DEFAULT (EXTRACT(EPOCH FROM now())::BIGINT))");
        // Entries from before the version row belong to version 0.
        Execute("ALTER TABLE highscores ADD COLUMN IF NOT EXISTS request_key BYTEA");
        Execute("ALTER TABLE highscores ADD COLUMN IF NOT EXISTS batch BIGINT NOT NULL DEFAULT 0");
        Execute("CREATE INDEX IF NOT EXISTS highscores_batch ON highscores (batch)");
        Execute("CREATE TABLE IF NOT EXISTS highscore_version (id INTEGER PRIMARY KEY, version BIGINT NOT NULL)");
        Execute("INSERT INTO highscore_version VALUES (1, 0) ON CONFLICT (id) DO NOTHING");
        // What Sync() changes, so that its synchronous commit waits for the disk.
        Execute("CREATE TABLE IF NOT EXISTS highscore_sync (slot BIGINT PRIMARY KEY, syncs BIGINT NOT NULL)");
        // The counts of older versions; the memory of every instance holds them now.
        Execute("DROP TABLE IF EXISTS rank_counts");
        LearnAll();
        Execute("COMMIT");
    }
    catch (const std::exception& error)
    {
        Disconnect();
        throw std::runtime_error(error.what());
    }
}

PostgresHighscoreStore::~PostgresHighscoreStore()
{
    Disconnect();
    for (const SyncLink& sync : idleSyncLinks)
        PQfinish(sync.link);
}

void PostgresHighscoreStore::Connect()
{
    Disconnect();
    std::string error;
    connection = OpenLink(uri, settings.callTimeout, error);
    if (!connection)
        throw Failure("highscore database: cannot connect: " + error, false);
    // A batch's commit need not wait for the disk: Sync() does, for all of them at once, while the next
    // batch runs. "Already exists" notices are noise.
    Execute("SET synchronous_commit = off; SET client_min_messages = warning");
}

void PostgresHighscoreStore::Disconnect() noexcept
{
    if (connection)
        PQfinish(connection);
    connection = nullptr;
}

void PostgresHighscoreStore::Sync()
{
    // A connection of its own for each sync at once: the database commits them together.
    SyncLink sync;
    {
        std::lock_guard lock(syncMutex);
        if (!idleSyncLinks.empty())
        {
            sync = idleSyncLinks.back();
            idleSyncLinks.pop_back();
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + settings.callTimeout;
    std::string error;
    const auto fail = [&]() -> Failure {
        PQfinish(sync.link);
        return Failure("highscore database: cannot sync: " + error, true);
    };
    if (!sync.link || PQstatus(sync.link) != CONNECTION_OK)
    {
        PQfinish(sync.link);
        sync.link = OpenLink(uri, settings.callTimeout, error);
        if (!sync.link)
            throw fail();
        // A row of this connection's own, so that syncs at once do not wait for each other's row lock.
        std::uint64_t slot = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&slot), sizeof slot) != 1)
            slot = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        sync.statement = "SET synchronous_commit = on; INSERT INTO highscore_sync VALUES (" +
                         std::to_string(static_cast<std::int64_t>(slot >> 1)) +
                         ", 1) ON CONFLICT (slot) DO UPDATE SET syncs = highscore_sync.syncs + 1";
    }
    // A transaction that changes a row, committed synchronously, returns only once the log is on disk up to
    // its commit: past every commit before it, as the log is written in order. (One that writes nothing to
    // the log is not waited for, even with a transaction id of its own.)
    if (!PQsendQuery(sync.link, sync.statement.c_str()))
    {
        error = PQerrorMessage(sync.link);
        throw fail();
    }
    bool ok = true;
    for (;;)
    {
        PGresult* result = nullptr;
        if (!AwaitResult(sync.link, deadline, settings.callTimeout, &result, error))
        {
            ok = false;
            break;
        }
        if (!result)
            break;
        const auto status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        {
            error = PQresultErrorMessage(result);
            ok = false;
        }
        PQclear(result);
    }
    if (!ok)
        throw fail();
    std::lock_guard lock(syncMutex);
    idleSyncLinks.push_back(std::move(sync));
}

PGresult* PostgresHighscoreStore::Run(const std::string& sql, const std::vector<std::string>& parameters,
                                      int expectedStatus, bool binary)
{
    if (!connection)
        throw Failure("highscore database: not connected", false);
    const auto deadline = std::chrono::steady_clock::now() + settings.callTimeout;
    // Any failure past this point may have left the connection in the middle of something: it is dropped,
    // and a commit without its answer is an outcome unknown.
    const auto fail = [&](const std::string& what) -> Failure {
        const bool unknown = committing;
        Disconnect();
        return Failure("highscore database: " + what, unknown);
    };
    int sent;
    if (parameters.empty() && !binary)
    {
        sent = PQsendQuery(connection, sql.c_str());
    }
    else
    {
        std::vector<const char*> values;
        values.reserve(parameters.size());
        for (const std::string& parameter : parameters)
            values.push_back(parameter.c_str());
        sent = PQsendQueryParams(connection, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                 nullptr, nullptr, binary ? 1 : 0);
    }
    if (!sent)
        throw fail(PQerrorMessage(connection));
    Result last;
    std::string error;
    for (;;)
    {
        PGresult* result = NextResult(deadline);
        if (!result)
            break;
        const auto status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && error.empty())
            error = PQresultErrorMessage(result);
        last.reset(result);
    }
    if (error.empty() && last && PQresultStatus(last.get()) != expectedStatus)
        error = "unexpected result";
    if (!error.empty() || !last)
    {
        // A connection that failed under the statement is of no more use.
        if (PQstatus(connection) != CONNECTION_OK || committing)
            throw fail(error.empty() ? PQerrorMessage(connection) : error);
        throw Failure("highscore database: " + error, false);
    }
    return last.release();
}

PGresult* PostgresHighscoreStore::NextResult(std::chrono::steady_clock::time_point deadline)
{
    PGresult* result = nullptr;
    std::string error;
    if (AwaitResult(connection, deadline, settings.callTimeout, &result, error))
        return result;
    const bool unknown = committing;
    Disconnect();
    throw Failure("highscore database: " + error, unknown);
}

void PostgresHighscoreStore::Execute(const std::string& sql)
{
    PQclear(Run(sql, {}, PGRES_COMMAND_OK));
}

void PostgresHighscoreStore::LearnAll()
{
    ForgetAll();
    Result version(Run("SELECT version FROM highscore_version WHERE id = 1", {}, PGRES_TUPLES_OK, true));
    knownVersion = Int64(version.get(), 0, 0);
    Result populations(Run("SELECT population, COUNT(*) FROM highscores GROUP BY population", {}, PGRES_TUPLES_OK,
                           true));
    for (int row = 0; row < PQntuples(populations.get()); ++row)
        ranks.Add(Int64(populations.get(), row, 0), Int64(populations.get(), row, 1));
    const std::string oldest = std::to_string(Now() - RecentUploads::WINDOW.count());
    Result tail(Run("SELECT request_key, identifier, population, created_at FROM highscores WHERE batch > 0 AND "
                    "created_at >= $1::BIGINT AND request_key IS NOT NULL ORDER BY batch DESC LIMIT " +
                        std::to_string(RecentUploads::MAX_KEPT),
                    {oldest}, PGRES_TUPLES_OK, true));
    const std::int64_t now = Now();
    for (int row = PQntuples(tail.get()) - 1; row >= 0; --row)
    {
        RecentUploads::Made made;
        RequestKey key;
        if (PQgetlength(tail.get(), row, 0) != static_cast<int>(key.size()) ||
            !ParseIdentifier(std::string_view(PQgetvalue(tail.get(), row, 1), PQgetlength(tail.get(), row, 1)),
                             made.identifier))
            continue;
        std::memcpy(key.data(), PQgetvalue(tail.get(), row, 0), key.size());
        made.population = Int64(tail.get(), row, 2);
        recent.Add(key, made, Int64(tail.get(), row, 3), now);
    }
}

void PostgresHighscoreStore::LearnVersions(std::int64_t after, std::int64_t before)
{
    Result rows(Run("SELECT population, request_key, identifier, created_at FROM highscores WHERE batch > $1::BIGINT "
                    "AND batch < $2::BIGINT ORDER BY batch",
                    {std::to_string(after), std::to_string(before)}, PGRES_TUPLES_OK, true));
    for (int row = 0; row < PQntuples(rows.get()); ++row)
    {
        RequestKey key;
        const bool hasKey = PQgetlength(rows.get(), row, 1) == static_cast<int>(key.size());
        if (hasKey)
            std::memcpy(key.data(), PQgetvalue(rows.get(), row, 1), key.size());
        Learn(Int64(rows.get(), row, 0), hasKey ? &key : nullptr,
              std::string_view(PQgetvalue(rows.get(), row, 2), PQgetlength(rows.get(), row, 2)),
              Int64(rows.get(), row, 3));
    }
}

void PostgresHighscoreStore::Begin()
{
    committing = false;
    if (!connection || PQstatus(connection) != CONNECTION_OK)
        Connect();
    oneTrip = !reloadNeeded && !longWayNext;
    longWayNext = false;
    if (oneTrip)
    {
        batchVersion = knownVersion + 1;
        tripStatement.clear();
        tripParameters.clear();
        tripRows = 0;
        return;
    }
    // One round trip: the lock orders the instances, the version row numbers this batch.
    Result version(Run(std::string("BEGIN; ") + LOCK +
                           "; UPDATE highscore_version SET version = version + 1 WHERE id = 1 RETURNING version",
                       {}, PGRES_TUPLES_OK));
    batchVersion = std::stoll(PQgetvalue(version.get(), 0, 0));
    if (reloadNeeded || knownVersion != batchVersion - 1)
    {
        learning = true;
        if (reloadNeeded)
            LearnAll();
        else
            LearnVersions(knownVersion, batchVersion);
        knownVersion = batchVersion - 1;
        learning = false;
        reloadNeeded = false;
    }
}

void PostgresHighscoreStore::Insert(std::span<const Upload> uploads, const std::vector<std::size_t>& fresh,
                                    const std::vector<Identifier>& identifiers, std::int64_t createdAt)
{
    const std::string batch = std::to_string(batchVersion);
    const std::string created = std::to_string(createdAt);
    if (oneTrip)
    {
        if (fresh.size() > ROWS_PER_INSERT)
        {
            longWayNext = true;
            throw Stale{};
        }
        // The version moves on only from the one known; otherwise nothing is inserted.
        tripStatement = "WITH v AS (UPDATE highscore_version SET version = version + 1 WHERE id = 1 AND version = "
                        "$1::BIGINT RETURNING version) INSERT INTO highscores (identifier, city_name, population, "
                        "city_icon, request_key, created_at, batch) SELECT r.i, r.n, r.p, r.c, r.k, $2::BIGINT, "
                        "v.version FROM v, (VALUES ";
        tripParameters = {std::to_string(knownVersion), created};
        for (std::size_t f = 0; f < fresh.size(); ++f)
            AddRow(tripStatement, tripParameters, uploads[fresh[f]], identifiers[fresh[f]], f == 0, "");
        tripStatement += ") AS r (i, n, p, c, k)";
        tripRows = fresh.size();
        return;
    }
    for (std::size_t first = 0; first < fresh.size(); first += ROWS_PER_INSERT)
    {
        const std::size_t end = std::min(fresh.size(), first + ROWS_PER_INSERT);
        // The text holds only placeholders; every value travels as a parameter.
        std::string sql = "INSERT INTO highscores (identifier, city_name, population, city_icon, request_key, "
                          "created_at, batch) VALUES ";
        std::vector<std::string> parameters{batch, created};
        for (std::size_t f = first; f < end; ++f)
            AddRow(sql, parameters, uploads[fresh[f]], identifiers[fresh[f]], f == first, ", $2::BIGINT, $1::BIGINT");
        PQclear(Run(sql, parameters, PGRES_COMMAND_OK));
    }
}

void PostgresHighscoreStore::CommitInOneTrip()
{
    if (tripStatement.empty())
    {
        // Only resent uploads: the version still moves on, so that a stale memory shows.
        tripStatement = "UPDATE highscore_version SET version = version + 1 WHERE id = 1 AND version = $1::BIGINT";
        tripParameters = {std::to_string(knownVersion)};
        tripRows = 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + settings.callTimeout;
    committing = true;
    if (!PQenterPipelineMode(connection))
        throw Failure("highscore database: no pipeline", false);
    std::vector<const char*> values;
    for (const std::string& parameter : tripParameters)
        values.push_back(parameter.c_str());
    const bool sent = PQsendQueryParams(connection, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
                      PQsendQueryParams(connection, LOCK, 0, nullptr, nullptr, nullptr, nullptr, 0) &&
                      PQsendQueryParams(connection, tripStatement.c_str(), static_cast<int>(values.size()), nullptr,
                                        values.data(), nullptr, nullptr, 0) &&
                      PQsendQueryParams(connection, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) &&
                      PQpipelineSync(connection);
    if (!sent)
    {
        const std::string error = PQerrorMessage(connection);
        Disconnect();
        throw Failure("highscore database: " + error, false); // nothing reached the server whole
    }
    // The results of the four statements (each followed by a null), then the sync's.
    std::string error;
    std::string inserted;
    bool committed = false;
    for (int statement = 0; statement < 4; ++statement)
    {
        while (PGresult* result = NextResult(deadline))
        {
            const auto status = PQresultStatus(result);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && error.empty())
                error = status == PGRES_PIPELINE_ABORTED ? "pipeline aborted" : PQresultErrorMessage(result);
            if (statement == 2)
                inserted = PQcmdTuples(result);
            if (statement == 3 && status == PGRES_COMMAND_OK)
                committed = true;
            PQclear(result);
        }
    }
    PGresult* sync = NextResult(deadline);
    const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    if (!synced || !error.empty() || !committed)
    {
        // An error before the commit ran: nothing is stored; any other end leaves the outcome open. Either way
        // the connection is left.
        const bool unknown = error.empty();
        Disconnect();
        committing = false;
        throw Failure("highscore database: " + (error.empty() ? std::string("no answer to the commit") : error), unknown);
    }
    PQexitPipelineMode(connection);
    committing = false;
    if (inserted != std::to_string(tripRows))
    {
        // Another instance wrote since: nothing was stored (the version did not match).
        longWayNext = true;
        throw Stale{};
    }
    knownVersion = batchVersion;
}

void PostgresHighscoreStore::Commit()
{
    if (oneTrip)
        return CommitInOneTrip();
    committing = true;
    Execute("COMMIT");
    committing = false;
    knownVersion = batchVersion;
}

void PostgresHighscoreStore::Rollback() noexcept
{
    committing = false;
    if (learning)
        reloadNeeded = true;
    learning = false;
    // The one-trip way holds no transaction open between its calls.
    if (oneTrip)
        return;
    if (connection && PQstatus(connection) == CONNECTION_OK)
    {
        try
        {
            Execute("ROLLBACK");
        }
        catch (const std::exception&)
        {
            Disconnect();
        }
    }
}

} // namespace velmora
