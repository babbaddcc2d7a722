/*
 * Runs the life cycle of the scene's objects. A tree comes in through Enter, which registers its
 * components for updates and starts and then wakes them. UpdateComponents runs the starts and the
 * per-frame updates, while Destroy only queues a request by id. ApplyDestruction later marks the
 * due trees as dying, lets the scheduler end their processes, and then releases and frees them.
 * Because callbacks can change the scene during a pass, the update list is emptied slot by slot
 * and compacted later.
 */
#include "platform/scene/Scene.h"

#include "platform/frame/Time.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <string>

namespace velmora
{

namespace
{
Scene* currentScene = nullptr;

void LogFailure(std::string_view where, const std::exception& failure)
{
    log::Error(std::string(where) + ": " + failure.what());
}
} // namespace

Scene::Scene()
{
    // Initial capacity only; the lists grow beyond it when needed.
    updateList.reserve(256);
    destroyRequests.reserve(64);
    dueNow.reserve(64);
}

Scene::~Scene()
{
    // DestroyNow takes the object out of roots, which is what ends this loop. The scene stays
    // current until the loop is over, so OnDestroy callbacks can still reach it.
    while (!roots.empty())
        DestroyNow(*roots.back());
    if (currentScene == this)
        currentScene = nullptr;
}

Scene& Scene::Current()
{
    assert(currentScene && "no scene is running");
    return *currentScene;
}

Scene* Scene::CurrentOrNull()
{
    return currentScene;
}

void Scene::SetCurrent(Scene* scene)
{
    currentScene = scene;
}

SceneObject& Scene::CreateObject(std::string name, SceneObject* parent)
{
    auto object = std::make_unique<SceneObject>(std::move(name));
    SceneObject& created = *object;
    if (parent)
        parent->AdoptChild(std::move(object));
    else
        AddRoot(std::move(object));
    return created;
}

// The copy is complete before it is attached, so an object can be instantiated under itself
// without copying the copy.
SceneObject& Scene::Instantiate(const SceneObject& source, SceneObject* parent, Placement placement)
{
    const glm::mat4 sourceWorld = source.GetLocalToWorld();
    auto copy = source.Clone();
    copy->name += "(Clone)";
    SceneObject& created = *copy;
    if (parent)
    {
        // Linked by hand instead of through AdoptChild or AddRoot, since those would enter the
        // copy and run Awake before its placement is set.
        created.parent = parent;
        parent->children.push_back(std::move(copy));
    }
    else
    {
        roots.push_back(std::move(copy));
    }
    if (placement == Placement::KeepWorld)
    {
        created.SetWorldPosition(glm::vec3(sourceWorld[3]));
        created.SetWorldRotation(source.GetWorldRotation());
        const glm::vec3 parentScale = parent ? parent->GetWorldScale() : glm::vec3(1.0f);
        // Divides out what the parent contributes: a world scale of 2 under a parent scale of 4 is
        // stored as 0.5. The parent's scale must be nonzero on each axis.
        created.localScale = source.GetWorldScale() / parentScale;
    }
    Enter(created);
    return created;
}

void Scene::AddRoot(std::unique_ptr<SceneObject> object)
{
    object->parent = nullptr;
    SceneObject& added = *object;
    roots.push_back(std::move(object));
    // An object that only moves within this scene keeps its scene pointer through the detour, so
    // it is not registered or woken a second time.
    if (added.scene != this)
        Enter(added);
}

// Hands the root's ownership to the caller and leaves the other roots in order. The object must be
// in roots.
std::unique_ptr<SceneObject> Scene::TakeRoot(SceneObject& object)
{
    auto it = std::find_if(roots.begin(), roots.end(), [&object](const auto& root) { return root.get() == &object; });
    assert(it != roots.end());
    std::unique_ptr<SceneObject> taken = std::move(*it);
    roots.erase(it);
    return taken;
}

void Scene::Enter(SceneObject& object)
{
    // Register the whole tree first, so that each Awake sees a complete, placed tree.
    struct Walk
    {
        static void Register(Scene& scene, SceneObject& node)
        {
            node.scene = &scene;
            for (const auto& component : node.components)
                scene.EnterComponent(*component);
            for (const auto& child : node.children)
                Register(scene, *child);
        }
    };
    Walk::Register(*this, object);
    AwakeTree(object);
}

void Scene::EnterComponent(Component& component)
{
    // The update list holds raw pointers, which ReleaseComponent must clear before a component is
    // freed. Pending starts hold ids instead, so a component that is gone before its start simply
    // no longer resolves.
    if (component.GetClass() && component.GetClass()->updates)
        updateList.push_back(&component);
    if (component.GetClass() && component.GetClass()->starts)
        pendingStarts.push_back(component.GetId());
}

// Parents wake before their children. An exception from Awake is not caught here and reaches
// whoever entered the tree.
void Scene::AwakeTree(SceneObject& object)
{
    for (size_t i = 0; i < object.components.size(); ++i)
        object.components[i]->Awake();
    for (size_t i = 0; i < object.children.size(); ++i)
        AwakeTree(*object.children[i]);
}

// Runs OnDestroy and takes the component off the update list. A std::exception from OnDestroy is
// logged and does not stop the removal.
void Scene::ReleaseComponent(Component& component)
{
    try
    {
        component.OnDestroy();
    }
    catch (const std::exception& failure)
    {
        LogFailure("OnDestroy", failure);
    }
    auto it = std::find(updateList.begin(), updateList.end(), &component);
    if (it != updateList.end())
    {
        *it = nullptr;
        // The slot is nulled, not erased, because UpdateComponents may be walking the list by
        // index and erasing would make it skip a component.
        updateListHasHoles = true;
    }
}

SceneObject* Scene::Find(std::string_view name) const
{
    for (const auto& root : roots)
        if (!root->IsDying())
            if (SceneObject* found = root->FindInTree(name))
                return found;
    return nullptr;
}

void Scene::Destroy(SceneObject& object, float delay)
{
    // Keeps the id, so a request for an object that is already gone has no effect, nor does a
    // repeated one. A negative delay counts as zero.
    destroyRequests.push_back({object.GetId(), Time::GameTime() + static_cast<double>(std::max(delay, 0.0f))});
}

void Scene::UpdateComponents()
{
    if (!pendingStarts.empty())
    {
        // Components that a Start creates wait for the next frame.
        const size_t starting = pendingStarts.size();
        // Indexed access, as a Start may append and move the vector's storage. With three pending
        // and one added by a Start, three run and the new one remains after the erase.
        for (size_t i = 0; i < starting; ++i)
            if (auto* component = static_cast<Component*>(Object::Find(pendingStarts[i])))
            {
                try
                {
                    component->Start();
                }
                catch (const std::exception& failure)
                {
                    LogFailure(component->GetClass()->name + " start", failure);
                }
            }
        pendingStarts.erase(pendingStarts.begin(), pendingStarts.begin() + static_cast<std::ptrdiff_t>(starting));
    }
    // Fixed before the loop, so components added by an Update lie beyond it and get their first
    // update next frame.
    const size_t count = updateList.size();
    for (size_t i = 0; i < count; ++i)
    {
        Component* component = updateList[i];
        if (!component || !component->enabled || !component->owner->IsActiveInHierarchy())
            continue;
        try
        {
            component->Update();
        }
        catch (const std::exception& failure)
        {
            LogFailure(component->GetClass()->name + " update", failure);
        }
    }
}

void Scene::ApplyDestruction(double gameTime)
{
    dueNow.clear();
    size_t kept = 0;
    // Sorts out the due requests and closes the gaps in place: with due times 1, 5 and 2 at game
    // time 2, the first and third go to dueNow and 5 moves to index 0.
    for (const DestroyRequest& request : destroyRequests)
    {
        // The small margin keeps rounding in the summed times from postponing a request by a whole
        // step.
        if (request.dueTime <= gameTime + 1e-9)
            dueNow.push_back(request.object);
        else
            destroyRequests[kept++] = request;
    }
    destroyRequests.resize(kept);
    // A component removed on its own queues no request, so its flag must also bring the scheduler
    // in here.
    if (!dueNow.empty() || componentsReleased)
    {
        componentsReleased = false;
        // Mark everything first: processes of every dying object end before any object is freed.
        for (ObjectId id : dueNow)
            if (auto* object = static_cast<SceneObject*>(Object::Find(id)))
                MarkDying(*object);
        if (Scheduler* scheduler = Scheduler::CurrentOrNull())
            scheduler->EndProcessesOfDyingObjects();
        // Ids are looked up again because an earlier Free may have taken this object along, as
        // when a parent and its child are both due.
        for (ObjectId id : dueNow)
            if (auto* object = static_cast<SceneObject*>(Object::Find(id)))
                Free(*object);
    }
    if (updateListHasHoles)
    {
        updateList.erase(std::remove(updateList.begin(), updateList.end(), nullptr), updateList.end());
        updateListHasHoles = false;
    }
}

void Scene::DestroyNow(SceneObject& object)
{
    MarkDying(object);
    Free(object);
    if (updateListHasHoles)
    {
        updateList.erase(std::remove(updateList.begin(), updateList.end(), nullptr), updateList.end());
        updateListHasHoles = false;
    }
}

void Scene::MarkDying(SceneObject& object)
{
    object.dying = true;
    for (const auto& component : object.components)
        component->dying = true;
    for (const auto& child : object.children)
        MarkDying(*child);
}

// Runs OnDestroy for the whole tree, parents first, before any of its memory is freed, so
// callbacks can still reach the other nodes.
void Scene::ReleaseTree(SceneObject& object)
{
    for (const auto& component : object.components)
        ReleaseComponent(*component);
    for (const auto& child : object.children)
        ReleaseTree(*child);
}

void Scene::Free(SceneObject& object)
{
    // Must come before the detach, so that OnDestroy still sees the object under its parent.
    ReleaseTree(object);
    // Dropping the owning pointer frees the tree; its ids leave the object table with it.
    auto owned = object.DetachFromParent();
    owned.reset();
}

} // namespace velmora
