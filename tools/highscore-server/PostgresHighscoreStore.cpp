#include "PostgresHighscoreStore.h"

#include <libpq-fe.h>

#include <memory>
#include <set>
#include <unordered_map>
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

// A PostgreSQL array literal of integers; only digits and signs, so no quoting is needed.
template <typename Values, typename Field> std::string IntegerArray(const Values& values, Field field)
{
    std::string text = "{";
    for (const auto& value : values)
    {
        if (text.size() > 1)
            text += ',';
        text += std::to_string(field(value));
    }
    return text + "}";
}
} // namespace

PostgresHighscoreStore::PostgresHighscoreStore(const std::string& uri)
    : uri(uri)
{
    Connect();
    Execute("BEGIN");
    try
    {
        // The lock keeps two instances starting at once from creating the tables twice.
        PQclear(Run(LOCK, {}, PGRES_TUPLES_OK));
        Execute("CREATE TABLE IF NOT EXISTS highscores ("
                "identifier TEXT PRIMARY KEY NOT NULL, "
                "city_name TEXT NOT NULL, "
                "population BIGINT NOT NULL, "
                "city_icon BIGINT NOT NULL, "
                "created_at BIGINT NOT NULL DEFAULT (EXTRACT(EPOCH FROM now())::BIGINT))");
        Execute("CREATE TABLE IF NOT EXISTS rank_counts (key BIGINT PRIMARY KEY, count BIGINT NOT NULL)");
        // Entries from before the counts existed are counted once.
        Result needed(Run("SELECT EXISTS (SELECT 1 FROM highscores) AND NOT EXISTS (SELECT 1 FROM rank_counts)", {},
                          PGRES_TUPLES_OK));
        for (int level = 0; std::string(PQgetvalue(needed.get(), 0, 0)) == "t" && level < RankCounts::LEVELS; ++level)
            Execute("INSERT INTO rank_counts (key, count) SELECT " + std::to_string(level * RankCounts::LEVEL_STRIDE) +
                    " + (population >> " + std::to_string(RankCounts::BITS * level) +
                    "), COUNT(*) FROM highscores GROUP BY 1");
        Execute("COMMIT");
    }
    catch (...)
    {
        Rollback();
        PQfinish(connection);
        throw;
    }
}

PostgresHighscoreStore::~PostgresHighscoreStore()
{
    PQfinish(connection);
}

void PostgresHighscoreStore::Connect()
{
    if (connection)
    {
        PQreset(connection);
    }
    else
    {
        connection = PQconnectdb(uri.c_str());
        if (!connection)
            throw std::runtime_error("highscore database: out of memory");
    }
    // NOTE: the message never shows the URI, which may hold a password.
    if (PQstatus(connection) != CONNECTION_OK)
    {
        const std::string error = PQerrorMessage(connection);
        PQfinish(connection);
        connection = nullptr;
        throw std::runtime_error("highscore database: cannot connect: " + error);
    }
    PQsetClientEncoding(connection, "UTF8");
    // An answer means a durable entry, whatever the server's default; "already exists" notices are noise.
    Execute("SET synchronous_commit = on");
    Execute("SET client_min_messages = warning");
}

PGresult* PostgresHighscoreStore::Run(const std::string& sql, const std::vector<std::string>& parameters,
                                      int expectedStatus)
{
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const std::string& parameter : parameters)
        values.push_back(parameter.c_str());
    PGresult* result = PQexecParams(connection, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                    nullptr, nullptr, 0);
    if (PQresultStatus(result) != expectedStatus)
    {
        const std::string error = result ? PQresultErrorMessage(result) : PQerrorMessage(connection);
        PQclear(result);
        throw std::runtime_error("highscore database: " + error);
    }
    return result;
}

void PostgresHighscoreStore::Execute(const std::string& sql)
{
    PQclear(Run(sql, {}, PGRES_COMMAND_OK));
}

