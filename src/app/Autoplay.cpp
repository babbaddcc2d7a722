#include "app/Autoplay.h"

#include "rules/BoardRules.h"
#include "platform/frame/Random.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace velmora
{

namespace
{
using rules::Board;
constexpr int SIDE = rules::BOARD_SIDE;
constexpr int EMPTY = rules::EMPTY;

// How many queued buildings the search places: the head and the one behind it. The whole queue plays
// only slightly better and costs about twenty times as much, which would slow a game to a few hundred
// times real time.
constexpr size_t LOOKAHEAD = 2;
// A line of play that fills the board ends the game: worse than anything that does not.
constexpr double GAME_OVER_PENALTY = 1.0e9;
// A pair of equal neighbours beside a free tile is worth this share of the building it would merge into.
constexpr double PAIR_PROMISE = 0.25;
// A building with no free tile around it is walled in: worth this share of its own score, taken off.
constexpr double WALLED_IN_COST = 0.5;
// Each free tile is worth this share of a type-1 building, so that the weights follow the scores.
constexpr double FREE_TILE_SHARE = 0.5;

// What the board promises beyond the population already won.
double Promise(const Board& board, std::span<const int32_t> mergeScore)
{
    double value = 0.0;
    std::array<bool, rules::TILE_COUNT> seen{};
    for (int index = 0; index < rules::TILE_COUNT; ++index)
    {
        const int type = board[static_cast<size_t>(index)];
        if (type == EMPTY)
        {
            value += FREE_TILE_SHARE * rules::ScoreOf(mergeScore, 1);
            continue;
        }
        if (seen[static_cast<size_t>(index)])
            continue;
        const rules::Group group = rules::FindGroup(board, index);
        for (int i = 0; i < group.count; ++i)
            seen[static_cast<size_t>(group.tiles[static_cast<size_t>(i)])] = true;
        if (!group.touchesFreeTile)
            value -= WALLED_IN_COST * rules::ScoreOf(mergeScore, type) * group.count;
        else if (group.count == rules::MERGE_GROUP_SIZE - 1 && type < rules::HIGHEST_TYPE)
            value += PAIR_PROMISE * rules::ScoreOf(mergeScore, type + 1);
    }
    return value;
}

// The best value of placing the queue's next depth buildings, one after another, on board.
double Search(const Board& board, std::span<const int> queue, size_t depth, std::span<const int32_t> mergeScore)
{
    if (depth == 0 || queue.empty())
        return Promise(board, mergeScore);
    double best = -std::numeric_limits<double>::infinity();
    for (int index = 0; index < rules::TILE_COUNT; ++index)
    {
        if (board[static_cast<size_t>(index)] != EMPTY)
            continue;
        const rules::Placement outcome = rules::Place(board, index, queue.front(), mergeScore);
        const double rest = outcome.isGameOver ? -GAME_OVER_PENALTY
                                               : Search(outcome.board, queue.subspan(1), depth - 1, mergeScore);
        best = std::max(best, outcome.TotalScore() + rest);
    }
    return best;
}

// Rounds to 1 / steps: a division by a whole number prints as short as it can.
double RoundTo(double value, double steps)
{
    return std::round(value * steps) / steps;
}
} // namespace

std::optional<int> ChooseTile(const Board& board, std::span<const int> queue, std::span<const int32_t> mergeScore)
{
    if (queue.empty())
        return std::nullopt;
    std::optional<int> choice;
    double best = -std::numeric_limits<double>::infinity();
    for (int index = 0; index < rules::TILE_COUNT; ++index)
    {
        if (board[static_cast<size_t>(index)] != EMPTY)
            continue;
        const rules::Placement outcome = rules::Place(board, index, queue.front(), mergeScore);
        const double rest = outcome.isGameOver
                                ? -GAME_OVER_PENALTY
                                : Search(outcome.board, queue.subspan(1), LOOKAHEAD - 1, mergeScore);
        const double value = outcome.TotalScore() + rest;
        if (!choice || value > best)
        {
            choice = index;
            best = value;
        }
    }
    return choice;
}

// ---- Autoplay ------------------------------------------------------------------------------------

Autoplay::Autoplay(GameDriver& gameDriver) : driver(gameDriver) {}

void Autoplay::AwaitMode(GameAction mode)
{
    const GameView& view = driver.View();
    if (!driver.RunUntil([&] { return view.Mode() == mode; }, MODE_TIMEOUT_SECONDS))
        throw AutomationError("the game never reached " + std::string(GameActionName(mode)) + " (still " +
                              std::string(GameActionName(view.Mode())) + ")");
}

AutoplayResult Autoplay::PlayGame(uint64_t seed)
{
    const GameView& view = driver.View();
    AwaitMode(GameAction::MainMenu);

    AutoplayResult result;
    result.seed = seed;
    Random::Seed(seed);
    const auto wallStart = std::chrono::steady_clock::now();
    const double gameStart = view.GameTime();

    driver.Click(NEW_GAME_BUTTON);
    const bool started = driver.RunUntil(
        [&] { return view.Mode() == GameAction::HighscoreGame || view.Mode() == GameAction::Tutorial; },
        MODE_TIMEOUT_SECONDS);
    if (!started)
        throw AutomationError("the new game never started (mode " + std::string(GameActionName(view.Mode())) + ")");
    // The first game on a fresh store asks whether to see the tutorial.
    if (view.Mode() == GameAction::Tutorial)
    {
        driver.Raise("OnTutorialHintNo");
        AwaitMode(GameAction::HighscoreGame);
    }

    const std::vector<int32_t> mergeScore = view.Shared().mergeScore;
    for (;;)
    {
        if (!driver.RunUntil([&] { return view.IsIdle(); }, IDLE_TIMEOUT_SECONDS))
            throw AutomationError("the board never became ready after " + std::to_string(result.moves) + " moves");
        if (!view.Shared().isRunning)
            break;
        const std::optional<int> tile = ChooseTile(view.BoardTypes(), view.QueueTypes(), mergeScore);
        if (!tile)
            throw AutomationError("the board is full but the game goes on");
        driver.TapTile(*tile / SIDE, *tile % SIDE);
        ++result.moves;
        // A tap that placed nothing would repeat for ever.
        if (view.BoardTypes()[static_cast<size_t>(*tile)] == EMPTY && view.IsIdle())
            throw AutomationError("the tap on tile (" + std::to_string(*tile / SIDE) + ", " +
                                  std::to_string(*tile % SIDE) + ") placed nothing");
    }

    AwaitMode(GameAction::GameOver);
    result.populationScore = view.Shared().populationScore;
    result.highestBuilding = view.Shared().highestBuilding;
    result.gameTime = view.GameTime() - gameStart;
    result.wallTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    driver.Raise("OnHighscoreGameFinished");
    AwaitMode(GameAction::MainMenu);
    return result;
}

std::string Autoplay::Format(const AutoplayResult& result)
{
    nlohmann::ordered_json line = {
        {"seed", result.seed},
        {"moves", result.moves},
        {"populationScore", result.populationScore},
        {"highestBuilding", result.highestBuilding},
        {"gameTime", RoundTo(result.gameTime, 1000.0)},
        {"wallTime", RoundTo(result.wallTime, 10000.0)},
    };
    return line.dump();
}

} // namespace velmora
