#pragma once

// A game as a replay: the seed its draws come from and the player's inputs in order, as a small text a
// person can share (the format is described in docs/replay-format.md). The replay is played again by
// the rules alone, with no engine and no drawing, so the game, the game's tests and a server all reach
// the same board, queue and score from it, or the same error naming the line that breaks a rule.

#include "rules/BoardRules.h"
#include "rules/BoardStream.h"
#include "rules/SavedGame.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::rules
{

inline constexpr int REPLAY_VERSION = 1;
inline constexpr std::string_view REPLAY_MAGIC = "velmora replay";
// Building types a game can have.
inline constexpr int TYPE_COUNT = HIGHEST_TYPE + 1;

// What a replay is played by, taken from the game's scene data.
struct ReplayRules
{
    std::vector<int32_t> mergeScore;
    std::vector<int32_t> nextBlockWeights;
    int32_t jokerCardStartCount = 3;
    // The cards a joker building of each type costs; 0: not for sale.
    std::array<int32_t, TYPE_COUNT> jokerPrice{};

    // A hash of every value above. A replay names the rules it was played by, so that a replay of other
    // rules is refused as such instead of failing somewhere in the middle.
    uint64_t Fingerprint() const;
};

enum class ReplayMode
{
    Normal, // a seed of the game's choice
    Daily,  // the seed of a UTC date, the same for every player
};

struct ReplayInput
{
    enum class Kind
    {
        Tap,   // the head of the queue placed on a tile
        Joker, // a joker building bought: it replaces the head of the queue
    };
    Kind kind = Kind::Tap;
    int tile = 0; // Tap: the tile index (TileIndex)
    int draw = 0; // Tap: how many buildings the stream had given before the tap
    int type = 0; // Joker: the building bought
    int cost = 0; // Joker: the cards paid
    int line = 0; // its line in the text it was read from; 0 when made in memory
    friend bool operator==(const ReplayInput& a, const ReplayInput& b)
    {
        return a.kind == b.kind && a.tile == b.tile && a.draw == b.draw && a.type == b.type && a.cost == b.cost;
    }
};

struct Replay
{
    ReplayMode mode = ReplayMode::Normal;
    std::string date; // Daily: "YYYY-MM-DD"
    uint64_t seed = 0;
    uint64_t rules = 0; // ReplayRules::Fingerprint of the rules it was played by
    std::vector<ReplayInput> inputs;
    // The state the game ended in, present once it is over.
    std::optional<SavedGame> end;
    int endLine = 0;
};

// Why a replay was refused, for a person and for a server's answer.
enum class ReplayFault
{
    None,
    NotAReplay,   // the text is not a Velmora replay at all
    Version,      // a replay of a format version this game does not read
    Damaged,      // cut short, edited or garbled: the check line is missing or does not match
    Malformed,    // a line that is not part of the format
    ForeignRules, // played by other rules (other scores, weights or prices)
    WrongSeed,    // a daily replay whose seed is not its date's
    BrokenRule,   // an input the rules do not allow at that point
    WrongEnd,     // the recorded final state is not the one the inputs reach
    Unfinished,   // no final state: the game is not over (only where a finished game is required)
};

struct ReplayError
{
    ReplayFault fault = ReplayFault::None;
    int line = 0; // 0: the replay as a whole
    std::string message;
    // "line 12: ..." or the message alone.
    std::string Describe() const;
};

struct ParsedReplay
{
    std::optional<Replay> replay;
    ReplayError error;
};

// Reads a replay written by FormatReplay. Anything else is refused with the fault and the line.
ParsedReplay ParseReplay(std::string_view text);
// The replay as text, ending with its check line.
std::string FormatReplay(const Replay& replay);

// What a game's inputs made, beyond its state.
struct GameTally
{
    int placements = 0;
    // Buildings of each type the player placed or a merge made.
    std::array<int, TYPE_COUNT> reached{};
    int highestReached = EMPTY;
    // The most merges of one placement's chain.
    int longestChain = 0;
};

// A game played by the rules alone: the start (eight starting buildings on tiles that share no edge,
// then the queue), and then one input at a time. The stream gives, in this order, the starting tiles,
// the eight starting buildings, the three of the first queue, and one building after each placement.
class ReplayMachine
{
public:
    ReplayMachine(const ReplayRules& rules, uint64_t seed);

    const SavedGame& State() const { return state; }
    const GameTally& Tally() const { return tally; }
    bool IsOver() const { return over; }
    // How many buildings the stream has given.
    int DrawCount() const { return drawCount; }
    const std::array<int, 8>& StartingTiles() const { return startingTiles; }
    // The building types in the order the stream gave them (the starting buildings first).
    const std::vector<int>& Draws() const { return draws; }

    // Each returns the rule the input breaks, or nullopt when it was played.
    std::optional<std::string> Tap(int tile);
    std::optional<std::string> Joker(int type);
    std::optional<std::string> Play(const ReplayInput& input);

private:
    int Draw();
    void AddScore(int32_t score);

    const ReplayRules& rules;
    std::map<int, int> weights; // the draw weights as the game's weighted draw walks them
    int weightSum = 0;
    BoardStream stream;
    SavedGame state;
    GameTally tally;
    std::array<int, 8> startingTiles{};
    std::vector<int> draws;
    int drawCount = 0;
    bool over = false;
};

// What the verification found.
struct Verification
{
    ReplayError error; // fault None: the replay holds
    SavedGame final;   // the state its inputs reach
    GameTally tally;
    bool Ok() const { return error.fault == ReplayFault::None; }
};

struct VerifyOptions
{
    // Refuse a game that is not over.
    bool requireFinished = false;
    // Refuse anything but the daily city of this date (a day's ranking takes only its own city).
    std::optional<std::string> dailyDate;
    // Called after each input is played, with the state it left.
    std::function<void(const ReplayInput&, const SavedGame&)> afterInput;
};

// Plays a replay by the rules: the fingerprint and (for a daily city) the seed are checked, each input
// is played, and a recorded final state must be the one reached.
Verification VerifyReplay(const Replay& replay, const ReplayRules& rules, const VerifyOptions& options = {});
// Parses and verifies in one step: what a server does with an uploaded replay.
Verification VerifyReplayText(std::string_view text, const ReplayRules& rules, const VerifyOptions& options = {});

} // namespace velmora::rules
