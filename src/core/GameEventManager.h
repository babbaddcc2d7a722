#pragma once

#include "core/GameEvent.h"
#include "platform/scene/Component.h"

#include <any>
#include <string>
#include <string_view>
#include <vector>

namespace velmora
{

// The scene's way to the named events that code raises, and the holder of the event arguments. Lives on
// the scene object named "GameEventManager". An event is its asset file under Events/: nothing else lists
// it, and the first raise of a name loads it.
class GameEventManager : public Component
{
public:
    static const ClassInfo& StaticClass();

    // The named event "Events/<name>"; a FatalError names an event without an asset.
    GameEvent& Event(std::string_view name);

    // Arguments for the next handlers: replaced by a raiser before it raises, never cleared. Integers
    // are stored as int; reading another kind is an invalid-cast error (std::bad_any_cast).
    std::vector<std::any> eventArgs;

private:
    struct Entry
    {
        std::string name;
        GameEvent* event;
    };
    // A few dozen short names: a linear search finds one faster than hashing would.
    std::vector<Entry> events;
};

} // namespace velmora
