#include "services/GameJoltTrophies.h"

#include "platform/scene/Fields.h"
#include "platform/trophies/TrophyService.h"

namespace velmora
{

void GameJoltTrophies::Configure(TrophyService* trophyService, TrophyIds ids)
{
    service = trophyService;
    trophyIds = ids;
}

void GameJoltTrophies::Init()
{
    Entity::Init();
    hasBronce = false;
    hasSilver = false;
    hasGold = false;
    hasPlatinum = false;
}

void GameJoltTrophies::RequestUnlock(const std::optional<int>& trophyId, bool GameJoltTrophies::*flag)
{
    if (!trophyId)
        return;
    // The answer may come after this entity is gone; the reference says whether it is still there.
    ObjectRef<GameJoltTrophies> self(this);
    service->Unlock(*trophyId, [self, flag](bool) {
        if (GameJoltTrophies* trophies = self.Get())
            trophies->*flag = true;
    });
}

void GameJoltTrophies::OnScoreChanged()
{
    if (!service || !service->IsSignedIn())
        return;
    const int population = SharedData().populationScore;
    if (!hasBronce && population >= bronceTrophyPopulation)
        RequestUnlock(trophyIds.bronze, &GameJoltTrophies::hasBronce);
    if (!hasSilver && population >= silverTrophyPopulation)
        RequestUnlock(trophyIds.silver, &GameJoltTrophies::hasSilver);
    // Gold and platinum form a chain: platinum is asked for only after the gold answer has arrived.
    if (!hasGold && population >= goldTrophyPopulation)
        RequestUnlock(trophyIds.gold, &GameJoltTrophies::hasGold);
    else if (!hasPlatinum && population >= platinumTrophyPopulation)
        RequestUnlock(trophyIds.platinum, &GameJoltTrophies::hasPlatinum);
}

const ClassInfo& GameJoltTrophies::StaticClass()
{
    static const ClassInfo info =
        ClassBuilder<GameJoltTrophies, Entity>("GameJoltTrophies")
            .Handler<&GameJoltTrophies::OnScoreChanged>("OnScoreChanged", HandlerAccess::Private)
            .Build();
    return info;
}

} // namespace velmora
