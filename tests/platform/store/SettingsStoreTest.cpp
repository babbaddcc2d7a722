/*
 * Checks a persistent key-value settings store from the outside: what a reopened store returns,
 * what plain SQLite sees in its file, which files lie next to it and what was logged. The fixture
 * provides a temporary folder and swaps the log sink for one that records entries, so a test can
 * demand silence or an exact number of messages. Durability is tested by forking a child that
 * writes, killing it with SIGKILL and reopening its file in the parent. Damage is tested by
 * planting raw bytes or databases made by hand, opening the store over them and comparing what was
 * moved aside with a snapshot taken before.
 */
#include "platform/store/SettingsStore.h"

#include "platform/log/Log.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velmora
{
namespace
{

namespace fs = std::filesystem;

struct LogEntry
{
    log::Severity severity;
    std::string message;
};

// Binary mode keeps the bytes exactly as they are on disk. A file that cannot be opened reads as
// an empty string, so a caller that needs the file to exist has to check for that.
std::string ReadFile(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Appends to the file name without a separator, unlike operator/: "settings.db" with "-wal" gives
// "settings.db-wal", and an empty suffix gives the path itself. The path is taken by value, so the
// caller's stays unchanged.
fs::path WithSuffix(fs::path path, std::string_view suffix)
{
    path += suffix;
    return path;
}

// Runs SQL on a database file with plain SQLite, the way another program would.
void RawExecute(const fs::path& path, const std::string& sql)
{
    sqlite3* database = nullptr;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // On success error is still null, which sqlite3_free accepts.
    sqlite3_free(error);
    sqlite3_close(database);
}

// Returns the first column of the first row as text; SQLite converts a stored integer, so 7 comes
// back as "7". A failed open, a failed prepare and an empty result all give "(no row)", which then
// fails the caller's comparison.
std::string RawQuery(const fs::path& path, const char* sql)
{
    sqlite3* database = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::string result = "(no row)";
    // Read-write: a hot journal can only be rolled back by a connection that may write.
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    // The text was copied into result first, because finalizing frees the buffer it came from. The
    // statement goes before the connection, since sqlite3_close refuses to close while a statement
    // is open. Both calls accept null, so they also serve when an earlier step failed.
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return result;
}

// Files next to the store that a damaged open put aside (SQLite's companion files left out).
std::set<fs::path> AsideFiles(const fs::path& store)
{
    std::set<fs::path> result;
    // The trailing dot keeps the store itself and its own "settings.db-wal" from matching, while
    // "settings.db.damaged-1" does match.
    const std::string prefix = store.filename().string() + ".";
    for (const auto& entry : fs::directory_iterator(store.parent_path()))
    {
        const std::string name = entry.path().filename().string();
        // A moved database may have brought its journal along, as in "settings.db.damaged-1-wal".
        // Skipping those makes one moved store count as one file.
        const bool companion = name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal");
        if (name.starts_with(prefix) && !companion)
            result.insert(entry.path());
    }
    return result;
}

// Records everything logged during a test. The sink holds a pointer to the fixture, so TearDown
// has to put the previous sink back before the fixture is destroyed.
class SettingsStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousSink = log::SetSink([this](log::Severity severity, std::string_view message) {
            // The message arrives as a view, so the entry stores its own copy.
            entries.push_back({severity, std::string(message)});
        });
    }

    void TearDown() override { log::SetSink(std::move(previousSink)); }

    // Severity must match exactly and the text may occur anywhere in the message. The condition
    // adds 1 for a match and 0 otherwise.
    int CountEntries(log::Severity severity, std::string_view containing) const
    {
        int count = 0;
        for (const auto& entry : entries)
            count += entry.severity == severity && entry.message.find(containing) != std::string::npos;
        return count;
    }

    // Looks for both paths within one message; two messages naming one path each do not count, nor
    // does an informational one.
    bool LogNamesBoth(const fs::path& first, const fs::path& second) const
    {
        for (const auto& entry : entries)
            if (entry.severity != log::Severity::Information &&
                entry.message.find(first.string()) != std::string::npos &&
                entry.message.find(second.string()) != std::string::npos)
                return true;
        return false;
    }

    test::TempFolder folder;
    // Initialized from folder, so it has to stay declared after it.
    const fs::path directory = folder.Path();
    std::vector<LogEntry> entries;
    log::Sink previousSink;
};

// Runs steps on the store at path in a child process, then kills the child with SIGKILL, so that
// nothing the steps left unflushed gets a chance to be written.
void RunThenKill(const fs::path& path, const std::function<void(std::unique_ptr<SettingsStore>&)>& steps)
{
    int ready[2];
    // Created before the fork so that both processes share it; the child uses it to report that
    // its steps are done.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The child only writes, the parent only reads.
        close(ready[0]);
        try
        {
            // Still open when the kill comes: its destructor would flush.
            auto store = SettingsStore::Open(path);
            // Passed as a reference to the owning pointer, so that a step can also close the store
            // with reset().
            steps(store);
            // One byte tells the parent that the steps returned. After that the child just waits,
            // so the kill always finds it in the state the steps left.
            if (write(ready[1], "x", 1) != 1)
                _exit(3);
            for (;;)
                pause();
        }
        catch (...)
        {
            // _exit skips exit handlers and the flushing of stdio buffers inherited from the
            // parent, which would otherwise run a second time in the child.
            _exit(2);
        }
    }
    // Must come before the read. While the parent held a write end itself, a child that died early
    // would never cause an end of file and the read would block forever.
    close(ready[1]);
    char signal = 0;
    // Blocks until the byte arrives, or gives 0 at end of file if the child exited before
    // reporting.
    const bool stepsDone = read(ready[0], &signal, 1) == 1;
    // Also correct for a child that has already exited: until waitpid collects it, its process id
    // cannot be reused.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    // Checked last, so that the child is collected and the pipe closed even when the steps failed.
    // The number is the raw wait status, so on Linux an _exit(2) shows as 512.
    ASSERT_TRUE(stepsDone) << "the child failed with status " << status;
}

