/*
 * Runs a rules machine beside the visible board and keeps the seed and accepted inputs that can
 * rebuild the game. A Choose call sets the slot, BeginBoard builds the machine, and then draws,
 * taps and jokers go through it until Save compares both boards and writes the result. All of this
 * shares one static Session. As soon as board and machine disagree, recording stops, but the game
 * itself can still be saved without a replay.
 */
#include "services/GameSession.h"

#include "core/Logger.h"
#include "core/SharedGameData.h"
#include "platform/frame/Random.h"
#include "platform/frame/Time.h"
#include "platform/scene/Resources.h"
#include "rules/SceneRules.h"
#include "rules/WeightedRandomizer.h"
#include "services/GameState.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <fstream>
#include <memory>
#include <iterator>

namespace velmora
{

namespace
{
// The choice of game (slot, date, playback) is set by the Choose calls; the rest belongs to the
// board and is renewed by BeginBoard and StartMachine.
struct Session
{
    GameSlot slot = GameSlot::Normal;
    std::string date;
    std::optional<rules::Replay> playback;

    rules::ReplayRules rules;
    // Null until the first board begins. EndBoard leaves it in place, so the last game can still
    // be read afterwards.
    std::unique_ptr<rules::ReplayMachine> machine;
    // Holds only inputs the machine accepted, in order; playing them from the seed must give the
    // machine's state.
    rules::Replay record;
    // Buildings of the stream the board has taken so far.
    size_t taken = 0;
    bool recording = false;
    // The finished game was filed: a later save of the same board must not file it again.
    bool filed = false;
    // Game time at which this sitting began; secondsBefore adds the time played in earlier
    // sittings.
    double beginTime = 0.0;
    int32_t secondsBefore = 0;
};

Session& Current()
{
    static Session session;
    return session;
}

uint64_t FreshSeed()
{
    // Taken from the engine's generator, so that --seed makes a whole run, board included, repeatable.
    const auto high = static_cast<uint64_t>(Random::Range(0, std::numeric_limits<int>::max()));
    const auto low = static_cast<uint64_t>(Random::Range(0, std::numeric_limits<int>::max()));
    // Each half fits in 31 bits, so the shift keeps them apart and the seed has up to 62 random
    // bits.
    return (high << 31) ^ low;
}

// Logs only on the change from recording to not recording, so repeated refusals after the first
// stay quiet.
void StopRecording(const std::string& why)
{
    Session& session = Current();
    if (session.recording)
        Logger::Log("This game is no longer recorded: " + why, LogLevel::ERROR);
    session.recording = false;
}

// Needs the slot, date and rules to be set already, because the record copies its mode, day and
// fingerprint from them.
void StartMachine(uint64_t seed)
{
    Session& session = Current();
    session.machine = std::make_unique<rules::ReplayMachine>(session.rules, seed);
    session.record = {};
    session.record.seed = seed;
    session.record.rules = session.rules.Fingerprint();
    session.record.mode = session.slot == GameSlot::Daily ? rules::ReplayMode::Daily : rules::ReplayMode::Normal;
    if (session.slot == GameSlot::Daily)
        session.record.date = session.date;
    session.taken = 0;
    session.recording = true;
    session.filed = false;
}

// The continued game's record, played again by the rules up to the saved board; false when it does not
// get there (an older or damaged save).
bool ResumeRecord()
{
    Session& session = Current();
    const std::string text = GameState::LoadCurrentReplay();
    const rules::ParsedReplay parsed = rules::ParseReplay(text);
    if (!parsed.replay)
        return false;
    const rules::Replay& replay = *parsed.replay;
    // Under other weights or prices the same seed and inputs would lead to a different game, so
    // such a record is turned down before anything is replayed.
    if (replay.rules != session.rules.Fingerprint())
        return false;
    StartMachine(replay.seed);
    // StartMachine derived these from the slot; the saved record's own values take their place.
    session.record.mode = replay.mode;
    session.record.date = replay.date;
    for (const rules::ReplayInput& input : replay.inputs)
    {
        // Play returns something only when the rules refuse the input. The half-played machine
        // left behind is replaced by BeginBoard's fallback.
        if (session.machine->Play(input))
            return false;
        session.record.inputs.push_back(input);
    }
    if (!(session.machine->State() == GameState::LoadGame()))
        return false;
    // The saved board already holds these buildings, so the next draw must be the first one after
    // them.
    session.taken = session.machine->Draws().size();
    session.secondsBefore = GameState::LoadCurrentPlaySeconds();
    // A board that was saved full was filed with that save.
    session.filed = session.machine->IsOver();
    return true;
}
} // namespace

// Also clears the day and the replay of an earlier choice. The other two Choose methods call it
// first and then set only what differs.
void GameSession::ChooseNormal()
{
    Session& session = Current();
    session.slot = GameSlot::Normal;
    session.date.clear();
    session.playback.reset();
    GameState::SetSlot(GameSlot::Normal);
}

void GameSession::ChooseDaily(std::string date)
{
    ChooseNormal();
    Session& session = Current();
    session.slot = GameSlot::Daily;
    session.date = std::move(date);
    // Passes the stored string, since the parameter has been moved from.
    GameState::SetSlot(GameSlot::Daily, session.date);
}

void GameSession::ChoosePlayback(rules::Replay replay)
{
    ChooseNormal();
    Session& session = Current();
    session.slot = GameSlot::Playback;
    session.playback = std::move(replay);
    GameState::SetSlot(GameSlot::Playback);
}

// The rules come first because StartMachine and the fingerprint check depend on them. A chosen
// playback takes precedence over isNewGame, so a watched replay never looks at the saved game.
void GameSession::BeginBoard(bool isNewGame)
{
    Session& session = Current();
    session.rules = RulesFromScene();
    session.beginTime = Time::GameTime();
    session.secondsBefore = 0;
    if (session.playback)
    {
        StartMachine(session.playback->seed);
        // StartMachine knows only daily and normal and would label a playback normal, so the
        // watched replay's mode and day are copied over.
        session.record.mode = session.playback->mode;
        session.record.date = session.playback->date;
        return;
    }
    if (isNewGame)
    {
        // The daily seed depends on the date alone, so the same day starts the same stream again.
        StartMachine(session.slot == GameSlot::Daily ? rules::DailySeed(session.date) : FreshSeed());
        return;
    }
    if (!ResumeRecord())
    {
        // The board goes on from its save; its buildings still come from a stream of their own.
        StartMachine(FreshSeed());
        session.taken = session.machine->Draws().size();
        session.recording = false;
        Logger::Log("The saved game has no record that reaches its board; it goes on unrecorded.", LogLevel::WARNING);
    }
}

void GameSession::EndBoard()
{
    ChooseNormal();
}

std::array<int, 8> GameSession::StartingTiles()
{
    Session& session = Current();
    if (!session.machine)
        BeginBoard(true);
    return session.machine->StartingTiles();
}

int GameSession::DrawType()
{
    Session& session = Current();
    if (!session.machine)
        BeginBoard(true);
    // The machine's draws are a growing list and taken is the board's place in it. With 12 draws
    // and taken at 11, this call returns draws[11] and the next finds the list used up unless a
    // move has added more.
    const std::vector<int>& draws = session.machine->Draws();
    if (session.taken < draws.size())
        return draws[session.taken++];
    // The board asks for more than the rules gave (a damaged saved queue): the engine's generator fills in.
    StopRecording("the board drew a building the rules did not");
    std::map<int, int> weights;
    for (size_t i = 0; i < session.rules.nextBlockWeights.size(); ++i)
        weights.emplace(static_cast<int>(i), session.rules.nextBlockWeights[i]);
    return From(weights).TakeOne();
}

void GameSession::RecordTap(int tile)
{
    Session& session = Current();
    if (!session.machine)
        return;
    rules::ReplayInput input;
    input.tile = tile;
    // Read before the tap is played, because the tap itself can draw further buildings.
    input.draw = session.machine->DrawCount();
    if (const std::optional<std::string> broken = session.machine->Tap(tile))
    {
        StopRecording("the rules refuse the tap: " + *broken);
        return;
    }
    session.record.inputs.push_back(input);
}

void GameSession::RecordJoker(int type)
{
    Session& session = Current();
    if (!session.machine)
        return;
    rules::ReplayInput input;
    input.kind = rules::ReplayInput::Kind::Joker;
    input.type = type;
    // A type outside the range gets cost 0 so that the price table is not indexed with it; whether
    // the purchase is allowed is decided by Joker below.
    input.cost = type >= 0 && type < rules::TYPE_COUNT ? session.rules.jokerPrice[static_cast<size_t>(type)] : 0;
    if (const std::optional<std::string> broken = session.machine->Joker(type))
    {
        StopRecording("the rules refuse the joker: " + *broken);
        return;
    }
    session.record.inputs.push_back(input);
}

// Has three outcomes: an unrecorded game is saved without a replay, a board that differs from the
// machine ends the recording and is saved the same way, and a matching board is saved with its
// replay.
void GameSession::Save(const SavedGame& saved)
{
    Session& session = Current();
    if (!session.machine || !session.recording)
    {
        GameState::SaveGame(saved, {});
        return;
    }
    if (!(session.machine->State() == saved))
    {
        StopRecording("the board's save differs from the rules' game after " +
                      std::to_string(session.record.inputs.size()) + " inputs");
        GameState::SaveGame(saved, {});
        return;
    }
    // With 120 s from before and 45.6 s in this sitting, 166 is stored. The lower bound keeps a
    // clock that ran backwards from shortening the total, and the upper one keeps the rounded
    // value within 32 bits.
    const double seconds = session.secondsBefore + std::max(0.0, Time::GameTime() - session.beginTime);
    GameRecordWrite write;
    write.playSeconds = static_cast<int32_t>(std::lround(std::min(seconds, 2.0e9)));
    std::string text;
    std::string finishedText;
    // Declared outside the branch because write points to it until SaveGame is called.
    FinishedGame finished;
    if (session.machine->IsOver() && !session.filed)
    {
        finishedText = FinishedReplay();
        finished.replay = finishedText;
        finished.population = saved.populationScore;
        finished.daily = session.slot == GameSlot::Daily;
        finished.tally = session.machine->Tally();
        finished.playSeconds = write.playSeconds;
        write.finished = &finished;
        // The running game's record becomes the finished one, so that a continued full board is known
        // to be filed.
        write.replay = finishedText;
        session.filed = true;
    }
    else
    {
        text = rules::FormatReplay(session.record);
        write.replay = text;
    }
    GameState::SaveGame(saved, write);
}

// Reads both scene files afresh on each call. A file that cannot be opened arrives at the parser
// as an empty string.
rules::ReplayRules GameSession::RulesFromScene()
{
    const Resources& resources = Resources::Current();
    const auto read = [&resources](std::string_view path) {
        std::ifstream file(resources.FileOf(path));
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    return rules::RulesFromSceneData(read(SharedGameData::RESOURCE_PATH), read("UIJokerMenu"));
}

std::string GameSession::TodayUtc()
{
    // The system clock counts in UTC, so rounding down to whole days gives the UTC day whatever
    // the local time zone.
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day date{today};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

namespace
{
// Kept outside Session, so choosing or starting another game does not reset the speed.
int playbackSpeed = 1;
}

void GameSession::SetPlaybackSpeed(int speed)
{
    playbackSpeed = speed;
}

int GameSession::PlaybackSpeed()
{
    return playbackSpeed;
}

bool GameSession::IsPlayback()
{
    return Current().slot == GameSlot::Playback;
}

bool GameSession::IsDaily()
{
    return Current().slot == GameSlot::Daily;
}

// The pointer leads into the session and is valid only until the next Choose call or EndBoard.
const rules::Replay* GameSession::Playback()
{
    const Session& session = Current();
    return session.playback ? &*session.playback : nullptr;
}

// The next board replaces the machine, so callers must not keep this pointer beyond the current
// one.
const rules::ReplayMachine* GameSession::Machine()
{
    return Current().machine.get();
}

std::string GameSession::FinishedReplay()
{
    const Session& session = Current();
    if (!session.machine || !session.recording || !session.machine->IsOver())
        return {};
    // Works on a copy, so the end state does not enter the running record.
    rules::Replay done = session.record;
    done.end = session.machine->State();
    return rules::FormatReplay(done);
}

std::optional<std::string> GameSession::DailyDate()
{
    const Session& session = Current();
    return session.slot == GameSlot::Daily ? std::optional<std::string>(session.date) : std::nullopt;
}

// Refers to the live record, which grows with each accepted input and is reset when a board
// starts.
const rules::Replay& GameSession::Record()
{
    return Current().record;
}

bool GameSession::IsRecording()
{
    return Current().recording;
}

} // namespace velmora
