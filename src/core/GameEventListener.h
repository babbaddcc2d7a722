#pragma once

#include "platform/scene/ClassInfo.h"

namespace velmora
{

class Entity;
class GameEvent;

// One bound handler: runs response on obj whenever gameEvent is raised. Owned by the entity's listener
// list; the event only refers to it.
class GameEventListener
{
public:
    // Stores the event and the handler, registers itself with the event, then stores the entity.
    GameEventListener(GameEvent* event, const HandlerInfo* handler, Entity* entity);
    GameEventListener(const GameEventListener&) = delete;
    GameEventListener& operator=(const GameEventListener&) = delete;

    // Inline: a raise walks its listeners with no call it need not make.
    void OnEventRaised() { response->invoke(*target); }

    GameEvent* gameEvent = nullptr;
    const HandlerInfo* response = nullptr;
    Entity* obj = nullptr;

private:
    Object* target = nullptr; // obj, as the handler table calls it
};

} // namespace velmora
