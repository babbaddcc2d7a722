#pragma once

#include "rules/Replay.h"

#include <cstdint>
#include <string>

namespace velmora::test
{

// A whole game played by the rules alone, on the bot's choice of tile, with a joker (type 3, at its price)
// bought whenever three cards are there every seventh placement; finished, with its end line.
// std::logic_error should the rules refuse one of its inputs.
rules::Replay BotReplay(const rules::ReplayRules& gameRules, uint64_t seed,
                        rules::ReplayMode mode = rules::ReplayMode::Normal, const std::string& date = {});

// The rules of the game's own scene data in assets/, as the game and the highscore server read them.
rules::ReplayRules AssetRules();

} // namespace velmora::test
