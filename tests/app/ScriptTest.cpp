/*
 * Tests the small line-based language that drives the game without a player, first its parser
 * alone and then whole scripts against a real application. A script goes through a runner to a
 * driver, which acts on the application's engine, and the state it dumps comes back as one JSON
 * document per line. The tests compare such dumps before and after commands, or look at the
 * ScriptError that a bad line throws. What a game saves lives in a temporary data folder, so two
 * runs meet only where a test gives them the same folder.
 */
#include "app/Application.h"
#include "app/GameDriver.h"
#include "app/ScriptRunner.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

using Json = nlohmann::json;

constexpr int SIDE = rules::BOARD_SIDE;

// From the first start on a fresh store to an idle board: the tutorial hint comes first.
const char* const NEW_GAME = R"(
until MainMenu
raise OnNewGame
until Tutorial
raise OnTutorialHintNo
until HighscoreGame
idle
dump
)";

// Runs given the same folder use the same data directory, which is how a second run can continue
// the game of a first. The seed is set explicitly, so a test can repeat a game or ask for a
// different one.
AppOptions OptionsFor(const test::TempFolder& folder, uint64_t seed)
{
    AppOptions options;
    options.dataDir = folder.Path();
    // An empty configuration, so that no setting of the machine running the tests applies.
    options.configFile = folder.Write("config.toml", "");
    options.seed = seed;
    return options;
}

// One program run in-process: the application, a driver and a runner whose output is kept.
struct ScriptedRun
{
    explicit ScriptedRun(AppOptions options) : application(std::move(options)) {}

    // Runs a whole script and returns the dumps it printed.
    std::vector<Json> Run(const std::string& script)
    {
        // The output stream keeps growing over the life of the run, so this marks where the new
        // text begins and dumps of earlier calls are not returned again. If the script throws, no
        // dumps are returned, but what it printed stays in the stream.
        const size_t before = output.str().size();
        std::istringstream input(script);
        runner.RunScript(input);
        std::vector<Json> dumps;
        std::istringstream lines(output.str().substr(before));
        // Each printed line must be a complete JSON document. The parser throws on anything else,
        // so stray output fails the test.
        for (std::string line; std::getline(lines, line);)
            dumps.push_back(Json::parse(line));
        return dumps;
    }
    Json Dump() { return Run("dump").at(0); }

    // The order of these members matters: the driver is built from the application's parts, and
    // the runner from the driver and the stream. C++ initialises members in the order declared and
    // destroys them in reverse, so each one outlives those that use it.
    Application application;
    GameDriver driver{application.GetEngine(), application.GetBackend()};
    std::ostringstream output;
    ScriptRunner runner{driver, output};
};

// The board is a flat list in which tile (x, y) stands at x * SIDE + y. A dump without the key
// throws instead of giving an empty board.
std::vector<int> BoardOf(const Json& dump)
{
    return dump.at("board").get<std::vector<int>>();
}

int CountBuildings(const std::vector<int>& board)
{
    int count = 0;
    for (int type : board)
        count += type != rules::EMPTY ? 1 : 0;
    return count;
}

// Returns the two to four tiles that share an edge with this one. The row checks keep an index
// from running over into the next column: with a side of 5, index 4 is (0, 4), whose neighbours
// are 9 and 3 but not 5, which is (1, 0).
std::vector<int> NeighborsOf(int index)
{
    std::vector<int> around;
    const int x = index / SIDE;
    const int y = index % SIDE;
    if (x + 1 < SIDE)
        around.push_back(index + SIDE);
    if (y >= 1)
        around.push_back(index - 1);
    if (x >= 1)
        around.push_back(index - SIDE);
    if (y + 1 < SIDE)
        around.push_back(index + 1);
    return around;
}

