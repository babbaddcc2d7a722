/*
 * Gives each mode its name as text; a value outside the enum, possible through a cast, yields
 * "Unknown".
 */
#include "core/GameAction.h"

namespace velmora
{

std::string_view GameActionName(GameAction action)
{
    // With no default label, compilers can warn about a mode added without a name.
    switch (action)
    {
    case GameAction::MainMenu:
        return "MainMenu";
    case GameAction::HighscoreGame:
        return "HighscoreGame";
    case GameAction::GameOver:
        return "GameOver";
    case GameAction::JokerMenu:
        return "JokerMenu";
    case GameAction::Tutorial:
        return "Tutorial";
    case GameAction::Busy:
        return "Busy";
    }
    return "Unknown";
}

} // namespace velmora
