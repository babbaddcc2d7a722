#pragma once

// The board's rules as plain values: which tiles touch, which buildings form a group, what a placement
// merges into and scores, and how points buy joker cards. No engine and no scene objects, and no call
// allocates, so the grid, the bot and the tests all play by these same functions.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace velmora::rules
{

// Tiles a side of the square board.
inline constexpr int BOARD_SIDE = 5;
// Tiles on the board; tile (x, y) has the index x * BOARD_SIDE + y.
inline constexpr int TILE_COUNT = BOARD_SIDE * BOARD_SIDE;
// The type of an empty tile.
inline constexpr int EMPTY = -1;
// Building types run from 0 to HIGHEST_TYPE; the highest never merges.
inline constexpr int HIGHEST_TYPE = 7;
// Buildings waiting in the next-block queue.
inline constexpr int QUEUE_LENGTH = 3;
// Fewest connected buildings of one type that merge.
inline constexpr int MERGE_GROUP_SIZE = 3;
// A chain merges at most once per type below the highest.
inline constexpr int MAX_CHAIN_LENGTH = HIGHEST_TYPE;
// Joker points needed for a card start here and grow by the step up to the largest limit.
inline constexpr int JOKER_POINT_LIMIT_START = 250;
inline constexpr int JOKER_POINT_LIMIT_STEP = 250;
inline constexpr int JOKER_POINT_LIMIT_MAX = 1000;

// Building types by tile index.
using Board = std::array<int, TILE_COUNT>;

constexpr int TileIndex(int x, int y) { return x * BOARD_SIDE + y; }
constexpr int TileX(int index) { return index / BOARD_SIDE; }
constexpr int TileY(int index) { return index % BOARD_SIDE; }
constexpr bool IsOnBoard(int x, int y) { return x >= 0 && y >= 0 && x < BOARD_SIDE && y < BOARD_SIDE; }
// The name of the tile's scene object, which also names its entry in the saved game.
std::string TileName(int index);

// The tiles that share an edge with a tile, in the board's neighbour order: x + 1, y - 1, x - 1, y + 1.
struct Neighbors
{
    std::array<int, 4> tiles{};
    int count = 0;
};
Neighbors NeighborsOf(int index);

// The tiles connected to a start tile through edges between buildings of the start's type, start first,
// then breadth-first in neighbour order.
struct Group
{
    std::array<int, TILE_COUNT> tiles{};
    int count = 0;
    // Some tile of the group has an empty neighbour.
    bool touchesFreeTile = false;
};
Group FindGroup(const Board& board, int start);

// Score arithmetic saturates at the limits of int32_t: a damaged store or scene data may hold values near
// them, and a wrapped population would turn a record into a negative score.
constexpr int32_t Saturated(int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}
constexpr int32_t SaturatingAdd(int32_t a, int32_t b) { return Saturated(int64_t{a} + b); }
constexpr int32_t SaturatingMultiply(int32_t a, int32_t b) { return Saturated(int64_t{a} * b); }

// Scores are read defensively: the list comes from scene data. A type without a score scores 0.
int32_t ScoreOf(std::span<const int32_t> mergeScore, int type);

// One merge of a chain: the group flies onto the placed tile and becomes one building of newType.
struct MergeStep
{
    Group group;
    int newType = 0;
    // The score shown over the tile: the new building's, plus the old type's for each building past three.
    int32_t score = 0;
    // The merge's place in its chain, from 1; the population gains score * pass.
    int pass = 1;
};

// A placement and its whole merge chain, as the game plays it.
struct Placement
{
    Board board{}; // the board at rest after the chain
    int tile = 0;
    int type = 0;
    int32_t placementScore = 0; // the placed building's own score
    std::array<MergeStep, MAX_CHAIN_LENGTH> steps{};
    int stepCount = 0;
    bool isGameOver = false; // no tile is free after the chain

    std::span<const MergeStep> Steps() const { return {steps.data(), static_cast<size_t>(stepCount)}; }
    // Population gained: the placement and every merge times its pass.
    int32_t TotalScore() const;
};

// Places type on the empty tile and runs the merge chain. The tile must be on the board and empty.
Placement Place(const Board& board, int tile, int type, std::span<const int32_t> mergeScore);

bool IsFull(const Board& board);

// Joker points and cards: points above the limit buy a card, and each card raises the limit.
struct JokerState
{
    int32_t points = 0;
    int32_t limit = JOKER_POINT_LIMIT_START;
    int32_t cards = 0;
    friend bool operator==(const JokerState&, const JokerState&) = default;
};
// The limits AddJokerPoints can reach: the start, then each step up to the largest.
constexpr bool IsReachableJokerLimit(int32_t limit)
{
    return limit >= JOKER_POINT_LIMIT_START && limit <= JOKER_POINT_LIMIT_MAX &&
           (limit - JOKER_POINT_LIMIT_START) % JOKER_POINT_LIMIT_STEP == 0;
}
// Adds score to the points and turns every full limit into a card; returns the cards gained. Points
// never exceed the limit afterwards, and the points and the cards saturate.
int32_t AddJokerPoints(JokerState& joker, int32_t score);

} // namespace velmora::rules
