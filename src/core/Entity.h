#pragma once

#include "core/GameEvent.h"
#include "core/GameEventListener.h"
#include "core/GameEventManager.h"
#include "core/SharedGameData.h"
#include "platform/scene/Resources.h"
#include "platform/scene/Scene.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora
{

// The base of every game component. Init binds each event of listeningEvents to the entity's handler of
// the same name (the class's handler table: its own handlers and its bases' protected ones).
class Entity : public Component
{
public:
    Entity() = default;
    ~Entity() override;

    static const ClassInfo& StaticClass();

    // Binds the entity; called once, right after creation.
    virtual void Init();
    // Unregisters the listeners when the entity is destroyed with its scene object.
    void OnDestroy() override;

    // Creates an entity of class T from the template named after T, as a child of this entity's object.
    template <typename T> T* InstantiateEntity() { return InstantiateEntity<T>(*LoadTemplateOf<T>()); }
    // Creates an entity of class T from a template (or a live object), as a child of this entity's object.
    template <typename T> T* InstantiateEntity(const SceneObject& source)
    {
        SceneObject& copy = CopyAsChild(source, Placement::KeepLocal);
        T* entity = copy.GetComponent<T>();
        if (!entity)
            throw FatalError("the template '" + source.name + "' has no " + T::StaticClass().name);
        entity->Init();
        return entity;
    }
    // Creates a plain scene object from a template, keeping its stored placement as world placement.
    SceneObject& InstantiateEntity(const SceneObject& source) { return CopyAsChild(source, Placement::KeepWorld); }

    std::vector<GameEvent*> listeningEvents;

    bool IsInitialized() const { return listeners.has_value(); }
    size_t GetListenerCount() const { return listeners ? listeners->size() : 0; }

protected:
    GameEventManager* gameEventManager = nullptr;
    SharedGameData* sharedGameData = nullptr;

    // Raises the named event "Events/<eventName>"; a missing manager or event fails here, at its first use.
    void Raise(std::string_view eventName);
    GameEventManager& EventManager() const;
    SharedGameData& SharedData() const;

private:
    template <typename T> static TemplateRef LoadTemplateOf() { return Resources::Current().LoadTemplate(T::StaticClass().name); }
    SceneObject& CopyAsChild(const SceneObject& source, Placement placement);

    std::optional<std::vector<std::unique_ptr<GameEventListener>>> listeners;
};

} // namespace velmora
