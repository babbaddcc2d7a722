#include "platform/scene/Fields.h"
#include "ui/UIButton.h"
#include "ui/UIJokerMenu.h"
#include "ui/UITutorialHint.h"

#include <algorithm>

namespace velmora
{

const ClassInfo& UIJokerMenu::StaticClass()
{
    static const ClassInfo info = ClassBuilder<UIJokerMenu, UIEntity>("UIJokerMenu").Build();
    return info;
}

bool UIJokerMenu::Offers(int blockType) const
{
    return std::any_of(buttons.begin(), buttons.end(), [blockType](const UIButton* button) {
        const auto* joker = dynamic_cast<const UIButtonJokerBuilding*>(button);
        return joker && joker->blockType == blockType;
    });
}

const ClassInfo& UITutorialHint::StaticClass()
{
    static const ClassInfo info = ClassBuilder<UITutorialHint, UIEntity>("UITutorialHint").Build();
    return info;
}

static const ClassRegistration<UIJokerMenu> jokerMenuRegistration;
static const ClassRegistration<UITutorialHint> tutorialHintRegistration;

} // namespace velmora
