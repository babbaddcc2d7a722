/*
 * Reads and checks replay files, exports finished games from the settings store, and starts or
 * finishes a replay or a daily city in a running engine. Starting follows a fixed order: wait for
 * the main menu, store the choices in CityChoices and GameSession, then raise the named event that
 * acts on them. RunReplayToEnd belongs after StartReplay, because it takes its time limit from the
 * chosen playback and polls the outcome of the ReplayPlayer.
 */
#include "app/ReplayCommands.h"

#include "app/GameView.h"
#include "core/GameEvent.h"
#include "game/CityChoices.h"
#include "game/ReplayPlayer.h"
#include "platform/Engine.h"
#include "platform/frame/Time.h"
#include "platform/store/SettingsStore.h"
#include "services/GameSession.h"
#include "services/GameState.h"

#include <fstream>
#include <sstream>

namespace velmora
{

namespace
{
// Replays are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t MAX_REPLAY_BYTES = 1 << 20;
// Seconds of game time the start may take to reach the main menu.
constexpr double MENU_TIMEOUT_SECONDS = 60.0;
// Seconds of game time a replay may take per input, beyond a fixed margin, before it counts as stuck.
constexpr double SECONDS_PER_INPUT = 8.0;
constexpr double REPLAY_MARGIN_SECONDS = 120.0;

// Both start functions call this first. The limit counts game time, not wall time, so a slow
// machine gets as many frames as a fast one.
void AwaitMainMenu(Engine& engine)
{
    const GameView view(engine);
    const double end = Time::GameTime() + MENU_TIMEOUT_SECONDS;
    // Before the controller starts, the mode reads as its default, which is the main menu's.
    while (!view.HasStarted() || view.Mode() != GameAction::MainMenu)
    {
        if (Time::GameTime() >= end)
            throw std::runtime_error("the main menu never appeared");
        engine.Frame();
    }
}

// Loads the event as an asset by its folder and name; a name without an asset throws instead of
// being passed over.
void RaiseEvent(Engine& engine, const char* name)
{
    GameEvent* event = engine.GetResources().LoadAsset<GameEvent>(std::string(GameEvent::RESOURCE_FOLDER) + name);
    if (!event)
        throw std::runtime_error(std::string("no named event ") + name);
    event->Raise();
}
} // namespace

rules::Replay ReadReplayFile(const std::filesystem::path& file, const rules::ReplayRules& gameRules)
{
    // With an error code, a missing file does not throw a filesystem_error, so the caller gets a
    // ReplayFileError with the path.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        throw ReplayFileError("cannot read the replay " + file.string() + ": " + error.message());
    // Tested before reading, so a huge file is never loaded into memory. A file of exactly 1048576
    // bytes still passes.
    if (size > MAX_REPLAY_BYTES)
        throw ReplayFileError(file.string() + " is not a Velmora replay (far too large)");
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in)
        throw ReplayFileError("cannot read the replay " + file.string());
    const rules::ParsedReplay parsed = rules::ParseReplay(text.str());
    if (!parsed.replay)
        throw ReplayFileError(file.string() + ": " + parsed.error.Describe());
    // Parsing settles only the form of the text; this second check holds the parsed replay against
    // the rules the caller passed in.
    const rules::Verification verified = rules::VerifyReplay(*parsed.replay, gameRules);
    if (!verified.Ok())
        throw ReplayFileError(file.string() + ": " + verified.error.Describe());
    return *parsed.replay;
}

void ExportReplay(const std::filesystem::path& dataDir, std::string_view which, const std::filesystem::path& file)
{
    if (which != "best" && which != "last")
        throw ReplayFileError("--export-replay: expected best or last, not '" + std::string(which) + "'");
    const std::filesystem::path storeFile = dataDir / "settings.db";
    if (!std::filesystem::exists(storeFile))
        throw ReplayFileError("there is no saved data in " + dataDir.string() + " to export a replay from");
    // GameState takes no store argument, so the opened one is made current for the load and
    // detached again before the unique_ptr destroys it.
    const std::unique_ptr<SettingsStore> store = SettingsStore::Open(storeFile);
    SettingsStore::SetCurrent(store.get());
    const std::string text = which == "best" ? GameState::LoadBestReplay() : GameState::LoadLastReplay();
    SettingsStore::SetCurrent(nullptr);
    if (text.empty())
        throw ReplayFileError("no game has been finished yet, so there is no " + std::string(which) + " replay");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes what is still buffered, so a late failure such as a full disk shows in the
    // stream state tested next.
    out.close();
    if (!out)
        throw ReplayFileError("cannot write the replay to " + file.string());
}

void StartDailyCity(Engine& engine, std::optional<std::string> date)
{
    AwaitMainMenu(engine);
    // The date is set before the raise, so that it is in place when the event is handled.
    CityChoices::SetDailyDate(std::move(date));
    RaiseEvent(engine, "OnDailyCity");
}

void StartReplay(Engine& engine, rules::Replay replay, bool fast, bool stay)
{
    AwaitMainMenu(engine);
    CityChoices::SetFastReplay(fast);
    // The sense is inverted here: stay means the player must not leave after the replay.
    CityChoices::SetLeaveAfterReplay(!stay);
    GameSession::ChoosePlayback(std::move(replay));
    RaiseEvent(engine, "OnWatchReplay");
}

bool RunReplayToEnd(Engine& engine, std::string& failure)
{
    const rules::Replay* replay = GameSession::Playback();
    // The limit grows with the replay's length: 50 inputs give 120 + 50 * 8 = 520 seconds, and no
    // playback leaves the margin of 120.
    const double budget =
        REPLAY_MARGIN_SECONDS + SECONDS_PER_INPUT * static_cast<double>(replay ? replay->inputs.size() : 0);
    const double end = Time::GameTime() + budget;
    // The player is made by the raise in the frame that handles it.
    engine.Frame();
    while (ReplayPlayer::LastOutcome() == ReplayPlayer::Outcome::Running)
    {
        if (Time::GameTime() >= end)
        {
            failure = "the replay did not end within " + std::to_string(static_cast<int>(budget)) + " s of game time";
            return false;
        }
        engine.Frame();
    }
    // This is set on success too, so callers must go by the return value and not by whether the
    // text is empty.
    failure = ReplayPlayer::LastMessage();
    return ReplayPlayer::LastOutcome() == ReplayPlayer::Outcome::Reached;
}

} // namespace velmora
