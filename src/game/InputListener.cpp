#include "game/InputListener.h"

#include "platform/frame/Input.h"
#include "platform/scene/Fields.h"

namespace velmora
{

void InputListener::Update()
{
    // The one sender of the board's click: a press that a button took is not a tap on the board.
    if (Input::PointerWentDownOnWorld())
        Raise("OnLeftMouseClick");
    if (Input::EscapeWentDown())
        Raise("OnPauseGame");
}

const ClassInfo& InputListener::StaticClass()
{
    static const ClassInfo info = ClassBuilder<InputListener, Entity>("InputListener").Build();
    return info;
}

} // namespace velmora
