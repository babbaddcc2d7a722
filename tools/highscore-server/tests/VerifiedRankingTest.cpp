// The verified and the daily rankings: an uploaded replay is played again by the game's rules, refused
// when it breaks them or is another day's city, and ranked by the population the rules reach, in tables
// and counts of its own, on both stores.

#include "HighscoreServer.h"
#include "ServerHarness.h"
#include "TestDatabase.h"

#include "platform/net/TextEncoding.h"
#include "rules/BoardStream.h"
#include "support/BotReplay.h"
#include "support/TestCertificate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace velmora
{
namespace
{

using test::TestDatabase;

const std::string CREDENTIAL = "test:verified";

// The date in UTC that lies fromToday days from now, with -1 for yesterday. The time is floored to
// whole days before the offset is added, so month and year ends come out right.
std::string Day(int fromToday)
{
    const auto day = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) +
                     std::chrono::days(fromToday);
    const std::chrono::year_month_day date{day};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// population and rank of an answer line "name,population,icon,rank,identifier"
std::pair<std::int64_t, std::int64_t> Standing(const std::string& line)
{
    // Splits at each comma and keeps empty fields. For example "Android,850,5,3,x" gives five
    // fields and the result {850, 3}.
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(line.substr(start, comma - start));
    fields.push_back(line.substr(start));
    EXPECT_EQ(fields.size(), 5u) << line;
    // EXPECT_EQ records the failure but goes on, so this return keeps the indexing below within
    // the vector.
    if (fields.size() != 5)
        return {-1, -1};
    return {std::stoll(fields[1]), std::stoll(fields[3])};
}

// The game's text without its end line.
std::string WithoutEnd(rules::Replay game)
{
    // The game is taken by value, so the caller's replay keeps its end.
    game.end.reset();
    return rules::FormatReplay(game);
}

// Runs a real server on a thread of its own for each test, with a fresh database of the kind given
// by the parameter. Tests talk to it over TLS and read the tables directly.
class VerifiedRankingTest : public testing::TestWithParam<TestDatabase::Kind>
{
protected:
    void SetUp() override
    {
        // The skip returns from SetUp with server still null, which TearDown relies on.
        if (!TestDatabase::Available(GetParam()))
            GTEST_SKIP() << "set VELMORA_TEST_POSTGRESQL to a postgresql:// URI to test this store";
        database = std::make_unique<TestDatabase>(GetParam());
        HighscoreServer::Options options{certificate.CertFile(), certificate.KeyFile(), database->Location(), CREDENTIAL};
        server = std::make_unique<HighscoreServer>(options);
        // Binding happens on the test's thread, before Run, so the port is known before any test
        // sends to it.
        port = server->Bind("127.0.0.1", 0);
        serving = std::thread([this] { server->Run(); });
    }

    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when there is nothing to stop or join.
        if (!server)
            return;
        server->Stop();
        // The thread uses the server through this, so it must have ended before the server is
        // destroyed. A thread still joinable at its destruction would end the program.
        serving.join();
        server.reset();
    }

    // Sends one request on a connection of its own. A connection that ends without an answer
    // yields status 0, which matches no status the tests expect. The checks here are EXPECT
    // because ASSERT needs a function that returns void.
    test::TlsClient::Answer Put(const std::string& path, const std::string& body)
    {
        test::TlsClient client(port, certificate.CertFile());
        const std::string authorization = "Basic " + Base64Encode(CREDENTIAL);
        EXPECT_TRUE(client.Send(test::PutRequestTo(path, body, authorization)));
        return client.Read().value_or(test::TlsClient::Answer{});
    }

    // Asks the database, not the server, so it shows what was really stored.
    std::int64_t Count(const std::string& table) const { return database->Integer("SELECT COUNT(*) FROM " + table); }

    const rules::ReplayRules gameRules = test::AssetRules();
    test::TestCertificate certificate;
    // Declared before server, and so destroyed after it: the schema or folder is still there while
    // the server goes away.
    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<HighscoreServer> server;
    int port = 0;
    std::thread serving;
};

// Puts three played games on the verified route and one on today's, and checks each answer against
// the population of the game and the rank worked out here.
TEST_P(VerifiedRankingTest, AValidReplayIsRankedByTheScoreItsInputsReachInItsOwnRanking)
{
    // A claimed population on the plain route ranks apart: it must not push the verified games down.
    ASSERT_EQ(Put(HighscoreServer::PATH, "Claimed,2000000000,1").status, 200);
    std::vector<rules::Replay> games;
    for (uint64_t seed = 11; seed <= 13; ++seed)
        games.push_back(test::BotReplay(gameRules, seed));
    std::vector<std::int64_t> stored;
    for (const rules::Replay& game : games)
    {
        const test::TlsClient::Answer answer = Put(HighscoreServer::VERIFIED_PATH, rules::FormatReplay(game));
        ASSERT_EQ(answer.status, 200) << answer.body;
        const auto [population, rank] = Standing(answer.body);
        // The bot's own end line is the reference: playing the inputs again on the server must
        // reach the same population.
        EXPECT_EQ(population, game.end->populationScore);
        stored.push_back(population);
        // 1 + the verified games stored before with a higher population.
        std::int64_t higher = 0;
        // The bound leaves out the game just added. With stored populations 500, 700 and 600, the
        // third finds one higher and expects rank 2. The comparison is strict, so an equal
        // population does not push a game down.
        for (size_t i = 0; i + 1 < stored.size(); ++i)
            higher += stored[i] > population;
        EXPECT_EQ(rank, 1 + higher);
    }
    EXPECT_EQ(Count("verified_highscores"), 3);
    // The claimed entry is in the plain table alone, and the three replays added nothing to it.
    EXPECT_EQ(Count("highscores"), 1);

    // The day's city of today ranks in today's ranking alone.
    const std::string today = Day(0);
    // Seed, mode and date must all fit the day: the refusal test below changes them and expects
    // 409.
    const rules::Replay daily = test::BotReplay(gameRules, rules::DailySeed(today), rules::ReplayMode::Daily, today);
    const test::TlsClient::Answer answer =
        Put(std::string(HighscoreServer::DAILY_PATH) + today + "/", rules::FormatReplay(daily));
    ASSERT_EQ(answer.status, 200) << answer.body;
    // Rank 1 although verified games are already stored, so those do not count in the day's
    // ranking.
    EXPECT_EQ(Standing(answer.body), std::make_pair(std::int64_t{daily.end->populationScore}, std::int64_t{1}));
    std::string table = "daily_" + today + "_highscores";
    // The date's hyphens become underscores, giving a table name that needs no quoting in SQL.
    std::replace(table.begin(), table.end(), '-', '_');
    EXPECT_EQ(Count(table), 1);
    EXPECT_EQ(Count("verified_highscores"), 3);
}

// Starts from one valid game and spoils it in a different way for most cases, so that each refusal
// has one cause. The same game must be accepted at the end, which shows that the refusals come
// from the changes.
TEST_P(VerifiedRankingTest, AForgedRuleBreakingOrOtherDaysReplayIsRefusedAndStoresNothing)
{
    const std::string today = Day(0);
    const std::string todayPath = std::string(HighscoreServer::DAILY_PATH) + today + "/";
    const rules::Replay game = test::BotReplay(gameRules, 21);

    rules::Replay forged = game; // a higher population claimed, the file sealed again as a forger would
    // The replay is formatted after this change, so the file itself is well-formed and only
    // playing the inputs again can expose the claim. That is why 422 is expected, not 400.
    forged.end->populationScore += 100000;
    rules::Replay brokenRule = game; // the second placement on the first one's tile
    brokenRule.inputs[1].tile = brokenRule.inputs[0].tile;
    rules::Replay unfinished = game; // sent before its last placement
    unfinished.inputs.pop_back();
    // The end goes too, as the shortened game has not reached one. WithoutEnd instead keeps all
    // placements and drops just the end line, which is expected to give 400.
    unfinished.end.reset();
    rules::Replay otherRules = game;
    // Flipping the lowest bit gives a different value whatever the current one is.
    otherRules.rules ^= 1;
    // Valid in itself, so on today's path just its day is wrong. The two 404 cases reuse it,
    // because there the path decides.
    const rules::Replay yesterday =
        test::BotReplay(gameRules, rules::DailySeed(Day(-1)), rules::ReplayMode::Daily, Day(-1));
    // Mode and date are right here; the seed alone is not the one derived from the date.
    rules::Replay notTheDaysSeed = test::BotReplay(gameRules, 77, rules::ReplayMode::Daily, today);
    std::string damaged = rules::FormatReplay(game);
    // Changes one bit in the finished text, unlike the cases above, which change the game before
    // it is formatted.
    damaged[damaged.size() / 2] ^= 1;

    struct Case
    {
        const char* name;
        std::string path;
        std::string body;
        int status;
        // A fragment the answer's body must contain, so that a refusal for another reason with the
        // same status is noticed where the fragment is specific.
        const char* says;
    };
    // The expected statuses fall into four groups: 400 for a body not accepted as a complete
    // replay, 422 for one that fails when checked against the rules, 409 for a game that is not
    // the city of the path's day, and 404 for a path whose day is not ranked or does not exist.
    const Case cases[] = {
        {"forged population", HighscoreServer::VERIFIED_PATH, rules::FormatReplay(forged), 422, "the inputs reach population"},
        {"tap on a taken tile", HighscoreServer::VERIFIED_PATH, rules::FormatReplay(brokenRule), 422, "line"},
        {"game not over", HighscoreServer::VERIFIED_PATH, rules::FormatReplay(unfinished), 422, "replay refused"},
        {"game over without its end", HighscoreServer::VERIFIED_PATH, WithoutEnd(game), 400, "no end line"},
        {"other rules", HighscoreServer::VERIFIED_PATH, rules::FormatReplay(otherRules), 422, "rules"},
        {"damaged file", HighscoreServer::VERIFIED_PATH, damaged, 400, "replay refused"},
        {"an entry, not a replay", HighscoreServer::VERIFIED_PATH, "Android,850,5", 400, "replay refused"},
        {"yesterday's city for today", todayPath, rules::FormatReplay(yesterday), 409, "replay refused"},
        {"a normal game for today", todayPath, rules::FormatReplay(game), 409, "replay refused"},
        {"today's date, another seed", todayPath, rules::FormatReplay(notTheDaysSeed), 409, "replay refused"},
        {"a day not ranked now", std::string(HighscoreServer::DAILY_PATH) + "2020-01-01/", rules::FormatReplay(yesterday),
         404, "day"},
        {"not a date", std::string(HighscoreServer::DAILY_PATH) + "2026-02-30/", rules::FormatReplay(yesterday), 404,
         "not found"},
    };
    for (const Case& c : cases)
    {
        // Adds the case's name to failure messages. With EXPECT below, one failing case does not
        // hide the rest.
        SCOPED_TRACE(c.name);
        const test::TlsClient::Answer answer = Put(c.path, c.body);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_NE(answer.body.find(c.says), std::string::npos) << answer.body;
    }
    // Counted once after all cases, so a single stored row from any of them on these two tables
    // fails the test.
    EXPECT_EQ(Count("verified_highscores"), 0);
    EXPECT_EQ(Count("highscores"), 0);
    // The untouched game is still taken.
    EXPECT_EQ(Put(HighscoreServer::VERIFIED_PATH, rules::FormatReplay(game)).status, 200);
}

// Each test runs once per store, with the store's name at the end of the test name. Without the
// PostgreSQL variable those runs are reported as skipped, not failed.
INSTANTIATE_TEST_SUITE_P(Stores, VerifiedRankingTest,
                         testing::Values(TestDatabase::Kind::Sqlite, TestDatabase::Kind::Postgres),
                         [](const auto& info) { return std::string(TestDatabase::Name(info.param)); });

} // namespace
} // namespace velmora