TEST_F(SettingsStoreTest, ValuesRoundTripInMemoryAndThroughReopen)
{
    // Covers both ends of the int32_t range, a key that would end the statement if it were pasted
    // into SQL, and the empty key.
    const std::pair<std::string, int32_t> ints[] = {
        {"zero", 0},
        {"minus one", -1},
        {"lowest", INT32_MIN},
        {"highest", INT32_MAX},
        {"HIGHEST", 7}, // keys differ by case
        {"it's'); DROP TABLE settings; --", 42},
        {"", 5},
    };
    // Strings with an inner nul are built with an explicit length, since a plain literal would
    // stop at the nul: "key", the nul and "with nul" make 12 characters. The text "42" must come
    // back as text and not turn into an integer.
    const std::pair<std::string, std::string> texts[] = {
        {"empty", ""},
        {"plain", "hello"},
        {"utf-8", "Grüße, 街"},
        {"inner nul", std::string("a\0b", 3)},
        {"looks like a number", "42"},
        {"long", std::string(100000, 'x')},
        {std::string("key\0with nul", 12), "z"},
    };
    const auto write = [&](SettingsStore& store) {
        for (const auto& [key, value] : ints)
            store.SetInt(key, value);
        for (const auto& [key, value] : texts)
            store.SetString(key, value);
    };
    // The fallbacks 99 and "fallback" are not among the stored values, so a read that silently
    // fell back would show up as a mismatch.
    const auto check = [&](const SettingsStore& store, const char* when) {
        SCOPED_TRACE(when);
        for (const auto& [key, value] : ints)
        {
            EXPECT_TRUE(store.HasKey(key)) << key;
            EXPECT_EQ(store.GetInt(key, 99), value) << key;
        }
        for (const auto& [key, value] : texts)
        {
            EXPECT_TRUE(store.HasKey(key)) << key;
            EXPECT_EQ(store.GetString(key, "fallback"), value) << key;
        }
        EXPECT_FALSE(store.HasKey("key")); // the key with an inner nul is not its prefix
    };

    const auto memory = SettingsStore::OpenInMemory();
    write(*memory);
    // Run before any flush, so reads have to see writes that are still pending.
    check(*memory, "in memory");

    const auto path = directory / "settings.db";
    {
        const auto store = SettingsStore::Open(path);
        write(*store);
        check(*store, "before reopening");
        store->Flush();
    }
    // The block above has closed the first store by now, so these values come from the file.
    check(*SettingsStore::Open(path), "after reopening");
    // WAL mode is recorded in the database file, so a separate plain connection reports it too.
    EXPECT_EQ(RawQuery(path, "PRAGMA journal_mode"), "wal");
    // The streamed message is evaluated only when the check fails, and then entries has a front
    // element.
    EXPECT_TRUE(entries.empty()) << entries.front().message;
}

