#pragma once

#include <array>
#include <cstddef>

namespace velmora
{

// Where the board's buildings come from and where its moves are recorded. The level sets one on the
// board, so that the board knows nothing of the game session (seeds, replays, slots) behind it.
class BoardFeed
{
public:
    static constexpr size_t STARTING_TILE_COUNT = 8;

    virtual ~BoardFeed() = default;
    // The board starts a new game, or goes on from its saved one.
    virtual void Begin(bool isNewGame) = 0;
    // A new game's starting tiles, in the order the buildings appear.
    virtual std::array<int, STARTING_TILE_COUNT> StartingTiles() = 0;
    // The next building for the queue.
    virtual int DrawType() = 0;
    // A tap placed the queue's head on this tile; a joker of this type was bought.
    virtual void Tapped(int tile) = 0;
    virtual void JokerBought(int type) = 0;
};

} // namespace velmora
