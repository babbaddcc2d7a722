#pragma once

#include "core/GameAction.h"
#include "platform/scene/DataAsset.h"
#include "rules/BoardRules.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora
{

// The one shared data asset: the mode, the score and joker state of the running game, and the board's
// configuration.
class SharedGameData : public DataAsset
{
public:
    static const ClassInfo& StaticClass();
    // Where the one instance is loaded from.
    static constexpr std::string_view RESOURCE_PATH = "SharedData/SharedGameData";

    GameAction GetGameAction() const { return gameAction; }
    // Changes the mode (and tells a trace observer when it really changes).
    void SetGameAction(GameAction action);

    bool isRunning = false;
    bool isGridReady = false;
    int32_t populationScore = 0;
    int32_t highestBuilding = 0;
    int32_t gridSizeX = 5; // scene data only
    int32_t gridSizeZ = 5; // scene data only
    std::vector<int32_t> nextBlockWeights; // scene data only, indexed by building type
    std::vector<int32_t> mergeScore;       // scene data only, indexed by building type
    rules::JokerState joker;
    int32_t jokerCardStartCount = 3; // scene data only

private:
    GameAction gameAction = GameAction::MainMenu;
};

} // namespace velmora
