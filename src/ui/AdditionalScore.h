#pragma once

#include "core/Entity.h"
#include "platform/process/Process.h"
#include "platform/ui/Widgets.h"

namespace velmora
{

class Tile;

// A score that pops up above a tile, grows, settles, drifts upwards, fades and is gone after 4 s.
class AdditionalScore : public Entity
{
public:
    static const ClassInfo& StaticClass();
    static constexpr float HEIGHT_OFFSET = 0.4f;
    static constexpr int LIFETIME = 4;
    static constexpr float MAX_SCALE = 1.5f;

    using Entity::Init;
    // Places the pop-up over the tile, writes the score and starts the animation.
    void Init(Tile* tile, int score, int mergeIterations);

    ui::Text* value = nullptr;
    ui::RectTransform* transformRect = nullptr;

private:
    void SetValue(int scoreValue, int bonus);
    Process Animate();
};

} // namespace velmora
