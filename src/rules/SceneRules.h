#pragma once

#include "rules/Replay.h"

#include <string_view>

namespace velmora::rules
{

// The rules a replay is played by, read from the game's scene data as it is written: the shared data
// (SharedData/SharedGameData.json: merge scores, draw weights, joker cards at the start) and the joker
// menu (UIJokerMenu.json: the price on each joker building's button). The game and a server that
// verifies replays read the same files through this. Text that is not JSON gives the defaults.
ReplayRules RulesFromSceneData(std::string_view sharedGameData, std::string_view jokerMenu);

} // namespace velmora::rules
