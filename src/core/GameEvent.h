#pragma once

#include "platform/scene/DataAsset.h"

#include <vector>

namespace velmora
{

class GameEventListener;

// A named event: a data asset whose name is the event's name (assets/Events/<name>.json).
class GameEvent : public DataAsset
{
public:
    static const ClassInfo& StaticClass();
    // Events are referred to by name in scene data; their files live in this folder.
    static constexpr const char* RESOURCE_FOLDER = "Events/";

    // Runs every registered listener, the most recently registered first. The count is read once
    // before the walk, so listeners registered meanwhile do not run in this raise. Allocates nothing.
    void Raise();
    // Adds the listener unless that very listener is already registered.
    void RegisterListener(GameEventListener* listener);
    // Removes the first occurrence of the listener, if registered.
    void UnregisterListener(GameEventListener* listener);

    const std::vector<GameEventListener*>& GetListeners() const { return eventListeners; }

private:
    std::vector<GameEventListener*> eventListeners;
};

} // namespace velmora
