#include "game/InputListener.h"

#include "platform/frame/Input.h"
#include "platform/scene/Fields.h"

namespace velmora
{

void InputListener::Update()
{
    if (Input::PointerWentDown())
        Raise(EventManager().OnLeftMouseClick);
    if (Input::EscapeWentDown())
        Raise(EventManager().OnPauseGame);
}

const ClassInfo& InputListener::StaticClass()
{
    static const ClassInfo info = ClassBuilder<InputListener, Entity>("InputListener").Build();
    return info;
}

static const ClassRegistration<InputListener> registration;

} // namespace velmora
