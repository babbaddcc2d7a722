#pragma once

#include <cstdint>
#include <string_view>

namespace velmora
{

// The game's modes. Only the game controller changes the mode, apart from the in-game display's
// new-joker animation.
enum class GameAction : int32_t
{
    MainMenu = 0,
    HighscoreGame = 1,
    GameOver = 2,
    JokerMenu = 3,
    Tutorial = 4,
    Busy = 5,
};

std::string_view GameActionName(GameAction action);

} // namespace velmora
