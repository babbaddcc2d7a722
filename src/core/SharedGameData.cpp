/*
 * Holds the mode switch and the table of fields that can be filled from the data asset.
 */
#include "core/SharedGameData.h"

#include "core/Trace.h"
#include "platform/scene/Fields.h"

namespace velmora
{

void SharedGameData::SetGameAction(GameAction action)
{
    const bool changed = action != gameAction;
    // Stored before the observer is called, so an observer that reads the mode back sees the new
    // one. Setting the same mode again is not reported.
    gameAction = action;
    if (changed && Trace::onMode)
        Trace::onMode(action);
}

const ClassInfo& SharedGameData::StaticClass()
{
    // The mode, score and joker state are not in this table; they begin with their defaults from
    // the class.
    static const ClassInfo info = ClassBuilder<SharedGameData, DataAsset>("SharedGameData")
                                      .Field("gridSizeX", &SharedGameData::gridSizeX)
                                      .Field("gridSizeZ", &SharedGameData::gridSizeZ)
                                      .Field("nextBlockWeights", &SharedGameData::nextBlockWeights)
                                      .Field("mergeScore", &SharedGameData::mergeScore)
                                      .Field("jokerCardStartCount", &SharedGameData::jokerCardStartCount)
                                      .Build();
    return info;
}

} // namespace velmora