// A free tile with no neighbour of the given type, so that placing that type there merges nothing.
int LoneFreeTile(const std::vector<int>& board, int type)
{
    // The scan goes upwards and returns the lowest fitting index, so the same board and type give
    // the same tile.
    for (int index = 0; index < static_cast<int>(board.size()); ++index)
    {
        if (board[static_cast<size_t>(index)] != rules::EMPTY)
            continue;
        bool lonely = true;
        for (int neighbor : NeighborsOf(index))
            lonely = lonely && board[static_cast<size_t>(neighbor)] != type;
        if (lonely)
            return index;
    }
    // This is no tile index, so a caller must check for it before using the result on a board.
    return -1;
}

// With a side of 5, index 7 becomes "tap 1 2". The idle lets the placement and its merges end
// before the dump, and the closing line break lets several of these be joined into one script that
// prints one dump per tap.
std::string TapLine(int index)
{
    return "tap " + std::to_string(index / SIDE) + " " + std::to_string(index % SIDE) + "\nidle\ndump\n";
}

// ---- Parsing ---------------------------------------------------------------------------------------

bool OnlyOnNewGame(std::string_view name)
{
    // Stands in for the game's list of events, so the parser can be tested without an engine. Any
    // other event name counts as unknown.
    return name == "OnNewGame";
}

TEST(ScriptParse, SkipsBlankAndCommentLines)
{
    // A lone carriage return is what a blank line with Windows line endings leaves once the text
    // is split at line feeds. Such lines give an empty result, unlike malformed ones, which throw.
    for (const char* line : {"", "   ", "\t", "\r", "# a note", "   # indented note", "#dump"})
        EXPECT_FALSE(ParseScriptLine(line, 1, OnlyOnNewGame)) << "'" << line << "'";
}

TEST(ScriptParse, ReadsEachCommandWithItsArguments)
{
    // Every field is compared for every line, so the ones a command does not use must hold the
    // defaults listed here. A raise without a number has an empty argument, which is different
    // from an argument of 0.
    struct Case
    {
        const char* line;
        ScriptCommandKind kind;
        double seconds;
        GameAction mode;
        int tileX;
        int tileY;
        std::string name;
        std::optional<int32_t> argument;
    };
    const double DEFAULT = ScriptRunner::DEFAULT_TIMEOUT_SECONDS;
    // The 86400 seconds here are the largest time accepted; the malformed cases further down show
    // 86400.5 being refused.
    const Case cases[] = {
        {"wait 0.5", ScriptCommandKind::Wait, 0.5, GameAction::MainMenu, 0, 0, "", {}},
        {"until HighscoreGame 30", ScriptCommandKind::Until, 30.0, GameAction::HighscoreGame, 0, 0, "", {}},
        {"until Busy", ScriptCommandKind::Until, DEFAULT, GameAction::Busy, 0, 0, "", {}},
        {"idle", ScriptCommandKind::Idle, DEFAULT, GameAction::MainMenu, 0, 0, "", {}},
        {"idle 12.5", ScriptCommandKind::Idle, 12.5, GameAction::MainMenu, 0, 0, "", {}},
        {"until GameOver 86400", ScriptCommandKind::Until, 86400.0, GameAction::GameOver, 0, 0, "", {}},
        {"  tap 4 1  ", ScriptCommandKind::Tap, 0.0, GameAction::MainMenu, 4, 1, "", {}},
        {"raise OnNewGame", ScriptCommandKind::Raise, 0.0, GameAction::MainMenu, 0, 0, "OnNewGame", {}},
        {"raise OnNewGame -3", ScriptCommandKind::Raise, 0.0, GameAction::MainMenu, 0, 0, "OnNewGame", -3},
        {"click NewGame", ScriptCommandKind::Click, 0.0, GameAction::MainMenu, 0, 0, "NewGame", {}},
        {"press escape", ScriptCommandKind::PressEscape, 0.0, GameAction::MainMenu, 0, 0, "", {}},
        {"dump\r", ScriptCommandKind::Dump, 0.0, GameAction::MainMenu, 0, 0, "", {}},
        {"quit", ScriptCommandKind::Quit, 0.0, GameAction::MainMenu, 0, 0, "", {}},
    };
    for (const Case& expected : cases)
    {
        SCOPED_TRACE(expected.line);
        const std::optional<ScriptCommand> command = ParseScriptLine(expected.line, 7, OnlyOnNewGame);
        // The result is dereferenced below, so an empty one has to end the test here.
        ASSERT_TRUE(command);
        EXPECT_EQ(command->kind, expected.kind);
        EXPECT_EQ(command->line, 7);
        EXPECT_DOUBLE_EQ(command->seconds, expected.seconds);
        EXPECT_EQ(command->mode, expected.mode);
        EXPECT_EQ(command->tileX, expected.tileX);
        EXPECT_EQ(command->tileY, expected.tileY);
        EXPECT_EQ(command->name, expected.name);
        EXPECT_EQ(command->argument, expected.argument);
    }
    // Tested apart from the table because it is the one command with a screen point. Both numbers
    // are exact as floats, so plain equality works.
    const std::optional<ScriptCommand> screen = ParseScriptLine("tap-screen 10.5 1900", 1, OnlyOnNewGame);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->kind, ScriptCommandKind::TapScreen);
    EXPECT_EQ(screen->screenPoint, glm::vec2(10.5f, 1900.0f));
}

