// Replays, the daily city and the statistics through the real program: bot games exported and played
// back in another process; damaged and foreign files refused; two players of one day given one city;
// and the statistics, archive and record of games surviving kills.

#include "platform/scene/Resources.h"
#include "platform/store/SettingsStore.h"
#include "rules/Replay.h"
#include "services/GameSession.h"
#include "services/GameState.h"
#include "support/BotReplay.h"
#include "support/Program.h"
#include "support/TempFolder.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace velmora::test
{
namespace
{

using nlohmann::json;

// Reads in binary so that the bytes reach the replay parser, and its checksum, exactly as written.
// A file that is missing or empty gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Picks the state dumps out of a program's output: a line counts only if its first character is an
// opening brace, and other lines are skipped. A line that starts so but is not valid JSON throws,
// which fails the test.
std::vector<json> JsonLines(const std::string& text)
{
    std::vector<json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.front() == '{')
            lines.push_back(json::parse(line));
    return lines;
}

// Brings a dumped JSON array to the same vector type as the overload below, so that a board or
// queue from a dump compares directly with one held by the rules. Anything but an array of numbers
// throws.
std::vector<int> Ints(const json& list)
{
    return list.get<std::vector<int>>();
}

template <size_t N> std::vector<int> Ints(const std::array<int32_t, N>& list)
{
    return {list.begin(), list.end()};
}

// Checks one chain from end to end: the bot's printed score, the exported file's recorded end, the
// rules run over its inputs, and the program playing it back must all agree.
TEST(ReplayProgram, BotGamesPlayedBackInAnotherProcessReachTheirBoardQueueAndScore)
{
    const TempFolder folder;
    const std::string played = (folder.Path() / "played").string();
    const ProgramRun bot = RunGame({"--autoplay", "3", "--seed", "4242", "--data-dir", played});
    ASSERT_EQ(bot.exitCode, 0) << bot.err;
    const std::vector<json> games = JsonLines(bot.out);
    ASSERT_EQ(games.size(), 3u);
    int best = 0;
    for (const json& game : games)
        best = std::max(best, game["populationScore"].get<int>());

    const rules::ReplayRules gameRules = test::AssetRules();
    struct Export
    {
        const char* which;
        int population;
    };
    // Both exports come from the same store of three games. When the third game scored highest,
    // "last" and "best" expect the same population, which is still right.
    for (const Export& wanted : {Export{"last", games.back()["populationScore"].get<int>()}, Export{"best", best}})
    {
        SCOPED_TRACE(wanted.which);
        const std::filesystem::path file = folder.Path() / (std::string(wanted.which) + ".replay");
        const ProgramRun exported = RunGame({"--export-replay", wanted.which, file.string(), "--data-dir", played});
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        const rules::ParsedReplay parsed = rules::ParseReplay(ReadFile(file));
        ASSERT_TRUE(parsed.replay) << parsed.error.Describe();
        ASSERT_TRUE(parsed.replay->end);
        EXPECT_EQ(parsed.replay->end->populationScore, wanted.population);

        // The rules alone reach the recorded end, placement by placement.
        rules::VerifyOptions options;
        options.requireFinished = true;
        int placements = 0;
        // The comparison adds 1 for a tap and 0 for every other kind of input, giving a count made
        // outside the verifier to hold against its own tally. The lambda refers to the local
        // counter, so the options must not outlive this pass of the loop.
        options.afterInput = [&](const rules::ReplayInput& input, const SavedGame&) {
            placements += input.kind == rules::ReplayInput::Kind::Tap;
        };
        const rules::Verification verified = rules::VerifyReplay(*parsed.replay, gameRules, options);
        ASSERT_TRUE(verified.Ok()) << verified.error.Describe();
        // A floor well above zero: without it, a verifier that walked no inputs would match the
        // tally at 0 and pass.
        EXPECT_GT(placements, 100);
        EXPECT_EQ(verified.tally.placements, placements);

        // Another process, another store: the game played back through the board, checked at every
        // placement by the player, ends in the same state.
        const ProgramRun replayed = RunGame({"--replay", file.string(), "--headless", "--data-dir",
                                             (folder.Path() / (std::string("watch-") + wanted.which)).string()});
        ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
        const std::vector<json> dumps = JsonLines(replayed.out);
        // Exactly one state is expected, and the message carries the whole output, since a missing
        // or an extra dump would make the comparisons below meaningless.
        ASSERT_EQ(dumps.size(), 1u) << replayed.out;
        const json& dump = dumps.front();
        EXPECT_EQ(dump["mode"], "GameOver");
        EXPECT_EQ(dump["populationScore"].get<int>(), wanted.population);
        EXPECT_EQ(Ints(dump["board"]), Ints(parsed.replay->end->tiles));
        EXPECT_EQ(Ints(dump["queue"]), Ints(parsed.replay->end->queue));
        EXPECT_EQ(dump["currentJokerCards"].get<int>(), parsed.replay->end->joker.cards);
        // Watching is not playing: the watcher's store has no game, no record and no statistics.
        EXPECT_EQ(dump["highscoreValue"], nullptr);
    }
}

TEST(ReplayProgram, DamagedForeignAndRuleBreakingFilesAreRefusedWithAReason)
{
    const TempFolder folder;
    const std::string played = (folder.Path() / "played").string();
    ASSERT_EQ(RunGame({"--autoplay", "1", "--seed", "7", "--data-dir", played}).exitCode, 0);
    const std::filesystem::path good = folder.Path() / "good.replay";
    ASSERT_EQ(RunGame({"--export-replay", "last", good.string(), "--data-dir", played}).exitCode, 0);
    const std::string text = ReadFile(good);

    // The forgery must get past the checksum, so that only the rules can refuse it. "end
    // population " is 15 characters long, so the replaced character is the first digit of the
    // score: 1234 would become 9234.
    std::string forged = text;
    forged.replace(forged.find("end population ") + 15, 1, "9");
    // Drops everything from the last "check " on, because the new checksum has to cover just the
    // text before its own line.
    forged.erase(forged.rfind("check "));
    char check[32];
    // Eight hexadecimal digits, padded with zeros. With the word, the space, the line break and
    // the terminator that makes 16 bytes, well inside the buffer.
    std::snprintf(check, sizeof check, "check %08x\n", rules::Fnv1a32(forged));
    forged += check;

    struct Case
    {
        const char* name;
        std::string content;
        const char* reason;
    };
    // Each case pairs a file with a piece of the message it must be refused with. The short file
    // loses its last 40 characters, more than the 15 of a check line. The changed byte is the
    // first character after the first "tap ", with the old checksum left in place. The forged file
    // has a matching checksum, so its reason must name a line.
    const std::vector<Case> cases = {
        {"cut short", text.substr(0, text.size() - 40), "incomplete"},
        {"a changed byte", std::string(text).replace(text.find("tap ") + 4, 1, "4"), "damaged"},
        {"a picture", "\x89PNG\r\n\x1a\n....", "not a Velmora replay"},
        {"a forged score", forged, "line "},
    };
    for (const Case& c : cases)
    {
        const std::filesystem::path file = folder.Write(std::string(c.name) + ".replay", c.content);
        const ProgramRun run = RunGame({"--replay", file.string(), "--headless", "--data-dir",
                                        (folder.Path() / "watch").string()});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.name << ": " << run.err;
        // No state may be printed: the file is refused before any game of it is shown.
        EXPECT_TRUE(JsonLines(run.out).empty()) << c.name;
    }
    // The "fresh" folder is used by no earlier run, so there is no store to export from.
    const ProgramRun none = RunGame({"--export-replay", "best", (folder.Path() / "x").string(), "--data-dir",
                                     (folder.Path() / "fresh").string()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("no saved data"), std::string::npos) << none.err;
}

TEST(ReplayProgram, TwoPlayersOfOneDayGetOneCityUnderItsOwnKeys)
{
    const TempFolder folder;
    const std::filesystem::path script =
        folder.Write("start.script", "until Tutorial 60\nraise OnTutorialHintNo\nuntil HighscoreGame 60\nidle 60\ntap 0 0\nidle 60\ndump\nquit\n");
    // Filled in the order of the loop: 0 and 1 share a date but not a seed, 0 and 2 share a seed
    // but not a date. The comparisons after the loop rely on these positions.
    std::vector<json> cities;
    struct Player
    {
        const char* date;
        const char* seed;
    };
    for (const Player player : {Player{"2026-12-25", "1"}, Player{"2026-12-25", "99"}, Player{"2026-12-26", "1"}})
    {
        // Date and seed together name the folder, as in "2026-12-25-99", so the two players of one
        // day do not share a store.
        const std::string data = (folder.Path() / (std::string(player.date) + "-" + player.seed)).string();
        const ProgramRun run =
            RunGame({"--daily", player.date, "--seed", player.seed, "--script", script.string(), "--data-dir", data});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<json> dumps = JsonLines(run.out);
        ASSERT_EQ(dumps.size(), 1u);
        cities.push_back(dumps.front());

        const std::unique_ptr<SettingsStore> store = SettingsStore::Open(std::filesystem::path(data) / "settings.db");
        // GameState works on the current store, which is only a plain pointer here: this loop
        // keeps ownership, and the pointer is cleared before the store closes at the end of the
        // pass.
        SettingsStore::SetCurrent(store.get());
        // The daily city is saved under its own keys; the normal game's stay untouched.
        EXPECT_EQ(store->GetInt("daily.IsGameSaved"), 1);
        EXPECT_EQ(store->GetInt(GameState::KEY_IS_GAME_SAVED_SETTING), 0);
        EXPECT_FALSE(store->HasKey("Tile_0_0-blockType"));
        EXPECT_EQ(GameState::SavedDailyDate(), player.date);
        // The slot decides which game's record is loaded, so it is switched before the load and
        // put back to Normal afterwards; it is shared state that would otherwise carry over into
        // the next pass.
        GameState::SetSlot(GameSlot::Daily, player.date);
        const rules::ParsedReplay record = rules::ParseReplay(GameState::LoadCurrentReplay());
        ASSERT_TRUE(record.replay) << record.error.Describe();
        // The record holds the seed derived from the date, not the one given on the command line:
        // 1 and 99 must both end up with the same value here.
        EXPECT_EQ(record.replay->seed, rules::DailySeed(player.date));
        GameState::SetSlot(GameSlot::Normal);
        SettingsStore::SetCurrent(nullptr);
    }
    EXPECT_EQ(cities[0]["board"], cities[1]["board"]);
    EXPECT_EQ(cities[0]["queue"], cities[1]["queue"]);
    EXPECT_EQ(cities[0]["populationScore"], cities[1]["populationScore"]);
    // Guards against a city that ignores the date, which would satisfy the three equalities above.
    EXPECT_NE(cities[0]["board"], cities[2]["board"]);

    // The rules alone, from the date, reach the same city: the start, then the tap on (0, 0).
    const rules::ReplayRules gameRules = test::AssetRules();
    rules::ReplayMachine machine(gameRules, rules::DailySeed("2026-12-25"));
    // The start may already have a building on tile 0. The script's tap then places nothing, so
    // the machine must not tap either.
    if (machine.State().tiles[0] == rules::EMPTY)
    {
        ASSERT_FALSE(machine.Tap(0));
    }
    EXPECT_EQ(Ints(cities[0]["board"]), Ints(machine.State().tiles));
    EXPECT_EQ(Ints(cities[0]["queue"]), Ints(machine.State().queue));
}

// Reads the archive and the statistics of a store the program left.
struct Filed
{
    PlayerStatistics statistics;
    // Games filed in all, which can exceed the number of texts in last, since only REPLAYS_KEPT of
    // them are kept.
    int32_t count = 0;
    std::string best;
    int32_t bestPopulation = 0;
    std::vector<std::string> last;
    std::string current;
};

// Copies everything out while the store is open and current, then clears the current store before
// the local owner closes it. The program must have ended first, so that the values belong to one
// moment.
Filed ReadFiled(const std::filesystem::path& data)
{
    Filed filed;
    const std::unique_ptr<SettingsStore> store = SettingsStore::Open(data / "settings.db");
    SettingsStore::SetCurrent(store.get());
    filed.statistics = GameState::LoadStatistics();
    filed.count = store->GetInt(GameState::KEY_REPLAY_LAST_COUNT);
    filed.best = GameState::LoadBestReplay();
    filed.bestPopulation = store->GetInt(GameState::KEY_REPLAY_BEST_POPULATION);
    // Places that hold no replay give an empty text and are skipped, so the size of last is the
    // number of replays really there.
    for (int back = 0; back < GameState::REPLAYS_KEPT; ++back)
        if (std::string text = GameState::LoadLastReplay(back); !text.empty())
            filed.last.push_back(std::move(text));
    filed.current = GameState::LoadCurrentReplay();
    SettingsStore::SetCurrent(nullptr);
    return filed;
}

// All rounds share one data folder, so totals build up across kills and each round is compared
// with the one before. Where a kill lands varies with the machine, so the checks are relations
// that hold at any moment, not fixed numbers.
TEST(ReplayProgram, KillsLoseNoFinishedGameFromTheStatisticsOrTheArchive)
{
    const TempFolder folder;
    const std::filesystem::path data = folder.Path() / "player";
    const rules::ReplayRules gameRules = test::AssetRules();
    std::mt19937 random(20261225);
    // The sanitizer build runs the program several times slower: its kills come later.
#if defined(__SANITIZE_ADDRESS__)
    constexpr double SLOWER = 5.0;
#else
    constexpr double SLOWER = 1.0;
#endif
    // From 0.15 to 0.9 seconds normally, and from 0.75 to 4.5 with the factor of 5.
    std::uniform_real_distribution<double> killAfter(0.15 * SLOWER, 0.9 * SLOWER);
    int32_t gamesBefore = 0;
    int32_t bestBefore = 0;
    const int rounds = 12;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        // A fresh seed per round, so that the games differ; the bot continues nothing, it starts anew.
        ChildProcess game = StartGame({"--autoplay", "100", "--seed", std::to_string(1000 + round * 100), "--data-dir",
                                       data.string()});
        std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                      std::chrono::duration<double>(killAfter(random)));
        game.Kill();

        const Filed filed = ReadFiled(data);
        // A finished game is in the statistics exactly when it is in the archive: one commit holds both.
        EXPECT_EQ(filed.statistics.gamesPlayed, filed.count);
        // Equal is allowed, because a kill may come before the round's first game ends; lower
        // would mean that a counted game was lost.
        EXPECT_GE(filed.statistics.gamesPlayed, gamesBefore);
        EXPECT_GE(filed.statistics.bestPopulation, bestBefore);
        EXPECT_EQ(filed.statistics.bestPopulation, filed.bestPopulation);
        EXPECT_EQ(filed.last.size(), static_cast<size_t>(std::min(filed.count, GameState::REPLAYS_KEPT)));
        // With no finished game yet the loop below does not run, and this start value keeps the
        // later comparison meaningful.
        int32_t highest = rules::EMPTY;
        for (const std::string& text : filed.last)
        {
            rules::VerifyOptions finished;
            finished.requireFinished = true;
            const rules::Verification verified = rules::VerifyReplayText(text, gameRules, finished);
            ASSERT_TRUE(verified.Ok()) << verified.error.Describe();
            EXPECT_LE(verified.final.populationScore, filed.statistics.bestPopulation);
            highest = std::max(highest, verified.tally.highestReached);
        }
        // Not an equality: the highest building may have stood in a game that the archive has
        // since dropped.
        EXPECT_LE(highest, filed.statistics.highestBuilding);
        if (filed.count > 0)
        {
            const rules::Verification best = rules::VerifyReplayText(filed.best, gameRules);
            ASSERT_TRUE(best.Ok()) << best.error.Describe();
            EXPECT_EQ(best.final.populationScore, filed.bestPopulation);
        }
        // The running game's record is whole: it parses and its inputs keep the rules.
        if (!filed.current.empty())
        {
            // Finishing is not required here, since the kill usually cuts this game off midway.
            const rules::Verification current = rules::VerifyReplayText(filed.current, gameRules);
            EXPECT_TRUE(current.Ok()) << current.error.Describe();
        }
        gamesBefore = filed.statistics.gamesPlayed;
        bestBefore = filed.statistics.bestPopulation;
    }
    // After the kills, a game played to its end is counted once, on top of every game counted before.
    ASSERT_EQ(RunGame({"--autoplay", "1", "--seed", "5", "--data-dir", data.string()}).exitCode, 0);
    const Filed after = ReadFiled(data);
    // The game cut off by the last kill must not be counted: with 7 games before, the total is 8,
    // not 9.
    EXPECT_EQ(after.statistics.gamesPlayed, gamesBefore + 1);
    EXPECT_EQ(after.count, gamesBefore + 1);
}

} // namespace
} // namespace velmora::test
