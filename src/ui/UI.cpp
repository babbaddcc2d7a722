#include "ui/UI.h"

#include "board/Tile.h"
#include "core/Logger.h"
#include "platform/scene/Fields.h"
#include "ui/AdditionalScore.h"

#include <any>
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
    // The grid stores the tile, the score, the iteration count and, for a chain's total, a flag. Any other raise (a script's, or one
    // after the tile is gone) finds something else there and shows nothing.
    const auto& args = EventManager().eventArgs;
    const bool shapeFits = args.size() == 3 || args.size() == 4;
    const auto* tile = shapeFits ? std::any_cast<ObjectRef<Tile>>(&args[0]) : nullptr;
    const auto* score = shapeFits ? std::any_cast<int32_t>(&args[1]) : nullptr;
    const auto* mergeIterations = shapeFits ? std::any_cast<int32_t>(&args[2]) : nullptr;
    if (!tile || !score || !mergeIterations || !tile->Get())
    {
        Logger::Log("OnShowAdditionalScore: the arguments are not a live tile, a score and an iteration count; "
                    "no score is shown",
                    LogLevel::ERROR);
        return;
    }
    if (!additionalScorePrefab)
        throw FatalError("the UI has no score pop-up template");
    // An optional fourth argument marks a chain's total.
    const auto* totalFlag = args.size() == 4 ? std::any_cast<bool>(&args[3]) : nullptr;
    const bool isTotal = totalFlag && *totalFlag;
    AdditionalScore* popup = InstantiateEntity<AdditionalScore>(*additionalScorePrefab);
    if (isTotal)
        popup->InitTotal(tile->Get(), *score);
    else
        popup->Init(tile->Get(), *score, *mergeIterations);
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

} // namespace velmora