TEST(ScriptParse, MalformedLinesNameTheirLineAndTheFault)
{
    struct Case
    {
        const char* line;
        const char* fault;
    };
    // Commands and modes are case-sensitive, as "Dump" and "highscoregame" show. Not-a-number
    // needs its own case because it compares false with every bound, so a plain check for too
    // small or too large would let it through. The value 99999999999 is a whole number but exceeds
    // 2147483647, the largest 32-bit one.
    const Case cases[] = {
        {"tapp 1 2", "unknown command 'tapp'"},
        {"Dump", "unknown command 'Dump'"},
        {"wait", "expected wait SECONDS"},
        {"wait 1 2", "expected wait SECONDS"},
        {"wait -1", "not a duration"},
        {"wait 3s", "not a duration"},
        {"wait nan", "not a duration"},
        {"wait 1e300", "not a duration"},
        {"wait 86400.5", "not a duration"},
        {"until MainMenu 1e300", "not a timeout"},
        {"idle 90000", "not a timeout"},
        {"until", "expected until MODE"},
        {"until Playing", "unknown mode 'Playing'"},
        {"until highscoregame", "unknown mode"},
        {"until HighscoreGame soon", "not a timeout"},
        {"idle 1 2", "expected idle"},
        {"idle -5", "not a timeout"},
        {"tap 1", "expected tap X Y"},
        {"tap 1 2 3", "expected tap X Y"},
        {"tap 5 0", "from 0 to 4"},
        {"tap 0 -1", "from 0 to 4"},
        {"tap 1.5 2", "from 0 to 4"},
        {"tap-screen 10", "expected tap-screen"},
        {"tap-screen x 10", "not a screen point"},
        {"press", "expected press escape"},
        {"press enter", "unknown key 'enter'"},
        {"raise", "expected raise EVENT"},
        {"raise OnNoSuchEvent", "unknown event 'OnNoSuchEvent'"},
        {"raise OnNewGame 1.5", "not a 32-bit integer"},
        {"raise OnNewGame 99999999999", "not a 32-bit integer"},
        {"raise OnNewGame 1 2", "expected raise EVENT"},
        {"click", "expected click NAME"},
        {"click New Game", "expected click NAME"},
        {"dump all", "no arguments"},
        {"quit now", "no arguments"},
    };
    for (const Case& malformed : cases)
    {
        SCOPED_TRACE(malformed.line);
        try
        {
            ParseScriptLine(malformed.line, 12, OnlyOnNewGame);
            // Reached only if the parser did not throw. The failure is recorded without leaving
            // the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        }
        catch (const ScriptError& error)
        {
            EXPECT_EQ(error.Line(), 12);
            const std::string text = error.what();
            // A backward search from position 0 can match only at the very start, so this checks
            // that the message begins with the line number.
            EXPECT_EQ(text.rfind("line 12: ", 0), 0u) << text;
            EXPECT_NE(text.find(malformed.fault), std::string::npos) << text;
        }
    }
}

// ---- Running scripts -------------------------------------------------------------------------------

class ScriptTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so every test starts with its own
    // folder. Tests that need several unrelated stores create more folders themselves.
    test::TempFolder folder;
};

