/*
 * Connects named events to entity methods. Init looks up a handler for each listening event and
 * wraps it in a listener that registers itself with the event; Raise then finds the event by name
 * through the manager and runs its listeners. Events hold plain pointers to listeners that the
 * entities own, so OnDestroy has to unregister them before they are freed.
 */
#include "core/Entity.h"

#include "core/Logger.h"
#include "core/Trace.h"
#include "platform/scene/Fields.h"

#include <algorithm>

namespace velmora
{

namespace
{
// Removes every occurrence, wherever it stands, so a copy of a copy, "House(Clone)(Clone)",
// becomes "House" again.
void RemoveCloneSuffix(std::string& name)
{
    static constexpr std::string_view SUFFIX = "(Clone)";
    for (size_t at = name.find(SUFFIX); at != std::string::npos; at = name.find(SUFFIX))
        name.erase(at, SUFFIX.size());
}
} // namespace

// ---- GameEvent -------------------------------------------------------------------------------

void GameEvent::Raise()
{
    // The observer hears of an event before its handlers run, so events raised by those handlers
    // are reported after it.
    if (Trace::onEvent)
        Trace::onEvent(GetName());
    const size_t count = eventListeners.size();
    // Walking down from the end lets a listener unregister itself while it runs: only entries that
    // have already run move.
    for (size_t i = count; i-- > 0;)
        eventListeners[i]->OnEventRaised();
}

void GameEvent::RegisterListener(GameEventListener* listener)
{
    if (std::find(eventListeners.begin(), eventListeners.end(), listener) == eventListeners.end())
        eventListeners.push_back(listener);
}

void GameEvent::UnregisterListener(GameEventListener* listener)
{
    auto it = std::find(eventListeners.begin(), eventListeners.end(), listener);
    if (it != eventListeners.end())
        eventListeners.erase(it);
}

const ClassInfo& GameEvent::StaticClass()
{
    static const ClassInfo info = ClassBuilder<GameEvent, DataAsset>("GameEvent").Build();
    return info;
}

// ---- GameEventListener -----------------------------------------------------------------------

GameEventListener::GameEventListener(GameEvent* event, const HandlerInfo* handler, Entity* entity)
    : gameEvent(event), response(handler)
{
    // The event keeps this address, which is why the listener cannot be copied.
    gameEvent->RegisterListener(this);
    obj = entity;
    target = entity;
}

// ---- GameEventManager ------------------------------------------------------------------------

GameEvent& GameEventManager::Event(std::string_view name)
{
    for (const Entry& entry : events)
        if (entry.name == name)
            return *entry.event;
    const std::string path = std::string(GameEvent::RESOURCE_FOLDER) + std::string(name);
    GameEvent* event = Resources::Current().LoadAsset<GameEvent>(path);
    // A failed name is not stored, so the next request tries to load it again.
    if (!event)
        throw FatalError("no named event " + std::string(name) + " (no asset " + path + ")");
    // The list stores pointers, so references handed out earlier stay valid when it grows.
    events.push_back({std::string(name), event});
    return *event;
}

const ClassInfo& GameEventManager::StaticClass()
{
    static const ClassInfo info = ClassBuilder<GameEventManager, Component>("GameEventManager").Build();
    return info;
}

// ---- Entity ----------------------------------------------------------------------------------

Entity::~Entity() = default;

void Entity::Init()
{
    SceneObject* managerObject = Scene::Current().Find("GameEventManager");
    if (!managerObject)
        throw FatalError("no scene object named GameEventManager");
    // A missing component is not reported here but in EventManager(), when the entity first needs
    // it; missing shared data likewise waits for SharedData().
    gameEventManager = managerObject->GetComponent<GameEventManager>();
    sharedGameData = Resources::Current().LoadAsset<SharedGameData>(SharedGameData::RESOURCE_PATH);
    // From here on IsInitialized() is true, even if no handler gets bound.
    listeners.emplace();
    Logger::Log("Registering " + std::to_string(listeningEvents.size()) + " listening-events on object " +
                    GetSceneObject().name,
                LogLevel::FINEST);
    // The object's actual class is asked, so handlers of a derived class are found from this base
    // method.
    const ClassInfo& info = *GetClass();
    for (GameEvent* event : listeningEvents)
    {
        if (!event)
            continue;
        // An event for which the class has no handler is passed over without an error.
        if (const HandlerInfo* handler = info.FindHandler(event->GetName()))
            listeners->push_back(std::make_unique<GameEventListener>(event, handler, this));
    }
}

void Entity::OnDestroy()
{
    Logger::Log("Entity destroyed. Unregister events.", LogLevel::FINEST);
    // An entity whose Init never ran, such as a tile, has no listeners to remove.
    if (!listeners)
        return;
    for (const auto& listener : *listeners)
        listener->gameEvent->UnregisterListener(listener.get());
}

SceneObject& Entity::CopyAsChild(const SceneObject& source, Placement placement)
{
    SceneObject& copy = Scene::Current().Instantiate(source, &GetSceneObject(), placement);
    RemoveCloneSuffix(copy.name);
    return copy;
}

void Entity::Raise(std::string_view eventName)
{
    EventManager().Event(eventName).Raise();
}

GameEventManager& Entity::EventManager() const
{
    if (!gameEventManager)
        throw FatalError("the GameEventManager object carries no GameEventManager");
    return *gameEventManager;
}

SharedGameData& Entity::SharedData() const
{
    if (!sharedGameData)
        throw FatalError("no SharedGameData at " + std::string(SharedGameData::RESOURCE_PATH));
    return *sharedGameData;
}

const ClassInfo& Entity::StaticClass()
{
    static const ClassInfo info =
        ClassBuilder<Entity, Component>("Entity").Field("listeningEvents", &Entity::listeningEvents).Build();
    return info;
}

} // namespace velmora
