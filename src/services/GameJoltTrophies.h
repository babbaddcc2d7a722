#pragma once

#include "core/Entity.h"

#include <optional>

namespace velmora
{

class TrophyService;

// Unlocks four trophies on the Game Jolt service when the running game's population reaches their
// milestones.
class GameJoltTrophies : public Entity
{
public:
    static const ClassInfo& StaticClass();
    static constexpr int bronceTrophyPopulation = 2000;
    static constexpr int silverTrophyPopulation = 6000;
    static constexpr int goldTrophyPopulation = 12000;
    static constexpr int platinumTrophyPopulation = 20000;

    // The trophies' identifiers on the service (deployment settings); a trophy without one never unlocks.
    struct TrophyIds
    {
        std::optional<int> bronze;
        std::optional<int> silver;
        std::optional<int> gold;
        std::optional<int> platinum;
    };
    static void Configure(TrophyService* service, TrophyIds ids);

    void Init() override;

    bool hasBronce = false;
    bool hasSilver = false;
    bool hasGold = false;
    bool hasPlatinum = false;

private:
    void OnScoreChanged();
    // Requests an unlock whose answer sets the flag, whatever it says.
    void RequestUnlock(const std::optional<int>& trophyId, bool GameJoltTrophies::*flag);

    static inline TrophyService* service = nullptr;
    static inline TrophyIds trophyIds;
};

} // namespace velmora
