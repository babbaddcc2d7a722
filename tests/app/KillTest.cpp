// The real program, killed at random moments while its bot plays, leaves a saved game that the rules
// could have left at rest, whole and from one save; and a player who then continues it gets exactly that
// game back. Several players run side by side, each with a data folder of its own that it keeps from round
// to round, as one player's device would.
//
// VELMORA_KILL_ROUNDS sets the number of kills, VELMORA_KILL_SEED the seed of the kill times and of the
// games; a failure names the seed, the round, the game's command and its kill time. The games replay
// exactly; a kill lands where the machine's speed puts it, so a replay runs the same rounds again.

#include "core/SharedGameData.h"
#include "rules/BoardRules.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <variant>
#include <vector>

namespace velmora::test
{
namespace
{

using Clock = std::chrono::steady_clock;

const char* const PROGRAM = VELMORA_BINARY_DIR "/src/velmora";
// The sanitizer build runs the program several times slower: fewer rounds keep the suite's time.
#if defined(VELMORA_SANITIZE)
constexpr int DEFAULT_ROUNDS = 100;
#else
constexpr int DEFAULT_ROUNDS = 200;
#endif
constexpr uint64_t DEFAULT_SEED = 20261224;
// Players running at once: each round mostly waits for its kill, so a few share even two cores.
constexpr int PLAYERS = 4;
// A kill comes this long after the program starts, in wall time: from its start-up into its first games.
constexpr double KILL_AFTER_MIN = 0.01;
constexpr double KILL_AFTER_MAX = 0.5;
// More games than a round can reach before its kill.
constexpr const char* AUTOPLAY_GAMES = "200";
// What a player reopening the game does: continue the saved game until the board takes a tap again (or
// the game turns out to be over), look at it, and quit.
constexpr const char* CONTINUE_SCRIPT = "until MainMenu 5\nclick Continue\nidle 60\ndump\nquit\n";

const char* const SCORE_KEYS[] = {"populationScore", "jokerPoints", "jokerPointLimit", "jokerCards"};

int EnvironmentNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

uint64_t EnvironmentSeed()
{
    const char* text = std::getenv("VELMORA_KILL_SEED");
    return text && *text ? std::strtoull(text, nullptr, 10) : DEFAULT_SEED;
}

std::string TileKey(int tile)
{
    return rules::TileName(tile) + "-blockType";
}

std::string QueueKey(int slot)
{
    return "nextBlocks" + std::to_string(slot);
}

// The keys of the saved game, which every board save writes together.
std::vector<std::string> SavedGameKeys()
{
    std::vector<std::string> keys(std::begin(SCORE_KEYS), std::end(SCORE_KEYS));
    for (int tile = 0; tile < rules::TILE_COUNT; ++tile)
        keys.push_back(TileKey(tile));
    for (int slot = 0; slot < rules::QUEUE_LENGTH; ++slot)
        keys.push_back(QueueKey(slot));
    return keys;
}

// The settings store as the file holds it, or the reason it could not be read.
struct Stored
{
    std::map<std::string, std::variant<int64_t, std::string>> values;
    std::string error;

