#include "ui/UI.h"

#include "board/Tile.h"
#include "core/Logger.h"
#include "platform/scene/Fields.h"
#include "ui/AdditionalScore.h"

#include <any>

namespace velmora
{

void UI::Init()
{
    Entity::Init();
    acitveUIEntities.clear();
}

void UI::OnShowAdditionalScore()
{
    // The grid stores the tile, the score and the iteration count. Any other raise (a script's, or one
    // after the tile is gone) finds something else there and shows nothing.
    const auto& args = EventManager().eventArgs;
    const auto* tile = args.size() == 3 ? std::any_cast<ObjectRef<Tile>>(&args[0]) : nullptr;
    const auto* score = args.size() == 3 ? std::any_cast<int32_t>(&args[1]) : nullptr;
    const auto* mergeIterations = args.size() == 3 ? std::any_cast<int32_t>(&args[2]) : nullptr;
    if (!tile || !score || !mergeIterations || !tile->Get())
    {
        Logger::Log("OnShowAdditionalScore: the arguments are not a live tile, a score and an iteration count; "
                    "no score is shown",
                    LogLevel::ERROR);
        return;
    }
    if (!additionalScorePrefab)
        throw FatalError("the UI has no score pop-up template");
    AdditionalScore* popup = InstantiateEntity<AdditionalScore>(*additionalScorePrefab);
    popup->Init(tile->Get(), *score, *mergeIterations);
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