TEST_F(ScriptTest, ANewGameStartsWithEightApartBuildingsAndTapsPlaceTheQueueHead)
{
    ScriptedRun run(OptionsFor(folder, 11));
    const std::vector<Json> started = run.Run(NEW_GAME);
    ASSERT_EQ(started.size(), 1u);
    Json before = started[0];
    EXPECT_EQ(before.at("mode"), "HighscoreGame");
    EXPECT_EQ(before.at("isRunning"), true);
    EXPECT_EQ(before.at("isGridReady"), true);
    const std::vector<int> startBoard = BoardOf(before);
    ASSERT_EQ(startBoard.size(), static_cast<size_t>(rules::TILE_COUNT));
    EXPECT_EQ(CountBuildings(startBoard), 8);
    for (int index = 0; index < rules::TILE_COUNT; ++index)
    {
        if (startBoard[static_cast<size_t>(index)] == rules::EMPTY)
            continue;
        for (int neighbor : NeighborsOf(index))
            EXPECT_EQ(startBoard[static_cast<size_t>(neighbor)], rules::EMPTY)
                << "starting buildings on " << index << " and " << neighbor << " share an edge";
    }
    // Scores are looked up by building type. With no merges yet, the population must be the plain
    // sum over the buildings on the board.
    const std::vector<int32_t> mergeScore = run.driver.View().Shared().mergeScore;
    int32_t startPopulation = 0;
    for (int type : startBoard)
        if (type != rules::EMPTY)
            startPopulation += mergeScore.at(static_cast<size_t>(type));
    EXPECT_EQ(before.at("populationScore"), startPopulation);

    // Taps where the head cannot merge: each puts exactly the head on the tapped tile and moves the queue.
    for (int move = 0; move < 3; ++move)
    {
        SCOPED_TRACE("move " + std::to_string(move));
        const std::vector<int> queue = before.at("queue").get<std::vector<int>>();
        ASSERT_EQ(queue.size(), 3u);
        std::vector<int> expected = BoardOf(before);
        // Any merge would change more than one tile and add a different score. Choosing a tile
        // away from the head's own type keeps the expected board to a single change.
        const int tile = LoneFreeTile(expected, queue[0]);
        ASSERT_NE(tile, -1);
        expected[static_cast<size_t>(tile)] = queue[0];

        const std::vector<Json> after = run.Run(TapLine(tile));
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(BoardOf(after[0]), expected);
        EXPECT_EQ(after[0].at("populationScore"),
                  before.at("populationScore").get<int>() + mergeScore.at(static_cast<size_t>(queue[0])));
        // The head is used up and the two entries behind it move forward, so a queue of 1, 0, 2
        // becomes 0, 2 and a new one. The new entry is drawn by the game and is not checked.
        const std::vector<int> next = after[0].at("queue").get<std::vector<int>>();
        ASSERT_EQ(next.size(), 3u);
        EXPECT_EQ(next[0], queue[1]);
        EXPECT_EQ(next[1], queue[2]);
        EXPECT_GT(after[0].at("time").get<double>(), before.at("time").get<double>());
        // Each move is measured against the one before it, so a wrong score or queue shows at the
        // move that caused it.
        before = after[0];
    }
    EXPECT_EQ(CountBuildings(BoardOf(before)), 8 + 3);
}

