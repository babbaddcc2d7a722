#include "HighscoreStore.h"
#include "RankTree.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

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

    // A request key of its own for every upload.
    static HighscoreStore::Upload NewUpload(HighscoreEntry entry)
    {
        static std::mt19937_64 keys(std::random_device{}());
        HighscoreStore::Upload upload{std::move(entry), {}};
        for (unsigned char& byte : upload.key)
            byte = static_cast<unsigned char>(keys());
        return upload;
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
            std::vector<HighscoreStore::Upload> batch;
            for (std::size_t i = next; i < next + size; ++i)
                batch.push_back(NewUpload({"City " + std::to_string(i), populations[i], static_cast<std::int64_t>(i % 8)}));
            // With two stores on one database, each batch goes to one of them at random.
            HighscoreStore* to = other && random() % 2 ? other : store.get();
            const auto stored = to->AddBatch(batch);
            ASSERT_EQ(stored.size(), size);
            for (std::size_t i = 0; i < size; ++i)
            {
                const std::int64_t population = batch[i].entry.population;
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
        EXPECT_EQ(database->Integer("SELECT COUNT(*) FROM highscores"), static_cast<std::int64_t>(added.size()));
    }

    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<HighscoreStore> store;
    std::vector<std::int64_t> added;
};

TEST_P(HighscoreStoreTest, RanksMatchABruteForceCount)
{
    constexpr std::int64_t LARGEST = HighscoreEntry::MAX_POPULATION;
    std::vector<std::int64_t> edges{0, 1, LARGEST, LARGEST - 1};
    for (int bits = 1; bits < 31; ++bits)
        for (const std::int64_t offset : {-1, 0, 1})
            edges.push_back(std::min(LARGEST, (std::int64_t{1} << bits) + offset));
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

TEST_P(HighscoreStoreTest, RanksSurviveReopeningAndCountEntriesAddedBehindTheStoresBack)
{
    std::mt19937_64 random(5);
    std::vector<std::int64_t> populations(60);
    for (auto& population : populations)
        population = static_cast<std::int64_t>(random() % 1000);
    AddAndCheck(populations, random);

    store.reset();
    store = HighscoreStore::Open(database->Location());
    AddAndCheck(populations, random);

    // Another program adds entries (older files have populations past the cap, and no request key).
    const std::string batch = GetParam() == TestDatabase::Kind::Postgres ? ", batch" : "";
    const std::string version = GetParam() == TestDatabase::Kind::Postgres
                                    ? ", (SELECT version FROM highscore_version) + 1); UPDATE highscore_version SET "
                                      "version = version + 1"
                                    : ")";
    database->Execute("INSERT INTO highscores (identifier, city_name, population, city_icon" + batch +
                      ") VALUES ('x', 'Old', 999999999999999, 1" + version);
    added.push_back(999'999'999'999'999);
    AddAndCheck(populations, random);
    ExpectStoredAsAdded();

    store.reset();
    store = HighscoreStore::Open(database->Location());
    AddAndCheck(populations, random);
}

TEST_P(HighscoreStoreTest, AResentUploadFindsItsEntryInsteadOfMakingASecond)
{
    const HighscoreStore::Upload first = NewUpload({"Android", 850, 5});
    const HighscoreStore::Upload other = NewUpload({"Android", 900, 5});
    const auto answered = store->AddBatch(std::vector{first});
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_FALSE(answered[0].repeated);
    // Resent alone, twice within one batch, and beside a new upload that ranks above it.
    const auto again = store->AddBatch(std::vector{first, other, first});
    ASSERT_EQ(again.size(), 3u);
    EXPECT_TRUE(again[0].repeated);
    EXPECT_EQ(again[0].identifier, answered[0].identifier);
    EXPECT_EQ(again[0].rank, 1);
    EXPECT_FALSE(again[1].repeated);
    EXPECT_EQ(again[1].rank, 1);
    EXPECT_EQ(again[2].identifier, answered[0].identifier);
    EXPECT_EQ(again[2].rank, 2) << "the resent entry ranks as it stands now";
    EXPECT_EQ(database->Integer("SELECT COUNT(*) FROM highscores"), 2);

    // Another store on the file (a restart, or another instance) knows the key too.
    const auto reopened = HighscoreStore::Open(database->Location());
    const auto afterRestart = reopened->AddBatch(std::vector{first});
    EXPECT_EQ(afterRestart.at(0).identifier, answered[0].identifier);
    EXPECT_EQ(database->Integer("SELECT COUNT(*) FROM highscores"), 2);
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

TEST_P(HighscoreStoreTest, AfterTheSyncTheBatchIsOnTheDatabasesDisk)
{
    if (GetParam() != TestDatabase::Kind::Postgres)
        GTEST_SKIP() << "SQLite's syncs are checked by the power-cut test";
    // A batch commits without waiting for the disk; the sync must wait for the database's log to be flushed
    // past that commit (the log position read after the commit, from another connection).
    for (int round = 0; round < 5; ++round)
    {
        const std::vector<HighscoreStore::Upload> batch{NewUpload({"Flushed", 10 + round, 1}), NewUpload({"Flushed", 7, 1})};
        store->Write(batch);
        const std::string written = database->Text("SELECT pg_current_wal_insert_lsn()");
        store->Sync();
        EXPECT_EQ(database->Text("SELECT pg_current_wal_flush_lsn() >= '" + written + "'::pg_lsn"), "t")
            << "round " << round;
    }
}

TEST(RankTreeTest, CountsExactlyWhateverTheSpreadAndAfterRemovals)
{
    // Few distinct populations per bucket (the short list) and many (the dense tree), the bucket edges, and
    // populations past the cap as old files hold them.
    std::mt19937_64 random(21);
    RankTree tree;
    std::multiset<std::int64_t> all;
    const auto check = [&](std::int64_t population) {
        const auto above = static_cast<std::int64_t>(std::distance(all.upper_bound(population), all.end()));
        ASSERT_EQ(tree.Above(population), above) << population;
    };
    const std::int64_t bucket = std::int64_t{1} << RankTree::LOW_BITS;
    for (int i = 0; i < 20000; ++i)
    {
        std::int64_t population;
        switch (i % 4)
        {
        case 0: population = static_cast<std::int64_t>(random() % 5000); break; // dense buckets
        case 1: population = static_cast<std::int64_t>(random() % RankTree::LIMIT); break; // sparse ones
        case 2: population = (static_cast<std::int64_t>(random() % 8) * bucket) + static_cast<std::int64_t>(random() % 3) - 1; break;
        default: population = i % 400 == 3 ? RankTree::LIMIT + static_cast<std::int64_t>(random() % 100) : 7; break;
        }
        population = std::max<std::int64_t>(0, population);
        tree.Add(population, 1);
        all.insert(population);
        if (i % 97 == 0)
        {
            // Take one out again, as a failed batch does.
            const auto victim = std::next(all.begin(), static_cast<long>(random() % all.size()));
            tree.Add(*victim, -1);
            all.erase(victim);
        }
        if (i % 13 == 0)
        {
            check(population);
            check(static_cast<std::int64_t>(random() % RankTree::LIMIT));
            check(population - 1);
            if (HasFatalFailure())
                return;
        }
    }
    EXPECT_EQ(tree.Total(), static_cast<std::int64_t>(all.size()));
    check(0);
    check(RankTree::LIMIT - 1);
    check(RankTree::LIMIT + 50);
}

TEST(RankTreeTest, MemoryGrowsWithDistinctPopulationsNotWithTheirSize)
{
    // The fault: random 15-digit populations cost about 1.5 KB each. Now every population is below 2^31,
    // and the worst spread (every one in a bucket of its own) costs a few dozen bytes each beside the fixed
    // part; the realistic one (most below 5 000) costs next to nothing.
    std::mt19937_64 random(4);
    RankTree spread;
    RankTree realistic;
    constexpr int ENTRIES = 100'000;
    for (int i = 0; i < ENTRIES; ++i)
    {
        spread.Add(static_cast<std::int64_t>(random() % RankTree::LIMIT), 1);
        realistic.Add(static_cast<std::int64_t>(random() % 5000), 1);
    }
    const std::size_t fixed = realistic.MemoryBytes();
    EXPECT_LT(fixed, std::size_t{8} << 20);
    EXPECT_LT(spread.MemoryBytes(), fixed + std::size_t{128} * ENTRIES);
}

INSTANTIATE_TEST_SUITE_P(Stores, HighscoreStoreTest,
                         testing::Values(TestDatabase::Kind::Sqlite, TestDatabase::Kind::Postgres),
                         [](const auto& info) { return std::string(TestDatabase::Name(info.param)); });

} // namespace
} // namespace velmora
