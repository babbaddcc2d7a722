#include "ui/UI.h"

#include "board/Tile.h"
#include "platform/scene/Fields.h"
#include "ui/AdditionalScore.h"

#include <cmath>

namespace velmora
{

void UI::Init()
{
    Entity::Init();
    acitveUIEntities.clear();
    popups.clear();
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
    // An optional fourth argument marks a chain's total.
    const bool isTotal = args.size() > 3 && std::any_cast<bool>(args[3]);
    AdditionalScore* popup = InstantiateEntity<AdditionalScore>(*additionalScorePrefab);
    if (isTotal)
        popup->InitTotal(tile, score);
    else
        popup->Init(tile, score, mergeIterations);
    Stack(*popup);
}

void UI::Stack(AdditionalScore& popup)
{
    std::erase_if(popups, [](const ObjectRef<AdditionalScore>& entry) { return !entry || entry->GetSceneObject().IsDying(); });
    if (!popups.empty())
        popup.StackAbove(*popups.back().Get());
    popups.emplace_back(&popup);
    const float excess = popup.CanvasPosition().y - AdditionalScore::STACK_CEILING;
    if (excess <= 0.0f)
        return;
    // The whole stack moves down together, so its order and spacing stay.
    const float x = popup.CanvasPosition().x;
    for (const ObjectRef<AdditionalScore>& entry : popups)
        if (std::abs(entry->CanvasPosition().x - x) < AdditionalScore::STACK_WIDTH)
            entry->MoveBy(-excess);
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

static const ClassRegistration<UI> registration;

} // namespace velmora
