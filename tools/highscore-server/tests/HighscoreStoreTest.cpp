#include "HighscoreStore.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace velmora
{
namespace
{

using test::TestDatabase;

class HighscoreStoreTest : public testing::TestWithParam<TestDatabase::Kind>
{
protected:
    void SetUp() override
    {
        if (!TestDatabase::Available(GetParam()))
            GTEST_SKIP() << "set VELMORA_TEST_POSTGRESQL to a postgresql:// URI to test this store";
        database = std::make_unique<TestDatabase>(GetParam());
        store = HighscoreStore::Open(database->Location());
    }

    // Adds the populations in batches of random sizes and checks every rank against a count of all entries
    // stored before it.
    void AddAndCheck(const std::vector<std::int64_t>& populations, std::mt19937_64& random,
                     HighscoreStore* other = nullptr)
    {
        std::size_t next = 0;
        while (next < populations.size())
        {
            const std::size_t size = std::min<std::size_t>(populations.size() - next, 1 + random() % 40);
            std::vector<HighscoreEntry> batch;
            for (std::size_t i = next; i < next + size; ++i)
                batch.push_back({"City " + std::to_string(i), populations[i], static_cast<std::int64_t>(i % 8)});
            // With two stores on one database, each batch goes to one of them at random.
            HighscoreStore* to = other && random() % 2 ? other : store.get();
            const auto stored = to->AddBatch(batch);
            ASSERT_EQ(stored.size(), size);
            for (std::size_t i = 0; i < size; ++i)
            {
                const std::int64_t population = batch[i].population;
                const auto higher = std::count_if(added.begin(), added.end(), [&](auto p) { return p > population; });
                ASSERT_EQ(stored[i].rank, 1 + higher) << "population " << population << " in a batch of " << size;
                added.push_back(population);
            }
            next += size;
        }
    }

    void ExpectStoredAsAdded() const
    {
        EXPECT_EQ(database->Integer("SELECT COUNT(DISTINCT identifier) FROM highscores"),
                  static_cast<std::int64_t>(added.size()));
        // Level 0 counts every entry once.
        EXPECT_EQ(database->Integer("SELECT COALESCE(SUM(count), 0) FROM rank_counts WHERE key < " +
                                    std::to_string(RankCounts::LEVEL_STRIDE)),
                  static_cast<std::int64_t>(added.size()));
    }

    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<HighscoreStore> store;
    std::vector<std::int64_t> added;
};

TEST_P(HighscoreStoreTest, RanksMatchABruteForceCount)
{
    constexpr std::int64_t LARGEST = 999'999'999'999'999; // 15 digits, the most an upload may carry
    std::vector<std::int64_t> edges{0, 1, LARGEST, LARGEST - 1};
    for (int level = 1; level < RankCounts::LEVELS; ++level)
        for (const std::int64_t offset : {-1, 0, 1})
            edges.push_back(std::min(LARGEST, (std::int64_t{1} << (RankCounts::BITS * level)) + offset));
    struct Shape
    {
        const char* name;
        std::function<std::int64_t(std::mt19937_64&)> population;
    };
    const Shape shapes[] = {
        {"many ties", [](auto& random) { return static_cast<std::int64_t>(random() % 10); }},
        {"game-like scores", [](auto& random) { return static_cast<std::int64_t>(random() % 50'000); }},
        {"whole range", [](auto& random) { return static_cast<std::int64_t>(random() % (LARGEST + 1)); }},
        {"bucket edges", [&](auto& random) { return edges[random() % edges.size()]; }},
    };
    std::mt19937_64 random(11);
    for (const Shape& shape : shapes)
    {
        SCOPED_TRACE(shape.name);
        std::vector<std::int64_t> populations(250);
        for (auto& population : populations)
            population = shape.population(random);
        AddAndCheck(populations, random);
        if (HasFatalFailure())
            return;
    }
    ExpectStoredAsAdded();
}

TEST_P(HighscoreStoreTest, CountsSurviveReopeningAndEntriesWithoutCountsAreCounted)
{
    std::mt19937_64 random(5);
    std::vector<std::int64_t> populations(60);
    for (auto& population : populations)
        population = static_cast<std::int64_t>(random() % 1000);
    AddAndCheck(populations, random);

    store.reset();
    store = HighscoreStore::Open(database->Location());
    AddAndCheck(populations, random);

    // A database from before the counts: entries only.
    store.reset();
    database->Execute("DELETE FROM rank_counts");
    store = HighscoreStore::Open(database->Location());
    AddAndCheck(populations, random);
    ExpectStoredAsAdded();
}

TEST_P(HighscoreStoreTest, TwoStoresOnOneDatabaseRankAsOne)
{
    const auto other = HighscoreStore::Open(database->Location());
    std::mt19937_64 random(9);
    std::vector<std::int64_t> populations(200);
    for (auto& population : populations)
        population = static_cast<std::int64_t>(random() % 100);
    AddAndCheck(populations, random, other.get());
    ExpectStoredAsAdded();
}

INSTANTIATE_TEST_SUITE_P(Stores, HighscoreStoreTest,
                         testing::Values(TestDatabase::Kind::Sqlite, TestDatabase::Kind::Postgres),
                         [](const auto& info) { return std::string(TestDatabase::Name(info.param)); });

} // namespace
} // namespace velmora
