/*
 * Works out the full result of a placement on a copy of the board, so the caller's board stays as
 * it was. Place repeats one round until no large enough group is left: FindGroup spreads from the
 * placed tile through NeighborsOf, the group is cleared, and the tile takes the next type.
 * AddJokerPoints stands apart and changes only the JokerState it is given.
 */
#include "rules/BoardRules.h"

#include <algorithm>
#include <cassert>

namespace velmora::rules
{

std::string TileName(int index)
{
    return "Tile_" + std::to_string(TileX(index)) + "_" + std::to_string(TileY(index));
}

Neighbors NeighborsOf(int index)
{
    const int x = TileX(index);
    const int y = TileY(index);
    Neighbors around;
    if (x + 1 < BOARD_SIDE)
        around.tiles[static_cast<size_t>(around.count++)] = index + BOARD_SIDE;
    // The guards on y keep index - 1 and index + 1 in the same x: tile 4 is (0, 4), but 4 + 1 is
    // tile (1, 0), which does not touch it.
    if (y >= 1)
        around.tiles[static_cast<size_t>(around.count++)] = index - 1;
    if (x >= 1)
        around.tiles[static_cast<size_t>(around.count++)] = index - BOARD_SIDE;
    if (y + 1 < BOARD_SIDE)
        around.tiles[static_cast<size_t>(around.count++)] = index + 1;
    return around;
}

Group FindGroup(const Board& board, int start)
{
    const int type = board[static_cast<size_t>(start)];
    std::array<bool, TILE_COUNT> seen{};
    Group group;
    group.tiles[static_cast<size_t>(group.count++)] = start;
    seen[static_cast<size_t>(start)] = true;
    // The list of found tiles is also the work queue, so the loop goes on while tiles are
    // appended. Marking a tile when it is appended keeps it from entering twice.
    for (int next = 0; next < group.count; ++next)
    {
        const Neighbors around = NeighborsOf(group.tiles[static_cast<size_t>(next)]);
        for (int i = 0; i < around.count; ++i)
        {
            const auto neighbor = static_cast<size_t>(around.tiles[static_cast<size_t>(i)]);
            if (board[neighbor] == EMPTY)
                group.touchesFreeTile = true;
            else if (board[neighbor] == type && !seen[neighbor])
            {
                seen[neighbor] = true;
                group.tiles[static_cast<size_t>(group.count++)] = static_cast<int>(neighbor);
            }
        }
    }
    return group;
}

int32_t ScoreOf(std::span<const int32_t> mergeScore, int type)
{
    return type >= 0 && static_cast<size_t>(type) < mergeScore.size() ? mergeScore[static_cast<size_t>(type)] : 0;
}

int32_t Placement::TotalScore() const
{
    int32_t total = placementScore;
    for (const MergeStep& step : Steps())
        total = SaturatingAdd(total, SaturatingMultiply(step.score, step.pass));
    return total;
}

Placement Place(const Board& board, int tile, int type, std::span<const int32_t> mergeScore)
{
    assert(tile >= 0 && tile < TILE_COUNT && board[static_cast<size_t>(tile)] == EMPTY);
    Placement placement;
    placement.board = board;
    placement.tile = tile;
    placement.type = type;
    placement.board[static_cast<size_t>(tile)] = type;
    placement.placementScore = ScoreOf(mergeScore, type);
    for (int pass = 1;; ++pass)
    {
        const int current = placement.board[static_cast<size_t>(tile)];
        // Each merge raises the type by one, so this stop also bounds the chain: from type 0 it
        // makes at most seven merges, which is the size of steps.
        if (current < 0 || current >= HIGHEST_TYPE)
            break;
        const Group group = FindGroup(placement.board, tile);
        if (group.count < MERGE_GROUP_SIZE)
            break;
        for (int i = 0; i < group.count; ++i)
            placement.board[static_cast<size_t>(group.tiles[static_cast<size_t>(i)])] = EMPTY;
        placement.board[static_cast<size_t>(tile)] = current + 1;
        MergeStep& step = placement.steps[static_cast<size_t>(placement.stepCount++)];
        step.group = group;
        step.newType = current + 1;
        // With scores of 10 for the old type and 30 for the new, a group of four gives 30 + 1 * 10
        // = 40.
        step.score = SaturatingAdd(ScoreOf(mergeScore, current + 1),
                                   SaturatingMultiply(group.count - MERGE_GROUP_SIZE, ScoreOf(mergeScore, current)));
        step.pass = pass;
    }
    placement.isGameOver = IsFull(placement.board);
    return placement;
}

bool IsFull(const Board& board)
{
    return std::none_of(board.begin(), board.end(), [](int type) { return type == EMPTY; });
}

int32_t AddJokerPoints(JokerState& joker, int32_t score)
{
    assert(joker.limit > 0);
    int32_t gained = 0;
    joker.points = SaturatingAdd(joker.points, score);
    // From 0 points and limit 250, a score of 800 leaves 550 at limit 500, then 50 at limit 750:
    // two cards.
    while (joker.points > joker.limit && joker.limit < JOKER_POINT_LIMIT_MAX)
    {
        joker.points -= joker.limit;
        joker.limit = std::min(joker.limit + JOKER_POINT_LIMIT_STEP, JOKER_POINT_LIMIT_MAX);
        ++gained;
    }
    // At the largest limit every further card costs the same: one division instead of a card at a time,
    // which for points near the int32_t limit would be millions of turns.
    if (joker.points > joker.limit)
    {
        // Points equal to the limit buy nothing, hence the - 1: 3000 points at limit 1000 give two
        // cards and leave 1000.
        const int32_t cards = (joker.points - 1) / joker.limit;
        joker.points -= cards * joker.limit;
        gained = SaturatingAdd(gained, cards);
    }
    joker.cards = SaturatingAdd(joker.cards, gained);
    return gained;
}

} // namespace velmora::rules
