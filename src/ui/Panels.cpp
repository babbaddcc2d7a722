/*
 * Describes two panel classes by name and looks up a building's price in the joker menu.
 */
#include "platform/scene/Fields.h"
#include "ui/UIButton.h"
#include "ui/UIJokerMenu.h"
#include "ui/UITutorialHint.h"

namespace velmora
{

const ClassInfo& UIJokerMenu::StaticClass()
{
    static const ClassInfo info = ClassBuilder<UIJokerMenu, UIEntity>("UIJokerMenu").Build();
    return info;
}

// The first joker button with this type decides; other kinds of button are skipped. An empty
// result means no button offers the type, which differs from a price of 0.
std::optional<int32_t> UIJokerMenu::PriceOf(int blockType) const
{
    for (const UIButton* button : buttons)
        if (const auto* joker = dynamic_cast<const UIButtonJokerBuilding*>(button); joker && joker->blockType == blockType)
            return joker->numberJokerCards;
    return std::nullopt;
}

const ClassInfo& UITutorialHint::StaticClass()
{
    static const ClassInfo info = ClassBuilder<UITutorialHint, UIEntity>("UITutorialHint").Build();
    return info;
}

} // namespace velmora
