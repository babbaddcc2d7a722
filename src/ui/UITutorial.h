#pragma once

#include "ui/SpriteAnimator.h"
#include "ui/UIEntity.h"

#include <vector>

namespace velmora
{

// The tutorial: pages with frame animations, one open at a time, paged forwards and backwards with
// wrap-around, and one indicator per page.
class UITutorial : public UIEntity
{
public:
    static const ClassInfo& StaticClass();

    void Init() override;
    Process LoadImages(SpriteAnimator* animator);

    std::vector<SceneObject*> pages;
    std::vector<ui::Image*> pageIndicator;
    std::vector<SpriteAnimator*> spriteAnimators;
    int currentPage = 0;

private:
    void OnTutorialNext();
    void OnTutorialPrevious();
    void ShowPage();
};

} // namespace velmora