    std::optional<int64_t> Int(const std::string& key) const
    {
        const auto found = values.find(key);
        if (found == values.end() || !std::holds_alternative<int64_t>(found->second))
            return std::nullopt;
        return std::get<int64_t>(found->second);
    }
    rules::Board Board() const
    {
        rules::Board board;
        for (int tile = 0; tile < rules::TILE_COUNT; ++tile)
            board[static_cast<size_t>(tile)] = static_cast<int>(Int(TileKey(tile)).value_or(-2));
        return board;
    }
    std::vector<int> Queue() const
    {
        std::vector<int> queue;
        for (int slot = 0; slot < rules::QUEUE_LENGTH; ++slot)
            queue.push_back(static_cast<int>(Int(QueueKey(slot)).value_or(-2)));
        return queue;
    }
};

// One row of a query: the first column as text, the second (if any) as an integer or a text.
struct Row
{
    std::string first;
    std::variant<int64_t, std::string> second;
};

std::string ColumnText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? text : "";
}

// The rows of sql; a failure sets error, unless an earlier one did.
std::vector<Row> Query(sqlite3* database, const char* sql, std::string& error)
{
    std::vector<Row> rows;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(database, sql, -1, &statement, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW)
    {
        Row& row = rows.emplace_back();
        row.first = ColumnText(statement, 0);
        if (sqlite3_column_count(statement) > 1)
        {
            if (sqlite3_column_type(statement, 1) == SQLITE_INTEGER)
                row.second = static_cast<int64_t>(sqlite3_column_int64(statement, 1));
            else
                row.second = ColumnText(statement, 1);
        }
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE && error.empty())
        error = std::string(sql) + ": " + sqlite3_errmsg(database);
    sqlite3_finalize(statement);
    return rows;
}

// Reads the file with SQLite directly, as the game's next start would find it: it recovers what a kill
// left behind, and checks the file's integrity.
Stored ReadStore(const std::filesystem::path& file)
{
    Stored stored;
    if (!std::filesystem::exists(file))
        return stored;
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    {
        stored.error = std::string("cannot open: ") + sqlite3_errmsg(database);
        sqlite3_close_v2(database);
        return stored;
    }
    sqlite3_busy_timeout(database, 1000);
    const std::vector<Row> check = Query(database, "PRAGMA quick_check", stored.error);
    if (stored.error.empty() && (check.empty() || check.front().first != "ok"))
        stored.error = "integrity check: " + (check.empty() ? std::string("no answer") : check.front().first);
    // A kill before the game's first write may leave a file without the table yet.
    if (!Query(database, "SELECT name FROM sqlite_schema WHERE name = 'settings'", stored.error).empty())
        for (Row& row : Query(database, "SELECT key, value FROM settings", stored.error))
            stored.values[row.first] = std::move(row.second);
    sqlite3_close_v2(database);
    return stored;
}

// What the scene data says about scores and joker cards.
struct GameData
{
    std::vector<int32_t> mergeScore;
    int32_t jokerCardStartCount = 0;
};

GameData ReadGameData()
{
    std::ifstream file(std::string(VELMORA_ASSET_DIR) + "/" + std::string(SharedGameData::RESOURCE_PATH) + ".json");
    const nlohmann::json data = nlohmann::json::parse(file);
    return {data.at("mergeScore").get<std::vector<int32_t>>(), data.at("jokerCardStartCount").get<int32_t>()};
}

std::string Describe(const rules::Board& board)
{
    std::string text;
    for (int type : board)
        text += (text.empty() ? "" : " ") + std::to_string(type);
    return "[" + text + "]";
}

// Everything wrong with the saved game in the store, one line each; empty when it is whole. The bot
// never spends a joker card, so the joker state follows from the population alone.
std::vector<std::string> SavedGameFaults(const Stored& stored, const GameData& data)
{
    std::vector<std::string> faults;
    if (!stored.error.empty())
        return {"the store cannot be read: " + stored.error};
    const std::vector<std::string> keys = SavedGameKeys();
    const auto present = std::count_if(keys.begin(), keys.end(),
                                       [&](const std::string& key) { return stored.Int(key).has_value(); });
    if (present == 0)
        return faults; // killed before the first save
    if (present != static_cast<long>(keys.size()))
        for (const std::string& key : keys)
            if (!stored.Int(key))
                faults.push_back("the saved game lacks " + key);
    const auto isSaved = stored.Int("IsGameSaved");
    if (!isSaved || (*isSaved != 0 && *isSaved != 1))
        faults.push_back("IsGameSaved is neither 0 nor 1");
    if (!faults.empty())
        return faults;

    const rules::Board board = stored.Board();
    for (int type : board)
        if (type < rules::EMPTY || type > rules::HIGHEST_TYPE)
            faults.push_back("a tile holds type " + std::to_string(type) + ": " + Describe(board));
    for (int type : stored.Queue())
        if (type < 0 || type > rules::HIGHEST_TYPE)
            faults.push_back("the queue holds type " + std::to_string(type));
    std::array<bool, rules::TILE_COUNT> seen{};
    for (int tile = 0; tile < rules::TILE_COUNT; ++tile)
    {
        const int type = board[static_cast<size_t>(tile)];
        if (type < 0 || type >= rules::HIGHEST_TYPE || seen[static_cast<size_t>(tile)])
            continue;
        const rules::Group group = rules::FindGroup(board, tile);
        std::string tiles;
        for (int i = 0; i < group.count; ++i)
        {
            seen[static_cast<size_t>(group.tiles[static_cast<size_t>(i)])] = true;
            tiles += " " + rules::TileName(group.tiles[static_cast<size_t>(i)]);
        }
        if (group.count >= rules::MERGE_GROUP_SIZE)
            faults.push_back("type " + std::to_string(type) + " left unmerged on" + tiles + ": " +
                             Describe(board));
    }

    // The keys of one save agree: every building on the board scored at least its own type's score when
    // it was placed or merged, and joker points are the population over again.
    const int64_t population = *stored.Int("populationScore");
    int64_t lowest = 0;
    for (int type : board)
        lowest += type >= 0 ? rules::ScoreOf(data.mergeScore, type) : 0;
    if (population < lowest)
        faults.push_back("population " + std::to_string(population) + " is below the " +
                         std::to_string(lowest) + " that the board's buildings scored: " + Describe(board));
    rules::JokerState expected{0, rules::JOKER_POINT_LIMIT_START, data.jokerCardStartCount};
    rules::AddJokerPoints(expected, static_cast<int32_t>(population));
    const rules::JokerState joker{static_cast<int32_t>(*stored.Int("jokerPoints")),
                                  static_cast<int32_t>(*stored.Int("jokerPointLimit")),
                                  static_cast<int32_t>(*stored.Int("jokerCards"))};
    if (!(joker == expected))
        faults.push_back("joker points, limit and cards " + std::to_string(joker.points) + ", " +
                         std::to_string(joker.limit) + ", " + std::to_string(joker.cards) +
                         " are not those of population " + std::to_string(population) + " (" +
                         std::to_string(expected.points) + ", " + std::to_string(expected.limit) + ", " +
                         std::to_string(expected.cards) + ")");
    return faults;
}

// Starts the program with its standard output and its log in files.
ChildProcess Start(const std::vector<std::string>& arguments, const std::filesystem::path& output,
                   const std::filesystem::path& log)
{
    ChildProcess::Program program;
    program.arguments = {PROGRAM};
    program.arguments.insert(program.arguments.end(), arguments.begin(), arguments.end());
    program.output = output;
    program.error = log;
    return ChildProcess::Start(program);
}

std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream stream(file);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// One player: a data folder kept from round to round, and the bot's run that is to be killed.
struct Player
{
    std::filesystem::path folder;
    std::optional<ChildProcess> bot;
    Clock::time_point killAt;
    int round = 0;
    uint64_t gameSeed = 0;
    double killAfter = 0.0;

