#pragma once

// Boards written as layouts, for the tests of the rules and of the bot.

#include "rules/BoardRules.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace velmora::test
{

// Tile types keyed by (x, y); tiles not listed are empty.
using Layout = std::map<std::pair<int, int>, int>;

// Scores of distinct magnitudes, so that a sum shows which terms went into it.
inline const std::vector<int32_t> DISTINCT_SCORES = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

inline int At(int x, int y)
{
    return rules::TileIndex(x, y);
}

inline rules::Board BoardOf(const Layout& layout)
{
    rules::Board board;
    board.fill(rules::EMPTY);
    for (const auto& [tile, type] : layout)
        board[static_cast<size_t>(At(tile.first, tile.second))] = type;
    return board;
}

// A checkerboard of two types that never merge with each other.
inline rules::Board FullBoard()
{
    rules::Board board;
    for (int index = 0; index < rules::TILE_COUNT; ++index)
        board[static_cast<size_t>(index)] = (rules::TileX(index) + rules::TileY(index)) % 2 == 0 ? 5 : 6;
    return board;
}

} // namespace velmora::test