TEST_F(SettingsStoreTest, AbsentKeysGiveTheFallbackAndAWrittenKeyIsPresent)
{
    const auto store = SettingsStore::OpenInMemory();
    EXPECT_FALSE(store->HasKey("missing"));
    EXPECT_EQ(store->GetInt("missing"), 0);
    EXPECT_EQ(store->GetInt("missing", -7), -7);
    EXPECT_EQ(store->GetString("missing"), "");
    EXPECT_EQ(store->GetString("missing", "default"), "default");

    // Default-constructed views carry no data pointer at all.
    store->SetString("empty", std::string_view{});
    store->SetInt(std::string_view{}, 3);
    EXPECT_TRUE(store->HasKey("empty"));
    EXPECT_EQ(store->GetString("empty", "default"), "");
    // The null view used as a key and the literal "" have to name the same entry.
    EXPECT_EQ(store->GetInt(""), 3);
    store->SetInt("number", 1);
    // Writing a key again replaces its value.
    store->SetInt("number", 2);
    EXPECT_EQ(store->GetInt("number"), 2);
    EXPECT_TRUE(entries.empty()) << "absence is not worth a warning";
}

TEST_F(SettingsStoreTest, ReadingTheOtherKindGivesTheFallbackWithOneWarningPerCall)
{
    // Each case writes one key, then reads it both as integer and as text; exactly one of the two
    // reads matches the stored kind.
    struct Case
    {
        const char* name;
        std::function<void(SettingsStore&)> write;
        int32_t expectedInt; // -1: the fallback
        std::string expectedText; // "fallback": the fallback
    };
    const Case cases[] = {
        {"an integer read as text", [](SettingsStore& s) { s.SetInt("key", 42); }, 42, "fallback"},
        {"a numeric text read as integer", [](SettingsStore& s) { s.SetString("key", "42"); }, -1, "42"},
        {"an integer replaced by a text",
         [](SettingsStore& s) {
             s.SetInt("key", 5);
             s.SetString("key", "five");
         },
         -1, "five"},
        {"a text replaced by an integer",
         [](SettingsStore& s) {
             s.SetString("key", "five");
             s.SetInt("key", 5);
         },
         5, "fallback"},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // The captured log spans the whole test, so each case starts it afresh.
        entries.clear();
        const auto store = SettingsStore::OpenInMemory();
        testCase.write(*store);
        for (int call = 0; call < 2; ++call)
        {
            EXPECT_EQ(store->GetInt("key", -1), testCase.expectedInt);
            EXPECT_EQ(store->GetString("key", "fallback"), testCase.expectedText);
        }
        // Each pass makes one mismatched read, so two passes give two warnings; a warning issued
        // only once per key would leave one.
        EXPECT_EQ(CountEntries(log::Severity::Warning, "\"key\""), 2);
        // Together with the count above, this shows that the reads of the matching kind logged
        // nothing.
        EXPECT_EQ(entries.size(), 2u);
    }
}