    std::filesystem::path DataDir() const { return folder / "data"; }
};

// The running player whose kill is due first.
Player* DueFirst(std::vector<Player>& players)
{
    Player* due = nullptr;
    for (Player& player : players)
        if (player.bot && (!due || player.killAt < due->killAt))
            due = &player;
    return due;
}

class KillTest : public ::testing::Test
{
  protected:
    void StartRound(Player& player, int round)
    {
        player.round = round;
        player.gameSeed = generator() % 1000000000u;
        player.killAfter = std::uniform_real_distribution<double>(KILL_AFTER_MIN, KILL_AFTER_MAX)(generator);
        player.bot = Start({"--headless", "--autoplay", AUTOPLAY_GAMES, "--seed",
                            std::to_string(player.gameSeed), "--data-dir", player.DataDir().string()},
                           player.folder / "bot.out", player.folder / "bot.log");
        player.killAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(player.killAfter));
    }

    std::string Where(const Player& player) const
    {
        return "kill seed " + std::to_string(seed) + ", round " + std::to_string(player.round) + " (" +
               PROGRAM + " --headless --autoplay " + AUTOPLAY_GAMES + " --seed " +
               std::to_string(player.gameSeed) + " killed after " + std::to_string(player.killAfter) +
               " s, data folder reused from the rounds before)";
    }

    // Kills the player's bot, checks what it left, continues that game as a player would and checks again.
    void KillAndCheck(Player& player)
    {
        const int faultsBefore = faults;
        CheckAfterKill(player);
        brokenKills += faults > faultsBefore ? 1 : 0;
    }