TEST_F(ScriptTest, TheSameSeedGivesTheSameDumps)
{
    const std::string script = std::string(NEW_GAME) + "tap 2 2\nidle\ntap 0 4\nidle\ndump\n";
    auto play = [&](uint64_t seed) {
        // A folder of its own for each play keeps anything saved by one game from reaching the
        // next, so the seed is the only thing that differs.
        test::TempFolder data;
        ScriptedRun run(OptionsFor(data, seed));
        return run.Run(script);
    };
    const std::vector<Json> first = play(5);
    const std::vector<Json> again = play(5);
    const std::vector<Json> other = play(6);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first, again);
    EXPECT_NE(BoardOf(first[0]), BoardOf(other[0])) << "the board does not depend on the seed";
}

TEST_F(ScriptTest, AWholeScriptIsCheckedBeforeItRunsButAStreamRunsLineByLine)
{
    const std::string script = "dump\nwait 1\n\n# a note\nwiat 2\ndump\n";
    {
        ScriptedRun run(OptionsFor(folder, 1));
        const double start = run.driver.View().GameTime();
        try
        {
            run.Run(script);
            ADD_FAILURE() << "the script ran";
        }
        catch (const ScriptError& error)
        {
            EXPECT_EQ(error.Line(), 5);
            EXPECT_NE(std::string(error.what()).find("'wiat'"), std::string::npos) << error.what();
        }
        EXPECT_EQ(run.output.str(), "");
        // Together with the empty output this shows that neither the dump nor the wait before the
        // bad line was carried out.
        EXPECT_EQ(run.driver.View().GameTime(), start);
    }
    {
        ScriptedRun run(OptionsFor(folder, 1));
        std::istringstream input(script);
        // Here the lines before the bad one do run, so the first dump has been printed by the time
        // the error is thrown.
        EXPECT_THROW(run.runner.RunInteractive(input), ScriptError);
        const std::string printed = run.output.str();
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    }
}

TEST_F(ScriptTest, CommandsTheGameCannotServeAreErrorsOfTheirLine)
{
    struct Case
    {
        const char* script;
        int line;
        const char* fault;
    };
    // All of these lines parse, so the errors come from running them, and each must name the
    // command that failed and not an earlier one. The short timeouts keep the failing waits brief.
    const Case cases[] = {
        {"until MainMenu\nuntil GameOver 2", 2, "still MainMenu, not GameOver"},
        {"until MainMenu\nraise OnNewGame\nidle 1", 3, "idle: the board did not become ready"},
        {"until MainMenu\nclick NoSuchButton", 2, "click: no scene object named 'NoSuchButton'"},
        {"until MainMenu\nclick Game", 2, "is not a widget"},
        {"until MainMenu\ntap 1 1", 2, "tap: there is no board"},
    };
    for (const Case& failing : cases)
    {
        SCOPED_TRACE(failing.script);
        test::TempFolder data;
        ScriptedRun run(OptionsFor(data, 1));
        try
        {
            run.Run(failing.script);
            ADD_FAILURE() << "the script ran to its end";
        }
        catch (const ScriptError& error)
        {
            EXPECT_EQ(error.Line(), failing.line);
            EXPECT_NE(std::string(error.what()).find(failing.fault), std::string::npos) << error.what();
        }
    }
}

