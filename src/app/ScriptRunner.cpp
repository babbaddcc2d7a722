/*
 * Turns lines of text into ScriptCommand values and carries them out through the GameDriver.
 * Parsing changes nothing in the game and only asks it whether an event exists, which lets
 * RunScript check a whole file before its first command runs, while RunInteractive parses and
 * executes line by line. Execute sends each command to the driver, the view or the output. An
 * AutomationError raised on the way comes out as a ScriptError that names the line and the
 * command.
 */
#include "app/ScriptRunner.h"

#include "app/Locate.h"
#include "platform/FromChars.h"
#include "platform/log/Log.h"

#include <charconv>
#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

namespace velmora
{

namespace
{
// ParseGameAction knows only the modes listed here; a new GameAction has to be added before a
// script can wait for it.
constexpr GameAction ALL_MODES[] = {GameAction::MainMenu,  GameAction::HighscoreGame, GameAction::GameOver,
                                    GameAction::JokerMenu, GameAction::Tutorial,      GameAction::Busy};

// The words are views into text, so the caller must keep the text alive while using them. Counting
// \r as a blank lets scripts with Windows line ends work.
std::vector<std::string_view> SplitWords(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size())
    {
        const size_t start = text.find_first_not_of(" \t\r", at);
        // Only blanks are left, as at the end of a line with trailing spaces.
        if (start == std::string_view::npos)
            break;
        size_t end = text.find_first_of(" \t\r", start);
        // The last word runs to the end of the text when no blank follows it.
        if (end == std::string_view::npos)
            end = text.size();
        words.push_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

// The whole word as a number, or nullopt: trailing text such as the "s" of "3s" is a fault.
template <typename T> std::optional<T> ParseNumber(std::string_view word)
{
    T value{};
    const auto [end, error] = FromChars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

// Game time a script may wait for at most, in one command: a day. A larger value is a typo, and one like
// 1e300 would run frames for ever.
constexpr double MAX_SECONDS = 24.0 * 60.0 * 60.0;

std::optional<double> ParseSeconds(std::string_view word)
{
    const std::optional<double> seconds = ParseNumber<double>(word);
    // The finite test is needed besides the bounds: NaN compares false with both of them and would
    // otherwise pass.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0.0 || *seconds > MAX_SECONDS)
        return std::nullopt;
    return seconds;
}

// These words repeat the verbs that ParseScriptLine accepts, so that log lines and errors show
// what the script's author typed. A new kind needs a case here as well as there; without one it
// would be reported as plain "command".
std::string_view CommandName(ScriptCommandKind kind)
{
    switch (kind)
    {
    case ScriptCommandKind::Wait:
        return "wait";
    case ScriptCommandKind::Until:
        return "until";
    case ScriptCommandKind::Idle:
        return "idle";
    case ScriptCommandKind::Tap:
        return "tap";
    case ScriptCommandKind::TapScreen:
        return "tap-screen";
    case ScriptCommandKind::PressEscape:
        return "press";
    case ScriptCommandKind::Raise:
        return "raise";
    case ScriptCommandKind::Click:
        return "click";
    case ScriptCommandKind::Dump:
        return "dump";
    case ScriptCommandKind::Locate:
        return "locate";
    case ScriptCommandKind::Quit:
        return "quit";
    }
    return "command";
}

std::string Quoted(std::string_view word)
{
    return "'" + std::string(word) + "'";
}
} // namespace

// The number goes into the text for people and into the field for callers, who need not parse the
// message to get it.
ScriptError::ScriptError(int lineNumber, const std::string& message)
    : AutomationError("line " + std::to_string(lineNumber) + ": " + message), line(lineNumber)
{
}

// The match is exact, including upper and lower case, because it compares with the names
// GameActionName gives.
std::optional<GameAction> ParseGameAction(std::string_view name)
{
    for (GameAction mode : ALL_MODES)
        if (GameActionName(mode) == name)
            return mode;
    return std::nullopt;
}

// Splits the line, picks the branch by its first word and fills just the fields which that kind
// uses; the others keep their defaults. Each branch checks the argument count before it reads
// words by index.
std::optional<ScriptCommand> ParseScriptLine(std::string_view text, int line, const EventLookup& isKnownEvent)
{
    const std::vector<std::string_view> words = SplitWords(text);
    // SplitWords yields no empty word, so front() is valid. Only a # at the start makes a comment:
    // "tap 1 2 # corner" has four arguments more or less than expected and is refused.
    if (words.empty() || words[0].front() == '#')
        return std::nullopt;

    const std::string_view verb = words[0];
    const size_t argumentCount = words.size() - 1;
    // This builds the error without throwing it, so the throw stands visibly at each use.
    // expectArguments does throw, and the words it has counted may be indexed after it returns.
    auto fail = [&](const std::string& message) { return ScriptError(line, std::string(verb) + ": " + message); };
    auto expectArguments = [&](size_t least, size_t most, const char* usage) {
        if (argumentCount < least || argumentCount > most)
            throw fail(std::string("expected ") + usage);
    };

    ScriptCommand command;
    command.line = line;
    if (verb == "wait")
    {
        expectArguments(1, 1, "wait SECONDS");
        const std::optional<double> seconds = ParseSeconds(words[1]);
        if (!seconds)
            throw fail("not a duration in seconds from 0 to 86400: " + Quoted(words[1]));
        command.kind = ScriptCommandKind::Wait;
        command.seconds = *seconds;
    }
    else if (verb == "until" || verb == "idle")
    {
        const bool isUntil = verb == "until";
        // This is the number of required arguments, so the optional timeout is word first + 1:
        // word 2 in "until GameOver 30" and word 1 in "idle 30".
        const size_t first = isUntil ? 1 : 0;
        expectArguments(first, first + 1, isUntil ? "until MODE [TIMEOUT]" : "idle [TIMEOUT]");
        command.kind = isUntil ? ScriptCommandKind::Until : ScriptCommandKind::Idle;
        if (isUntil)
        {
            const std::optional<GameAction> mode = ParseGameAction(words[1]);
            if (!mode)
                throw fail("unknown mode " + Quoted(words[1]));
            command.mode = *mode;
        }
        command.seconds = ScriptRunner::DEFAULT_TIMEOUT_SECONDS;
        if (argumentCount > first)
        {
            const std::optional<double> timeout = ParseSeconds(words[first + 1]);
            if (!timeout)
                throw fail("not a timeout in seconds from 0 to 86400: " + Quoted(words[first + 1]));
            command.seconds = *timeout;
        }
    }
    else if (verb == "tap")
    {
        expectArguments(2, 2, "tap X Y");
        const std::optional<int> x = ParseNumber<int>(words[1]);
        const std::optional<int> y = ParseNumber<int>(words[2]);
        // Tiles count from 0, so the highest coordinate is one less than the side of the board.
        const int last = rules::BOARD_SIDE - 1;
        if (!x || !y || *x < 0 || *y < 0 || *x > last || *y > last)
            throw fail("tile coordinates are whole numbers from 0 to " + std::to_string(last));
        command.kind = ScriptCommandKind::Tap;
        command.tileX = *x;
        command.tileY = *y;
    }
    else if (verb == "tap-screen")
    {
        expectArguments(2, 2, "tap-screen PX PY");
        const std::optional<float> px = ParseNumber<float>(words[1]);
        const std::optional<float> py = ParseNumber<float>(words[2]);
        // Only the numbers themselves are checked; the size of the screen is not known while
        // parsing.
        if (!px || !py || !std::isfinite(*px) || !std::isfinite(*py))
            throw fail("not a screen point in pixels");
        command.kind = ScriptCommandKind::TapScreen;
        command.screenPoint = {*px, *py};
    }
    else if (verb == "press")
    {
        expectArguments(1, 1, "press escape");
        if (words[1] != "escape")
            throw fail("unknown key " + Quoted(words[1]) + " (only escape)");
        command.kind = ScriptCommandKind::PressEscape;
    }
    else if (verb == "raise")
    {
        expectArguments(1, 2, "raise EVENT [INT]");
        // Asking now means that a misspelt event stops a script file before any of its commands
        // has run.
        if (!isKnownEvent(words[1]))
            throw fail("unknown event " + Quoted(words[1]));
        command.kind = ScriptCommandKind::Raise;
        command.name = std::string(words[1]);
        if (argumentCount == 2)
        {
            // The argument stays unset without a second word, which keeps "raise EVENT" distinct
            // from "raise EVENT 0".
            command.argument = ParseNumber<int32_t>(words[2]);
            if (!command.argument)
                throw fail("the event argument is not a 32-bit integer: " + Quoted(words[2]));
        }
    }
    else if (verb == "click")
    {
        expectArguments(1, 1, "click NAME");
        command.kind = ScriptCommandKind::Click;
        command.name = std::string(words[1]);
    }
    else if (verb == "locate")
    {
        command.kind = ScriptCommandKind::Locate;
        // A single argument is taken as an object name, whatever it says: "locate tile" looks for
        // an object called tile. Only the form with three arguments means a board tile.
        if (argumentCount == 1)
        {
            command.name = std::string(words[1]);
            return command;
        }
        expectArguments(3, 3, "locate NAME or locate tile X Y");
        const std::optional<int> x = ParseNumber<int>(words[2]);
        const std::optional<int> y = ParseNumber<int>(words[3]);
        const int last = rules::BOARD_SIDE - 1;
        if (words[1] != "tile" || !x || !y || *x < 0 || *y < 0 || *x > last || *y > last)
            throw fail("expected locate tile X Y, whole numbers from 0 to " + std::to_string(last));
        // The name stays empty here, and Execute tells the two forms of locate apart by that.
        command.tileX = *x;
        command.tileY = *y;
    }
    else if (verb == "dump" || verb == "quit")
    {
        expectArguments(0, 0, "no arguments");
        command.kind = verb == "dump" ? ScriptCommandKind::Dump : ScriptCommandKind::Quit;
    }
    else
    {
        // This does not use fail, which would put the unknown word in front of the message that
        // already quotes it.
        throw ScriptError(line, "unknown command " + Quoted(verb));
    }
    return command;
}

ScriptRunner::ScriptRunner(GameDriver& gameDriver, std::ostream& output) : driver(gameDriver), out(output) {}

std::optional<ScriptCommand> ScriptRunner::Parse(std::string_view text, int line) const
{
    // The lookup goes to the driver, so known events are those of the game this runner drives.
    return ParseScriptLine(text, line, [this](std::string_view name) { return driver.IsKnownEvent(name); });
}

// Two passes: the first parses everything and throws at the first bad line, the second executes.
// Lines after a quit are therefore checked although they never run, and a command that fails ends
// the script with its exception.
void ScriptRunner::RunScript(std::istream& script)
{
    std::vector<ScriptCommand> commands;
    std::string text;
    // Skipped lines count too, so the numbers in errors match those in an editor.
    for (int line = 1; std::getline(script, text); ++line)
        if (std::optional<ScriptCommand> command = Parse(text, line))
            commands.push_back(std::move(*command));
    for (const ScriptCommand& command : commands)
        if (!Execute(command))
            return;
}

// Each line is parsed only after the one before it has finished. A bad line therefore throws when
// the earlier ones have already acted on the game.
void ScriptRunner::RunInteractive(std::istream& input)
{
    std::string text;
    for (int line = 1; std::getline(input, text); ++line)
        if (std::optional<ScriptCommand> command = Parse(text, line))
            if (!Execute(*command))
                return;
}

bool ScriptRunner::Execute(const ScriptCommand& command)
{
    const GameView& view = driver.View();
    // What the game logs while the line runs (a handler refusing the line's event, say) names the line.
    const log::ScopedContext context("line " + std::to_string(command.line) + ": " +
                                     std::string(CommandName(command.kind)) + ": ");
    try
    {
        switch (command.kind)
        {
        case ScriptCommandKind::Wait:
            driver.Wait(command.seconds);
            break;
        case ScriptCommandKind::Until:
            // The condition reads the live mode through the view each time the driver tests it;
            // the command's seconds are the limit.
            if (!driver.RunUntil([&] { return view.Mode() == command.mode; }, command.seconds))
            {
                // A stream prints the limit briefly, as 60, where std::to_string would give
                // 60.000000.
                std::ostringstream message;
                message << "the mode is still " << GameActionName(view.Mode()) << ", not "
                        << GameActionName(command.mode) << ", after " << command.seconds << " s";
                throw AutomationError(message.str());
            }
            break;
        case ScriptCommandKind::Idle:
            if (!driver.RunUntil([&] { return view.IsIdle(); }, command.seconds))
            {
                std::ostringstream message;
                message << "the board did not become ready within " << command.seconds << " s (mode "
                        << GameActionName(view.Mode()) << ")";
                throw AutomationError(message.str());
            }
            break;
        case ScriptCommandKind::Tap:
            driver.TapTile(command.tileX, command.tileY);
            break;
        case ScriptCommandKind::TapScreen:
            driver.TapScreen(command.screenPoint);
            break;
        case ScriptCommandKind::PressEscape:
            driver.PressEscape();
            break;
        case ScriptCommandKind::Raise:
            driver.Raise(command.name, command.argument);
            break;
        case ScriptCommandKind::Click:
            driver.Click(command.name);
            break;
        case ScriptCommandKind::Dump:
            out << Dump(view).dump() << std::endl;
            break;
        case ScriptCommandKind::Locate:
            // An empty name marks the tile form; the parser never stores an empty word as a
            // widget's name.
            out << FormatScreenRect(command.name.empty()
                                        ? LocateTile(view, command.tileX, command.tileY)
                                        : LocateWidget(driver.GetEngine(), command.name))
                << std::endl;
            break;
        case ScriptCommandKind::Quit:
            // The callers stop on false. No frame is run and nothing is printed for quit.
            return false;
        }
    }
    catch (const AutomationError& failure)
    {
        // Only automation failures gain the line and command; other exceptions pass through
        // unchanged.
        throw ScriptError(command.line, std::string(CommandName(command.kind)) + ": " + failure.what());
    }
    return true;
}

} // namespace velmora
