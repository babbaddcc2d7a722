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
    // Canvas units between the baselines of stacked pop-ups: the height of a grown one and a gap.
    static constexpr float STACK_STEP = 86.0f;
    // Pop-ups closer than this horizontally (canvas units) would overlap and so stack.
    static constexpr float STACK_WIDTH = 300.0f;
    // No pop-up of a stack starts above this canvas height, so that it drifts no higher than the
    // population display while it can still be read; the stack moves down instead.
    static constexpr float STACK_CEILING = 1420.0f;
    // The colour of a chain's total, warmer than the steps'.
    static constexpr glm::vec4 TOTAL_COLOR{1.0f, 0.82f, 0.32f, 1.0f};

    using Entity::Init;
    // Places the pop-up over the tile, writes the score and starts the animation.
    void Init(Tile* tile, int score, int mergeIterations);
    // The last pop-up of a merge chain of two or more passes: "total" and the population it gained.
    void InitTotal(Tile* tile, int total);
    // Moves this new pop-up one step above below when the two would overlap, so that the pop-ups of a
    // placement read in the order they came.
    void StackAbove(const AdditionalScore& below);
    // Moves the pop-up (before or during its animation) by dy canvas units.
    void MoveBy(float dy);
    // Where the number stands now, in canvas units (the anchor plus its drift).
    glm::vec2 CanvasPosition() const;

    ui::Text* value = nullptr;
    ui::RectTransform* transformRect = nullptr;

private:
    void Place(Tile* tile);
    void SetValue(int scoreValue, int bonus);
    Process Animate();
};

} // namespace velmora
