#pragma once

#include "app/GameDriver.h"
#include "core/GameAction.h"

#include <cstdint>
#include <functional>
#include <glm/vec2.hpp>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace velmora
{

// Commands of a script, one a line; blank lines and lines starting with # are skipped.
//
//   wait SECONDS            run frames for that much game time
//   until MODE [TIMEOUT]    run until the mode (a GameAction name) is MODE; a timeout is an error
//   idle [TIMEOUT]          run until the board accepts a tap, or the game on it is over
//   tap X Y                 tap the centre of tile (X, Y); runs the press and the release frame
//   tap-screen PX PY        the same at a screen point in pixels, origin top left
//   press escape            press the escape (back) key; runs that frame
//   raise EVENT [INT]       raise the named event now, with one int event argument where given
//   click NAME              press and release the pointer over the widget on the scene object NAME
//   dump                    print the game's state as one line of JSON
//   locate NAME             print the widget's screen rectangle in pixels as JSON (x, y, width, height)
//   locate tile X Y         the same for the top face of tile (X, Y)
//   quit                    stop here
//
// Timeouts are seconds of game time (default DEFAULT_TIMEOUT_SECONDS).
enum class ScriptCommandKind
{
    Wait,
    Until,
    Idle,
    Tap,
    TapScreen,
    PressEscape,
    Raise,
    Click,
    Dump,
    Locate,
    Quit,
};

struct ScriptCommand
{
    ScriptCommandKind kind = ScriptCommandKind::Dump;
    int line = 0;
    double seconds = 0.0; // wait: the duration; until and idle: the timeout
    GameAction mode = GameAction::MainMenu;
    int tileX = 0;
    int tileY = 0;
    glm::vec2 screenPoint{0.0f};
    std::string name; // raise: the event; click and locate: the scene object (locate tile: empty)
    std::optional<int32_t> argument;
};

// A malformed line, or a command the game could not carry out; the text begins with the line number.
class ScriptError : public AutomationError
{
public:
    ScriptError(int lineNumber, const std::string& message);
    int Line() const { return line; }

private:
    int line;
};

// Whether a named event exists.
using EventLookup = std::function<bool(std::string_view eventName)>;

// Parses one line (1-based number line); nullopt for a blank or comment line. ScriptError for an
// unknown command, wrong arguments, an unknown mode or an unknown event.
std::optional<ScriptCommand> ParseScriptLine(std::string_view text, int line, const EventLookup& isKnownEvent);

// The mode named name ("HighscoreGame"), or nullopt.
std::optional<GameAction> ParseGameAction(std::string_view name);

// Runs scripts against the headless game. Every line it prints is flushed at once, so that a program
// on the other end of a pipe sees each dump as it happens.
class ScriptRunner
{
public:
    static constexpr double DEFAULT_TIMEOUT_SECONDS = 60.0;

    ScriptRunner(GameDriver& gameDriver, std::ostream& output);

    // Runs a whole script; every line is checked before the first one runs.
    void RunScript(std::istream& script);
    // Runs each line as it arrives, until the end of the input or quit.
    void RunInteractive(std::istream& input);
    // Runs one command; false after quit.
    bool Execute(const ScriptCommand& command);

private:
    std::optional<ScriptCommand> Parse(std::string_view text, int line) const;

    GameDriver& driver;
    std::ostream& out;
};

} // namespace velmora
