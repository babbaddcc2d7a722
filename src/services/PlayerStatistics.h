#pragma once

#include "rules/Replay.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace velmora
{

// The player's record over every finished game.
struct PlayerStatistics
{
    int32_t gamesPlayed = 0;
    int64_t populationTotal = 0;
    int32_t bestPopulation = 0;
    // The highest building type ever built; rules::EMPTY before the first.
    int32_t highestBuilding = rules::EMPTY;
    // Buildings of each type placed or made by a merge, over all games.
    std::array<int32_t, rules::TYPE_COUNT> reached{};
    int32_t longestChain = 0;
    int64_t playSeconds = 0;
    int32_t dailyPlayed = 0;
    // The best rank a daily city reached on the server; 0 while none is known.
    int32_t bestDailyRank = 0;

    int32_t AveragePopulation() const
    {
        return gamesPlayed > 0 ? static_cast<int32_t>(populationTotal / gamesPlayed) : 0;
    }
    friend bool operator==(const PlayerStatistics&, const PlayerStatistics&) = default;
};

// A game that has just ended, as its last save hands it over.
struct FinishedGame
{
    std::string_view replay; // the whole replay, with its end line
    int32_t population = 0;
    bool daily = false;
    rules::GameTally tally;
    int32_t playSeconds = 0;
};

// Adds a finished game to the statistics.
inline void Count(PlayerStatistics& statistics, const FinishedGame& game)
{
    ++statistics.gamesPlayed;
    statistics.populationTotal += game.population;
    statistics.bestPopulation = std::max(statistics.bestPopulation, game.population);
    statistics.highestBuilding = std::max(statistics.highestBuilding, game.tally.highestReached);
    for (size_t type = 0; type < statistics.reached.size(); ++type)
        statistics.reached[type] += game.tally.reached[type];
    statistics.longestChain = std::max(statistics.longestChain, game.tally.longestChain);
    statistics.playSeconds += game.playSeconds;
    if (game.daily)
        ++statistics.dailyPlayed;
}

} // namespace velmora