    void CheckAfterKill(Player& player)
    {
        std::this_thread::sleep_until(player.killAt);
        int status = player.bot->Kill();
        player.bot.reset();
        if (!WIFSIGNALED(status))
            Fail(player, "the bot ended by itself before its kill (exit " +
                             std::to_string(WEXITSTATUS(status)) + "); its log:\n" +
                             ReadFile(player.folder / "bot.log"));

        const Stored killed = ReadStore(player.DataDir() / "settings.db");
        for (const std::string& fault : SavedGameFaults(killed, data))
            Fail(player, "after the kill: " + fault);
        if (killed.Int("IsGameSaved").value_or(0) != 1)
            return; // the menu offers no game to continue

        const auto script = player.folder / "continue.txt";
        std::ofstream(script) << CONTINUE_SCRIPT;
        status = Start({"--headless", "--script", script.string(), "--seed", std::to_string(player.gameSeed),
                        "--data-dir", player.DataDir().string()},
                       player.folder / "continue.out", player.folder / "continue.log")
                     .Wait();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            Fail(player, "the continued game failed; its log:\n" + ReadFile(player.folder / "continue.log"));
            return;
        }
        ++continued;

        // The continued game shows the saved board and queue, and saves nothing of its own.
        std::istringstream output(ReadFile(player.folder / "continue.out"));
        std::string line;
        nlohmann::json dump;
        while (std::getline(output, line))
            if (!line.empty() && line.front() == '{')
                dump = nlohmann::json::parse(line);
        if (dump.is_null())
            Fail(player, "the continued game printed no state");
        else
        {
            const auto shownBoard = dump.at("board").get<std::vector<int>>();
            const rules::Board storedBoard = killed.Board();
            if (!std::equal(shownBoard.begin(), shownBoard.end(), storedBoard.begin(), storedBoard.end()))
                Fail(player, "the continued game shows another board than the saved " +
                                 Describe(storedBoard) + ": " + dump.at("board").dump());
            if (dump.at("queue").get<std::vector<int>>() != killed.Queue())
                Fail(player,
                     "the continued game shows another queue than the saved one: " + dump.at("queue").dump());
        }
        const Stored reopenedStore = ReadStore(player.DataDir() / "settings.db");
        for (const std::string& fault : SavedGameFaults(reopenedStore, data))
            Fail(player, "after the continued game: " + fault);
        for (const std::string& key : SavedGameKeys())
            if (reopenedStore.Int(key) != killed.Int(key))
                Fail(player, "the continued game changed " + key);
    }

    void Fail(const Player& player, const std::string& what)
    {
        // The first few tell the story; the count tells the rest.
        if (++faults <= 5)
            ADD_FAILURE() << what << "\n  at " << Where(player);
    }

    const uint64_t seed = EnvironmentSeed();
    std::mt19937_64 generator{seed};
    const GameData data = ReadGameData();
    std::vector<Player> players;
    int faults = 0;
    int brokenKills = 0;
    int continued = 0;
};

TEST_F(KillTest, EveryKillLeavesAWholeSavedGameAtRestThatContinuesAsSaved)
{
    const int rounds = EnvironmentNumber("VELMORA_KILL_ROUNDS", DEFAULT_ROUNDS);
    TempFolder folder;
    players.resize(PLAYERS);
    int started = 0;
    for (int i = 0; i < PLAYERS && started < rounds; ++i)
    {
        players[static_cast<size_t>(i)].folder = folder.Path() / ("player-" + std::to_string(i));
        std::filesystem::create_directories(players[static_cast<size_t>(i)].folder);
        StartRound(players[static_cast<size_t>(i)], started++);
    }
    const auto wallStart = Clock::now();
    for (int kills = 0; kills < rounds; ++kills)
    {
        // A player whose checks ran late is killed late, which is just another moment.
        Player* next = DueFirst(players);
        ASSERT_NE(next, nullptr);
        KillAndCheck(*next);
        if (started < rounds)
            StartRound(*next, started++);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
    std::printf("%d kills in %.1f s (%.1f per second), %d saved games continued; kill seed %llu\n", rounds,
                seconds, rounds / seconds, continued, static_cast<unsigned long long>(seed));
    EXPECT_EQ(brokenKills, 0) << brokenKills << " of " << rounds << " kills left a fault (" << faults
                              << " in all)";
}

} // namespace
} // namespace velmora::test
