#pragma once

#include "rules/BoardRules.h"

#include <array>
#include <cstdint>

namespace velmora
{

// The saved game as one value: what a continued game starts from.
struct SavedGame
{
    int32_t populationScore = 0;
    rules::JokerState joker{0, 500, 3};
    // Building types by tile index (rules::TileIndex), EMPTY where there is none.
    rules::Board tiles{};
    // The queued building types, head first.
    std::array<int32_t, rules::QUEUE_LENGTH> queue{};
    friend bool operator==(const SavedGame&, const SavedGame&) = default;
};

} // namespace velmora
