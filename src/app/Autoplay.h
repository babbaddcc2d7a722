#pragma once

#include "app/GameDriver.h"
#include "app/GameView.h"
#include "rules/BoardRules.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

namespace velmora
{

// ---- The bot's reasoning: plain functions over building types, no game objects -------------------

// The tile (rules::TileIndex) the bot places the head of queue on, or nullopt when no tile is free. It places
// the queued buildings in turn on every free tile, and takes the head's tile of the line of play with
// the most population gained plus the promise of the board it leaves: pairs of equal neighbours beside
// a free tile, which one more building would merge, and free tiles, less buildings walled in. A line
// that fills the board is the last resort. Ties go to the lowest index.
std::optional<int> ChooseTile(const rules::Board& board, std::span<const int> queue,
                              std::span<const int32_t> mergeScore);

// ---- Playing whole games -------------------------------------------------------------------------

// The outcome of one game the bot played.
struct AutoplayResult
{
    uint64_t seed = 0;
    int moves = 0;
    int32_t populationScore = 0;
    int32_t highestBuilding = 0;
    double gameTime = 0.0; // seconds of game time from the new-game click to the game-over screen
    double wallTime = 0.0; // seconds of real time for the same stretch
};

// Plays whole games through the player's input path: it clicks the main menu's new-game button,
// answers the tutorial hint with "no", taps tiles at their screen points until the game is over, and
// leaves the game-over screen for the main menu.
class Autoplay
{
public:
    // Bounds that turn a stuck game into an error instead of a hang, in seconds of game time.
    static constexpr double MODE_TIMEOUT_SECONDS = 60.0;
    static constexpr double IDLE_TIMEOUT_SECONDS = 60.0;
    // The scene object of the main menu's new-game button.
    static constexpr const char* NEW_GAME_BUTTON = "NewGame";

    explicit Autoplay(GameDriver& gameDriver);

    // Plays one game from the main menu and returns to it. The engine's generator is reseeded with seed
    // just before the new game starts. AutomationError when the game gets stuck.
    AutoplayResult PlayGame(uint64_t seed);

    // The result as one line of JSON.
    static std::string Format(const AutoplayResult& result);

private:
    void AwaitMode(GameAction mode);

    GameDriver& driver;
};

} // namespace velmora