void PostgresHighscoreStore::Begin()
{
    if (!connection || PQstatus(connection) != CONNECTION_OK)
        Connect();
    Execute("BEGIN");
    PQclear(Run(LOCK, {}, PGRES_TUPLES_OK));
}

std::vector<std::int64_t> PostgresHighscoreStore::CountInRanges(const std::vector<RankCounts::Range>& ranges)
{
    // One query for the whole batch: every group of 16 sibling keys that a range touches, fetched by one
    // index range each; the sums are made here. (A subquery per range costs far more in the executor.)
    constexpr std::int64_t GROUP = std::int64_t{1} << RankCounts::BITS;
    std::set<std::int64_t> groups;
    for (const RankCounts::Range& range : ranges)
        for (std::int64_t first = (range.above + 1) & ~(GROUP - 1); first < range.below; first += GROUP)
            groups.insert(first);
    Result result(Run("SELECT c.key, c.count FROM unnest($1::BIGINT[]) AS g (first) "
                      "JOIN rank_counts c ON c.key >= g.first AND c.key < g.first + " + std::to_string(GROUP),
                      {IntegerArray(groups, [](std::int64_t first) { return first; })}, PGRES_TUPLES_OK));
    std::unordered_map<std::int64_t, std::int64_t> counts;
    for (int row = 0; row < PQntuples(result.get()); ++row)
        counts[std::stoll(PQgetvalue(result.get(), row, 0))] = std::stoll(PQgetvalue(result.get(), row, 1));
    std::vector<std::int64_t> sums;
    sums.reserve(ranges.size());
    for (const RankCounts::Range& range : ranges)
    {
        std::int64_t sum = 0;
        for (std::int64_t key = range.above + 1; key < range.below; ++key)
            if (const auto found = counts.find(key); found != counts.end())
                sum += found->second;
        sums.push_back(sum);
    }
    return sums;
}

void PostgresHighscoreStore::AddToCounts(const std::vector<Delta>& deltas)
{
    PQclear(Run("INSERT INTO rank_counts (key, count) SELECT * FROM unnest($1::BIGINT[], $2::BIGINT[]) "
               "ON CONFLICT (key) DO UPDATE SET count = rank_counts.count + excluded.count",
               {IntegerArray(deltas, [](const Delta& delta) { return delta.key; }),
                IntegerArray(deltas, [](const Delta& delta) { return delta.count; })},
               PGRES_COMMAND_OK));
}

void PostgresHighscoreStore::Insert(std::span<const HighscoreEntry> entries, const std::vector<Stored>& stored)
{
    for (std::size_t first = 0; first < entries.size(); first += ROWS_PER_INSERT)
    {
        const std::size_t end = std::min(entries.size(), first + ROWS_PER_INSERT);
        // The text holds only placeholders; every value travels as a parameter.
        std::string sql = "INSERT INTO highscores (identifier, city_name, population, city_icon) VALUES ";
        std::vector<std::string> parameters;
        for (std::size_t i = first; i < end; ++i)
        {
            const std::size_t n = parameters.size();
            sql += (i == first ? "($" : ", ($") + std::to_string(n + 1) + ", $" + std::to_string(n + 2) + ", $" +
                   std::to_string(n + 3) + "::BIGINT, $" + std::to_string(n + 4) + "::BIGINT)";
            parameters.push_back(stored[i].identifier);
            parameters.push_back(entries[i].cityName);
            parameters.push_back(std::to_string(entries[i].population));
            parameters.push_back(std::to_string(entries[i].cityIcon));
        }
        PQclear(Run(sql, parameters, PGRES_COMMAND_OK));
    }
}

void PostgresHighscoreStore::Commit()
{
    Execute("COMMIT");
}

void PostgresHighscoreStore::Rollback() noexcept
{
    if (connection && PQstatus(connection) == CONNECTION_OK)
        PQclear(PQexec(connection, "ROLLBACK"));
}

} // namespace velmora
