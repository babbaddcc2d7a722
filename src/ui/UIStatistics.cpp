/*
 * Fills two text columns from the stored statistics, names in one and numbers in the other. Names
 * and Values build their strings separately, so the rows line up only while both keep the same
 * order: eight figures, a blank line, then the building lines. Init does this once, after checking
 * that both texts are set.
 */
#include "ui/UIStatistics.h"

#include "platform/scene/Fields.h"
#include "services/GameState.h"

namespace velmora
{

namespace
{
// The buildings' names, by type, as the statistics show them.
constexpr const char* BUILDING_NAMES[rules::TYPE_COUNT] = {"tents",      "cottages",   "houses",      "townhouses",
                                                           "apartments", "offices",    "skyscrapers", "landmarks"};

// Leaves out the seconds from one hour on: 3725 gives "1 h 2 min", while 125 gives "2 min 5 s".
std::string Duration(int64_t seconds)
{
    const int64_t hours = seconds / 3600;
    const int64_t minutes = seconds / 60 % 60;
    return hours > 0 ? std::to_string(hours) + " h " + std::to_string(minutes) + " min"
                     : std::to_string(minutes) + " min " + std::to_string(seconds % 60) + " s";
}
} // namespace

std::string UIStatistics::Names()
{
    std::string text = "games played\nbest population\naverage population\nhighest building\nlongest chain\n"
                       "time played\ndaily cities played\nbest daily rank\n";
    for (const char* name : BUILDING_NAMES)
        text += std::string("\n") + name + " built";
    return text;
}

std::string UIStatistics::Values(const PlayerStatistics& statistics)
{
    // A type outside 0 to TYPE_COUNT - 1 is shown as "-" and does not index the name table.
    const auto highest = statistics.highestBuilding;
    std::string text = std::to_string(statistics.gamesPlayed) + "\n" + std::to_string(statistics.bestPopulation) + "\n" +
                       std::to_string(statistics.AveragePopulation()) + "\n" +
                       (highest >= 0 && highest < rules::TYPE_COUNT ? std::string(BUILDING_NAMES[highest]) : "-") + "\n" +
                       std::to_string(statistics.longestChain) + "\n" + Duration(statistics.playSeconds) + "\n" +
                       std::to_string(statistics.dailyPlayed) + "\n" +
                       (statistics.bestDailyRank > 0 ? "#" + std::to_string(statistics.bestDailyRank) : "-") + "\n";
    // The counts must follow the order of BUILDING_NAMES, or they stand beside the wrong names.
    for (const int32_t count : statistics.reached)
        text += "\n" + std::to_string(count);
    return text;
}

void UIStatistics::Init()
{
    UIEntity::Init();
    if (!names || !values)
        throw FatalError("the statistics screen '" + GetSceneObject().name + "' needs its names and values");
    names->text = Names();
    values->text = Values(GameState::LoadStatistics());
}

const ClassInfo& UIStatistics::StaticClass()
{
    static const ClassInfo info = ClassBuilder<UIStatistics, UIEntity>("UIStatistics")
                                      .Field("names", &UIStatistics::names)
                                      .Field("values", &UIStatistics::values)
                                      .Build();
    return info;
}

} // namespace velmora