TEST_F(SettingsStoreTest, OnlyFlushedWritesSurviveAKill)
{
    using Steps = std::function<void(std::unique_ptr<SettingsStore>&)>;
    // An empty optional means that the key must be absent after the kill, not merely hold some
    // other value.
    struct Case
    {
        const char* name;
        Steps steps;
        std::optional<int32_t> a;
        std::optional<int32_t> b;
    };
    const Case cases[] = {
        {"a flushed write survives",
         [](auto& s) {
             s->SetInt("a", 1);
             s->Flush();
         },
         1, {}},
        {"an unflushed write is lost", [](auto& s) { s->SetInt("a", 1); }, {}, {}},
        {"a flush makes the earlier writes durable",
         [](auto& s) {
             s->SetInt("a", 1);
             s->SetInt("b", 2);
             s->Flush();
         },
         1, 2},
        {"writes after the flush are lost",
         [](auto& s) {
             s->SetInt("a", 1);
             s->Flush();
             // These two are still pending when the kill comes, so a goes back to the flushed 1
             // and b never existed.
             s->SetInt("a", 2);
             s->SetInt("b", 3);
         },
         1, {}},
        {"closing flushes",
         [](auto& s) {
             s->SetInt("a", 1);
             // The destructor runs inside the child before it reports, so the kill comes after the
             // closing flush.
             s.reset();
         },
         1, {}},
        {"a flush inside a batch waits for its end",
         [](auto& s) {
             s->BeginBatch();
             s->SetInt("a", 1);
             // Only asks for a commit: the batch is open and the kill comes before any EndBatch.
             s->Flush();
         },
         {}, {}},
        {"an inner EndBatch does not commit",
         [](auto& s) {
             s->BeginBatch();
             s->BeginBatch();
             s->SetInt("a", 1);
             s->Flush();
             // Nesting goes 1, 2 and back to 1, so the batch is still open and the requested flush
             // still waits.
             s->EndBatch();
         },
         {}, {}},
        {"the outermost EndBatch commits a deferred flush",
         [](auto& s) {
             s->BeginBatch();
             s->BeginBatch();
             s->SetInt("a", 1);
             s->Flush();
             s->EndBatch();
             // Nesting goes 1, 2, 1, 0, and reaching 0 carries out the flush requested inside.
             s->EndBatch();
         },
         1, {}},
        {"a batch without a flush stays pending",
         [](auto& s) {
             s->BeginBatch();
             s->SetInt("a", 1);
             // No flush was requested, so ending the batch leaves the write pending like any
             // other.
             s->EndBatch();
         },
         {}, {}},
        {"an unmatched EndBatch does not unbalance the next batch",
         [](auto& s) {
             // If this took the nesting to -1, the BeginBatch below would bring it to 0 and the
             // flush would commit a at once. Its absence after the kill shows that the surplus
             // call has no effect.
             s->EndBatch();
             s->BeginBatch();
             s->SetInt("a", 1);
             s->Flush();
         },
         {}, {}},
        {"closing inside a batch discards it",
         [](auto& s) {
             s->SetInt("b", 2);
             // Commits b outside the batch, so it has to survive while the unfinished batch is
             // dropped.
             s->Flush();
             s->BeginBatch();
             s->SetInt("a", 1);
             s->Flush();
             // Closing normally flushes, but here the batch never ended, so a is discarded
             // although a flush was requested for it.
             s.reset();
         },
         {}, 2},
    };
    int index = 0;
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // A file of its own for each case, so nothing survives from the case before.
        const auto path = directory / ("case-" + std::to_string(index++) + ".db");
        RunThenKill(path, testCase.steps);
        const auto store = SettingsStore::Open(path);
        for (const auto& [key, expected] : {std::pair{"a", testCase.a}, std::pair{"b", testCase.b}})
        {
            EXPECT_EQ(store->HasKey(key), expected.has_value()) << key;
            if (expected)
            {
                EXPECT_EQ(store->GetInt(key), *expected) << key;
            }
        }
    }
    // Reopening after a kill is ordinary recovery and must not be logged.
    EXPECT_TRUE(entries.empty()) << entries.front().message;
}

// Every key of a batch gets the same counter, so a batch that was committed in part shows as keys
// that disagree.
constexpr int BATCH_KEYS = 35;

std::string BatchKey(int index)
{
    return "batch." + std::to_string(index);
}

// Writes batches until killed, each holding one counter in every key, reporting through progress every
// key written ('k') and every batch committed ('c'). Half-way it flushes and opens an inner batch, neither
// of which may commit anything.
[[noreturn]] void WriteBatchesUntilKilled(const fs::path& path, int progress)
{
    // Reports go through a pipe that outlives the writer, so bytes sent before the kill can still
    // be read.
    const auto report = [progress](char what) {
        if (write(progress, &what, 1) != 1)
            _exit(3);
    };
    try
    {
        const auto store = SettingsStore::Open(path);
        // Starts at 1, so that a 0 read back later can only mean that no batch was committed.
        for (int32_t counter = 1;; ++counter)
        {
            store->BeginBatch();
            for (int key = 0; key < BATCH_KEYS; ++key)
            {
                // 35 / 2 is 17: keys 0 to 16 are written in the outer batch alone, keys 17 to 34
                // inside the inner one.
                if (key == BATCH_KEYS / 2)
                {
                    store->Flush();
                    store->BeginBatch();
                }
                store->SetInt(BatchKey(key), counter);
                report('k');
            }
            // The first call ends the inner batch; the second ends the outer one and commits,
            // since a flush was requested half-way.
            store->EndBatch();
            store->EndBatch();
            // Sent after the commit, so the parent never counts a batch that was not yet
            // committed.
            report('c');
        }
    }
    catch (...)
    {
        _exit(2);
    }
}