TEST_F(ScriptTest, ARaiseItsHandlerCannotUseIsAnErrorOfItsLineAndTheScriptGoesOn)
{
    ScriptedRun run(OptionsFor(folder, 3));
    {
        // The main menu: no score pop-up without its arguments, no joker without the menu.
        test::LogCapture log;
        // A handler that rejects its event is logged and does not throw. The dump on the last line
        // is the proof that the script went on past both raises.
        const std::vector<Json> dumps = run.Run("until MainMenu\nraise OnShowAdditionalScore\n"
                                                "raise OnPlaceJokerBuilding 99\ndump\n");
        ASSERT_EQ(dumps.size(), 1u);
        EXPECT_EQ(dumps[0].at("mode"), "MainMenu");
        EXPECT_NE(log.All().find("line 2: raise: OnShowAdditionalScore: "), std::string::npos) << log.All();
    }
    const Json before = run.Run(NEW_GAME).at(0);
    test::LogCapture log;
    const std::vector<Json> dumps = run.Run("raise OnJokerMenu\n"
                                            "until JokerMenu\n"
                                            "raise OnPlaceJokerBuilding 99\n"
                                            "raise OnPlaceJokerBuilding -1\n"
                                            "raise OnPlaceJokerBuilding 8\n"
                                            "raise OnPlaceJokerBuilding 7\n"
                                            "raise OnPlaceJokerBuilding\n"
                                            "raise OnShowAdditionalScore\n"
                                            "wait 1\n"
                                            "dump\n");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].at("mode"), "JokerMenu");
    // The rejected placements must cost nothing: the queue and the joker cards are as they were
    // before the menu was opened.
    EXPECT_EQ(dumps[0].at("queue"), before.at("queue"));
    EXPECT_EQ(dumps[0].at("currentJokerCards"), before.at("currentJokerCards"));
    const std::string all = log.All();
    for (const char* line : {"line 3: raise: OnPlaceJokerBuilding: the joker menu offers no building type 99",
                             "line 4: raise: OnPlaceJokerBuilding: the joker menu offers no building type -1",
                             "line 5: raise: OnPlaceJokerBuilding: the joker menu offers no building type 8",
                             "line 6: raise: OnPlaceJokerBuilding: the joker menu offers no building type 7",
                             "line 7: raise: OnPlaceJokerBuilding: the joker menu offers no building type 7",
                             "line 8: raise: OnShowAdditionalScore: "})
        EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
}

TEST_F(ScriptTest, UntilGivesUpAtItsTimeoutInGameTime)
{
    ScriptedRun run(OptionsFor(folder, 1));
    const double start = run.Dump().at("time").get<double>();
    EXPECT_THROW(run.Run("until GameOver 2.5"), ScriptError);
    // Game time moves a frame at a time, so the wait need not stop exactly 2.5 seconds after its
    // start, and a small tolerance is allowed. The dump also shows that the runner can still be
    // used after an error.
    EXPECT_NEAR(run.Dump().at("time").get<double>(), start + 2.5, 1.0 / 30.0);
}

TEST_F(ScriptTest, ClickingTheNewGameButtonStartsAGame)
{
    ScriptedRun run(OptionsFor(folder, 1));
    // This goes through the button itself instead of raising the event. The eight starting
    // buildings must already be there while the tutorial hint is showing.
    const std::vector<Json> dumps = run.Run("until MainMenu\nclick NewGame\nuntil Tutorial 30\ndump\n");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(CountBuildings(BoardOf(dumps[0])), 8);
}

TEST_F(ScriptTest, AContinuedGameShowsTheBoardAndQueueItWasLeftWith)
{
    Json left;
    {
        ScriptedRun run(OptionsFor(folder, 21));
        const Json started = run.Run(NEW_GAME).at(0);
        std::vector<int> board = BoardOf(started);
        std::string taps;
        // Takes the first three tiles that are free on the starting board. Merges do no harm here,
        // since only the state after the last tap is compared later.
        for (int index = 0, placed = 0; index < rules::TILE_COUNT && placed < 3; ++index)
            if (board[static_cast<size_t>(index)] == rules::EMPTY)
            {
                taps += TapLine(index);
                ++placed;
            }
        left = run.Run(taps).back();
        // Escape right after the board settles pauses the game back to the main menu, keeping the save.
        const std::vector<Json> paused = run.Run("press escape\nuntil MainMenu 10\ndump\nquit\ndump\n");
        ASSERT_EQ(paused.size(), 1u) << "quit ends the script";
        EXPECT_EQ(paused[0].at("mode"), "MainMenu");
        EXPECT_EQ(run.Run("dump").size(), 1u) << "quit ends only the script, not the runner";
    }
    // The first application is gone by now, and this one opens the same folder. The different seed
    // matters: a matching board can then only come from the save and not from the same random
    // start.
    ScriptedRun run(OptionsFor(folder, 99));
    const std::vector<Json> dumps = run.Run("until MainMenu\nraise OnContinueGame\nuntil HighscoreGame 30\nidle\ndump\n");
    ASSERT_EQ(dumps.size(), 1u);
    const Json& continued = dumps[0];
    EXPECT_EQ(continued.at("board"), left.at("board"));
    EXPECT_EQ(continued.at("queue"), left.at("queue"));
    for (const char* key : {"populationScore", "currentJokerPoints", "jokerPointLimit", "currentJokerCards"})
        EXPECT_EQ(continued.at(key), left.at(key)) << key;
    EXPECT_EQ(continued.at("isGridReady"), true);
}

