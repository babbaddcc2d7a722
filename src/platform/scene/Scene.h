#pragma once

#include "platform/scene/SceneObject.h"

#include <memory>
#include <vector>

namespace velmora
{

// How a copy is placed under its new parent.
enum class Placement
{
    // The source's local position, rotation and scale become the copy's local values.
    KeepLocal,
    // The copy keeps the source's world placement (a template's stored values count as world values).
    KeepWorld,
};

// Owns the live scene graph: its root objects, the per-frame update list in creation order and the
// queue of destruction requests, which take effect only in the frame's destruction step.
class Scene
{
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // A new empty root object.
    SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);
    // Copies source (a template or a live object) under parent (nullptr: a root). The copy is named
    // after the source followed by "(Clone)"; its components' Awake run before this returns.
    SceneObject& Instantiate(const SceneObject& source, SceneObject* parent, Placement placement);

    // The first live object with this name, depth first over the roots in order; nullptr if none.
    SceneObject* Find(std::string_view name) const;
    std::span<const std::unique_ptr<SceneObject>> GetRoots() const { return roots; }

    // Requests the destruction of object and everything under it, delay seconds of game time from
    // now; it takes effect in a later destruction step, never in the middle of a frame's work.
    void Destroy(SceneObject& object, float delay = 0.0f);
    // Applies the requests that are due at this game time (the frame's destruction step).
    void ApplyDestruction(double gameTime);
    // Destroys at once; only for code outside the frame's work (shutting down, tests).
    void DestroyNow(SceneObject& object);

    // Runs the start callbacks of components that entered since the last frame, then the per-frame step
    // of every active, enabled component that has one, in creation order. Components created meanwhile
    // start with the next frame.
    void UpdateComponents();

    // The scene of the running engine; set by the engine.
    static Scene& Current();
    static Scene* CurrentOrNull();
    static void SetCurrent(Scene* scene);

private:
    friend class SceneObject;
    void Enter(SceneObject& object);
    void EnterComponent(Component& component);
    void ReleaseComponent(Component& component);
    void AwakeTree(SceneObject& object);
    void MarkDying(SceneObject& object);
    void ReleaseTree(SceneObject& object);
    void Free(SceneObject& object);
    std::unique_ptr<SceneObject> TakeRoot(SceneObject& object);
    void AddRoot(std::unique_ptr<SceneObject> object);

    struct DestroyRequest
    {
        ObjectId object;
        double dueTime;
    };

    std::vector<std::unique_ptr<SceneObject>> roots;
    std::vector<Component*> updateList;
    std::vector<ObjectId> pendingStarts;
    bool updateListHasHoles = false;
    bool componentsReleased = false; // a component went on its own; its processes are still to end
    std::vector<DestroyRequest> destroyRequests;
    std::vector<ObjectId> dueNow;
};

} // namespace velmora
