#include "ui/UI.h"

#include "board/Tile.h"
#include "platform/scene/Fields.h"
#include "ui/AdditionalScore.h"

namespace velmora
{

void UI::Init()
{
    Entity::Init();
    acitveUIEntities.clear();
}

void UI::OnShowAdditionalScore()
{
    // The raiser stores exactly the tile, the score and the iteration count; anything else fails here
    // with an invalid cast, before a pop-up exists.
    const auto& args = EventManager().eventArgs;
    Tile* tile = std::any_cast<Tile*>(args.at(0));
    const int score = std::any_cast<int32_t>(args.at(1));
    const int mergeIterations = std::any_cast<int32_t>(args.at(2));
    if (!additionalScorePrefab)
        throw FatalError("the UI has no score pop-up template");
    AdditionalScore* popup = InstantiateEntity<AdditionalScore>(*additionalScorePrefab);
    popup->Init(tile, score, mergeIterations);
}

const ClassInfo& UI::StaticClass()
{
    static const ClassInfo info =
        ClassBuilder<UI, Entity>("UI")
            .Field("additionalScorePrefab", &UI::additionalScorePrefab)
            .Handler<&UI::OnShowAdditionalScore>("OnShowAdditionalScore", HandlerAccess::Private)
            .Build();
    return info;
}

} // namespace velmora