TEST_F(ScriptTest, ADumpHasTheKeysOfItsTableAndNoBoardBeforeAGame)
{
    ScriptedRun run(OptionsFor(folder, 1));
    const Json dump = run.Run("until MainMenu\ndump").at(0);
    std::set<std::string> keys;
    for (const auto& [key, value] : dump.items())
        keys.insert(key);
    std::set<std::string> tableKeys;
    for (const DumpField& field : DumpFields())
        tableKeys.insert(field.key);
    EXPECT_EQ(keys, tableKeys);
    // A set drops duplicates, so a key listed twice would leave the set smaller than the table.
    EXPECT_EQ(keys.size(), DumpFields().size()) << "a key appears twice in the table";
    // Renaming a key in the table would change both sets above alike and go unnoticed there. This
    // fixed list catches it for the keys that scripts rely on.
    for (const char* key : {"time", "mode", "isRunning", "isGridReady", "populationScore", "currentJokerPoints",
                            "jokerPointLimit", "currentJokerCards", "highestBuilding", "board", "queue"})
        EXPECT_TRUE(keys.count(key)) << key;
    EXPECT_EQ(dump.at("mode"), "MainMenu");
    EXPECT_EQ(dump.at("isGridReady"), false);
    // Without a game the board still has its full length, with every tile empty, while the queue
    // has no entries at all.
    EXPECT_EQ(BoardOf(dump), std::vector<int>(rules::TILE_COUNT, rules::EMPTY));
    EXPECT_EQ(dump.at("queue"), Json::array());
}

TEST_F(ScriptTest, EveryPrintedLineIsFlushedAtOnce)
{
    // Records how much had been written each time the stream was flushed.
    struct FlushRecorder : std::stringbuf
    {
        std::vector<size_t> flushedAt;
        // Flushing an output stream ends up in this call on its buffer. The size at that moment
        // tells how much text a reader would have received, and returning 0 reports success, as -1
        // would put the stream into an error state.
        int sync() override
        {
            flushedAt.push_back(str().size());
            return 0;
        }
    };
    Application application(OptionsFor(folder, 1));
    GameDriver driver(application.GetEngine(), application.GetBackend());
    FlushRecorder recorder;
    std::ostream output(&recorder);
    ScriptRunner runner(driver, output);
    std::istringstream input("dump\nwait 0.5\ndump\n");
    runner.RunInteractive(input);
    const std::string text = recorder.str();
    // If there is no line break, find returns the largest possible value and adding 1 wraps round
    // to 0, which the check below catches.
    const size_t firstEnd = text.find('\n') + 1;
    ASSERT_GT(firstEnd, 0u);
    // Expects exactly two flushes, one at the end of each dump, and none for the wait. With dumps
    // of 200 and 210 characters the record would be 200 and 410.
    EXPECT_EQ(recorder.flushedAt, (std::vector<size_t>{firstEnd, text.size()}));
}

} // namespace
} // namespace velmora
