#include "platform/scene/Fields.h"
#include "ui/UIJokerMenu.h"
#include "ui/UITutorialHint.h"

namespace velmora
{

const ClassInfo& UIJokerMenu::StaticClass()
{
    static const ClassInfo info = ClassBuilder<UIJokerMenu, UIEntity>("UIJokerMenu").Build();
    return info;
}

const ClassInfo& UITutorialHint::StaticClass()
{
    static const ClassInfo info = ClassBuilder<UITutorialHint, UIEntity>("UITutorialHint").Build();
    return info;
}

} // namespace velmora