TEST_F(SettingsStoreTest, ABatchIsAllOrNothingWhenTheWriterIsKilledAtRandom)
{
    constexpr int ROUNDS = 50;
    const unsigned seed = std::random_device{}();
    // Shown with any failure, so the same sequence of kill points can be used again.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Counted in reported writes, so a kill lands anywhere in a batch, its commit or a checkpoint.
    std::uniform_int_distribution<int> killAfter(0, (BATCH_KEYS + 1) * 8);
    int roundsWithCommits = 0;
    for (int round = 0; round < ROUNDS; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto path = directory / ("round-" + std::to_string(round) + ".db");
        int progress[2];
        ASSERT_EQ(pipe(progress), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(progress[0]);
            // Does not return, so the child never reaches the parent's code below.
            WriteBatchesUntilKilled(path, progress[1]);
        }
        // Lets the loop below see an end of file, instead of blocking, if the writer dies by
        // itself.
        close(progress[1]);
        int committed = 0;
        for (int seen = 0, limit = killAfter(random); seen < limit; ++seen)
        {
            char what = 0;
            if (read(progress[0], &what, 1) != 1)
                break;
            committed += what == 'c';
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Closed only after the writer is gone. Earlier, its next report could raise SIGPIPE, and
        // the check below would find the wrong signal.
        close(progress[0]);
        // A writer that gave up with _exit(2) or _exit(3) was not ended by a signal and fails
        // here, instead of passing for a kill.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer failed: " << status;

        const auto store = SettingsStore::Open(path);
        // Key 0 sets the standard for the rest: either every key is absent and reads as 0, or
        // every key holds the same counter.
        const bool present = store->HasKey(BatchKey(0));
        const int32_t counter = store->GetInt(BatchKey(0), 0);
        for (int key = 1; key < BATCH_KEYS; ++key)
        {
            ASSERT_EQ(store->HasKey(BatchKey(key)), present) << BatchKey(key);
            ASSERT_EQ(store->GetInt(BatchKey(key), 0), counter) << BatchKey(key);
        }
        // Not an equality, because the writer runs ahead of the reports read so far. Two commits
        // seen mean that batch 2 is durable, so the counter must be at least 2.
        EXPECT_GE(counter, committed) << "a batch reported committed was lost";
        roundsWithCommits += committed > 0;
        ASSERT_TRUE(entries.empty()) << "recovering after a kill is not damage: " << entries.front().message;
    }
    // Without one such round, the check for lost batches would have compared against 0 every time.
    EXPECT_GT(roundsWithCommits, 0) << "no kill came after a committed batch";
}

// Copies a database and its journal right after a connection to it ran sql, the way a program killed at
// that moment leaves it: with data only in its -wal, or with a hot -journal that SQLite would roll back
// into the file on its first read.
void CopyWhileOpen(const fs::path& live, const std::string& sql, const fs::path& copy)
{
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(live.c_str(), &database), SQLITE_OK);
    // Turning off automatic checkpoints keeps committed pages in the -wal instead of letting them
    // move into the main file.
    EXPECT_EQ(sqlite3_exec(database, ("PRAGMA wal_autocheckpoint = 0;" + sql).c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Has to happen before the close below, which would checkpoint and remove the WAL or roll back
    // an open transaction. The -shm is left out because SQLite rebuilds it from the WAL. copy_file
    // refuses to overwrite, so the target names must be free.
    for (const char* suffix : {"", "-wal", "-journal"})
        if (fs::exists(WithSuffix(live, suffix)))
            fs::copy_file(WithSuffix(live, suffix), WithSuffix(copy, suffix));
    sqlite3_close(database);
}

TEST_F(SettingsStoreTest, AnUnusableFileIsMovedAsideIntactAndAFreshStoreWorks)
{
    const auto store = directory / "settings.db";
    const auto live = directory / "live.db";
    // Writes 200 values of 200 characters, 40,000 bytes in all, so the file spans many pages.
    // Closing the store flushes them.
    const auto makeStore = [](const fs::path& path) {
        const auto made = SettingsStore::Open(path);
        for (int i = 0; i < 200; ++i)
            made->SetString("key" + std::to_string(i), std::string(200, 'v'));
    };
    // Has a table of the store's name but was not made by the store; the row x = 7 is what the
    // cases look for in the moved file.
    const std::string foreignTable = "CREATE TABLE settings (key TEXT PRIMARY KEY, value);"
                                     "INSERT INTO settings VALUES ('x', 7);";
    struct Case
    {
        const char* name;
        std::function<void()> make;
        const char* companion; // a journal the case leaves next to the file, or ""
        bool asideHoldsX; // the moved files still read as a database holding x = 7
        // In the cases below, unreadable or damaged content is an error, while an intact database
        // that the store cannot use is a warning.
        log::Severity severity;
    };
    const Case cases[] = {
        {"garbage longer than a database header",
         [&] {
             // Repeatable bytes between 0 and 250, beginning 0, 138, 25.
             std::string bytes;
             for (int i = 0; i < 5000; ++i)
                 bytes += static_cast<char>(i * 7919 % 251);
             folder.Write("settings.db", bytes);
         },
         "", false, log::Severity::Error},
        {"garbage shorter than a database header", [&] { folder.Write("settings.db", "hello"); }, "", false,
         log::Severity::Error},
        {"another program's database with the same table", [&] { RawExecute(store, foreignTable); }, "", true,
         log::Severity::Warning},
        {"another program's database with its WAL not yet checkpointed",
         [&] { CopyWhileOpen(live, "PRAGMA journal_mode = WAL;" + foreignTable, store); }, "-wal", true,
         log::Severity::Warning},
        {"another program's database with an interrupted transaction",
         [&] {
             // A cache of two pages makes SQLite write uncommitted pages into the file early,
             // which leaves the -journal hot. The 500 rows of 300 bytes are never committed,
             // whereas x = 7 was committed before BEGIN and has to survive the rollback.
             CopyWhileOpen(live,
                           "PRAGMA cache_size = 2;" + foreignTable +
                               "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)"
                               " INSERT INTO settings SELECT 'row' || i, randomblob(300) FROM n;",
                           store);
         },
         "-journal", true, log::Severity::Warning},
        {"a store of a newer schema version with its WAL not yet checkpointed",
         [&] {
             // A store's file is already in WAL mode, so the changed version and the new row below
             // end up in the -wal only.
             makeStore(live);
             CopyWhileOpen(live, "PRAGMA user_version = 99; INSERT INTO settings VALUES ('x', 7);", store);
         },
         "-wal", true, log::Severity::Warning},
        {"a store with a damaged last page",
         [&] {
             makeStore(store);
             // Closing the last connection checkpoints the WAL, so the main file is complete
             // before its end is overwritten.
             RawExecute(store, "INSERT INTO settings VALUES ('x', 7);");
             // The last page, which nothing reads on open but an integrity check.
             const auto size = static_cast<std::streamoff>(fs::file_size(store));
             // Opening for both reading and writing keeps the content; writing alone would
             // truncate the file.
             std::fstream file(store, std::ios::binary | std::ios::in | std::ios::out);
             // Pages are 4096 bytes, so this replaces exactly the last one and leaves the file
             // size as it was.
             file.seekp(size - 4096);
             const std::string garbage(4096, '\xab');
             file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
         },
         "", false, log::Severity::Error},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // Collected first and removed afterwards, because deleting entries during the iteration
        // may upset the iterator.
        std::vector<fs::path> leftovers;
        for (const auto& entry : fs::directory_iterator(directory))
            leftovers.push_back(entry.path());
        for (const auto& path : leftovers)
            fs::remove(path);
        testCase.make();
        // Taken before the store touches the file, as the reference for the comparison after the
        // move.
        const std::string original = ReadFile(store);
        const bool hasCompanion = *testCase.companion != '\0';
        const std::string companion = hasCompanion ? ReadFile(WithSuffix(store, testCase.companion)) : "";
        // Makes sure that the case really produced the journal it is about. A missing file reads
        // as empty, so this catches it as well.
        ASSERT_EQ(companion.empty(), !hasCompanion) << "the case left no " << testCase.companion;
        // Building the case may itself have opened a store, whose messages do not count here.
        entries.clear();

        {
            // The scope closes the replacement store, which flushes the fresh key for the
            // reopening below.
            const auto opened = SettingsStore::Open(store);
            EXPECT_FALSE(opened->HasKey("x"));
            opened->SetInt("fresh", 1);
        }

        const auto aside = AsideFiles(store);
        ASSERT_EQ(aside.size(), 1u);
        const auto& moved = *aside.begin();
        // Compared inside EXPECT_TRUE, so a mismatch does not print the binary contents.
        EXPECT_TRUE(ReadFile(moved) == original) << "the moved file differs from the original";
        if (hasCompanion)
        {
            EXPECT_TRUE(ReadFile(WithSuffix(moved, testCase.companion)) == companion)
                << "the moved " << testCase.companion << " differs from the original";
        }
        EXPECT_EQ(CountEntries(testCase.severity, store.string()), 1);
        EXPECT_TRUE(LogNamesBoth(store, moved));
        if (testCase.asideHoldsX)
        {
            // Has to follow the byte comparisons: this connection may write, so it can checkpoint
            // the WAL or roll back the journal and thereby change the moved files.
            EXPECT_EQ(RawQuery(moved, "SELECT value FROM settings WHERE key = 'x'"), "7");
        }

        entries.clear();
        // A second open must find the replacement usable, with no further move and no message.
        EXPECT_EQ(SettingsStore::Open(store)->GetInt("fresh"), 1);
        EXPECT_EQ(AsideFiles(store).size(), 1u) << "a healthy store was moved aside";
        EXPECT_TRUE(entries.empty()) << entries.front().message;
    }
}

TEST_F(SettingsStoreTest, EachDamagedOpenMovesToAnUnusedName)
{
    const auto store = directory / "settings.db";
    // Occupies a name that a moved file could be given, so an overwrite would lose this text.
    folder.Write("settings.db.damaged-1", "already there");
    for (const char* garbage : {"first garbage", "second garbage"})
    {
        folder.Write("settings.db", garbage);
        // The temporary store closes at once, and the next round plants new garbage under the same
        // name.
        SettingsStore::Open(store);
    }
    // Compares contents rather than names, so the test does not depend on how free names are
    // chosen. All three texts must still be there, each exactly once.
    std::multiset<std::string> contents;
    for (const auto& path : AsideFiles(store))
        contents.insert(ReadFile(path));
    EXPECT_EQ(contents, (std::multiset<std::string>{"already there", "first garbage", "second garbage"}));
}

TEST_F(SettingsStoreTest, OpenCreatesFoldersAndFailsNamingThePathWhenNoStoreCanBeMade)
{
    const auto nested = directory / "a" / "b" / "settings.db";
    // The temporary store is closed at the end of the statement, which flushes the key for the
    // next open.
    SettingsStore::Open(nested)->SetInt("key", 1);
    EXPECT_EQ(SettingsStore::Open(nested)->GetInt("key"), 1);

    folder.Write("file", "keep");
    fs::create_directory(directory / "folder.db");
    // Two obstacles: a regular file where a parent folder is needed, and a folder where the
    // database file should be.
    for (const auto& path : {directory / "file" / "settings.db", directory / "folder.db"})
    {
        SCOPED_TRACE(path.string());
        try
        {
            SettingsStore::Open(path);
            // Reached only if Open did not throw. An exception of another type escapes the handler
            // below and fails the test as well.
            ADD_FAILURE() << "opened";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        }
    }
    // Neither obstacle may be moved aside or replaced on the way to the failure.
    EXPECT_EQ(ReadFile(directory / "file"), "keep");
    EXPECT_TRUE(fs::is_directory(directory / "folder.db"));
}

// Making a store current leaves its ownership with the caller. Closing some other store must not
// clear the pointer; closing the current one must reset it to null.
TEST_F(SettingsStoreTest, CurrentIsClearedWhenItsStoreCloses)
{
    auto current = SettingsStore::OpenInMemory();
    auto other = SettingsStore::OpenInMemory();
    SettingsStore::SetCurrent(current.get());
    EXPECT_EQ(SettingsStore::Current(), current.get());
    other.reset();
    EXPECT_EQ(SettingsStore::Current(), current.get());
    current.reset();
    EXPECT_EQ(SettingsStore::Current(), nullptr);
}

} // namespace
} // namespace velmora
