/*
 * Builds the rules of a replay from two JSON texts, starting from the defaults and overwriting
 * what the texts give. The shared data is read by key, while the menu is searched at any depth for
 * joker buttons.
 */
#include "rules/SceneRules.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace velmora::rules
{

ReplayRules RulesFromSceneData(std::string_view sharedGameData, std::string_view jokerMenu)
{
    ReplayRules made;
    const nlohmann::json shared = nlohmann::json::parse(sharedGameData, nullptr, false);
    if (shared.is_object())
    {
        made.mergeScore = shared.value("mergeScore", std::vector<int32_t>{});
        made.nextBlockWeights = shared.value("nextBlockWeights", std::vector<int32_t>{});
        made.jokerCardStartCount = shared.value("jokerCardStartCount", made.jokerCardStartCount);
    }
    const nlohmann::json menu = nlohmann::json::parse(jokerMenu, nullptr, false);
    // The pointers lead into menu, which stays unchanged during the walk. A building type with no
    // button keeps price 0, not for sale, and a button without numberJokerCards costs 1.
    std::vector<const nlohmann::json*> open = {&menu};
    while (!open.empty())
    {
        const nlohmann::json& node = *open.back();
        open.pop_back();
        if (node.is_object() && node.value("type", "") == "UIButtonJokerBuilding")
        {
            const int type = node.value("blockType", 0);
            if (type >= 0 && type < TYPE_COUNT)
                made.jokerPrice[static_cast<size_t>(type)] = node.value("numberJokerCards", 1);
        }
        if (node.is_structured())
            for (const nlohmann::json& child : node)
                open.push_back(&child);
    }
    return made;
}

} // namespace velmora::rules
