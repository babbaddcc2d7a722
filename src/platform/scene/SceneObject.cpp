/*
 * Implements the nodes of the scene tree. A parent owns its children and components, and a child
 * points back to its parent without owning it. Only local placement is stored; world values are
 * computed on each call by going up the parents. Moving a node passes its owning pointer from
 * DetachFromParent to AdoptChild or the scene's AddRoot, which enter it only if it is new to that
 * scene. Cloning copies the tree first and then redirects references inside the copy.
 */
#include "platform/scene/SceneObject.h"

#include "platform/scene/Scene.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <algorithm>
#include <cassert>
#include <glm/gtx/matrix_decompose.hpp>
#include <unordered_map>

namespace velmora
{

namespace
{
// Maps each original object and component to its copy. An object outside the cloned tree has no
// entry and maps to itself, so a reference to it stays shared between original and copy.
class CloneMap final : public RemapTable
{
public:
    std::unordered_map<const Object*, Object*> copies;
    Object* Map(Object* original) const override
    {
        auto it = copies.find(original);
        return it == copies.end() ? original : it->second;
    }
};

// Copies a node with its components and children and records each pair in map. References still
// point at the originals afterwards. The copy has no scene, so attaching its components runs no
// Awake.
std::unique_ptr<SceneObject> CloneTree(const SceneObject& source, CloneMap& map)
{
    auto copy = std::make_unique<SceneObject>(source.name);
    copy->layer = source.layer;
    copy->localPosition = source.localPosition;
    copy->localRotation = source.localRotation;
    copy->localScale = source.localScale;
    copy->SetActive(source.IsActiveSelf());
    map.copies[&source] = copy.get();
    for (const auto& component : source.GetComponents())
    {
        const ClassInfo* info = component->GetClass();
        assert(info && info->clone && "every component class is registered and can be created");
        auto cloned = info->clone(*component);
        auto* clonedComponent = static_cast<Component*>(cloned.release());
        // Enabled is carried over by hand, in addition to what the class's clone function copies.
        clonedComponent->enabled = component->enabled;
        map.copies[component.get()] = clonedComponent;
        copy->AttachComponent(std::unique_ptr<Component>(clonedComponent));
    }
    for (const auto& child : source.GetChildren())
    {
        auto childCopy = CloneTree(*child, map);
        copy->AddTemplateChild(std::move(childCopy));
    }
    return copy;
}

// Walks the copy, not the source. It may run only when the map is complete, since a component can
// refer to a node that is cloned after it.
void RemapTree(SceneObject& object, const CloneMap& map)
{
    for (const auto& component : object.GetComponents())
        for (const auto& field : component->GetClass()->fields)
            if (field.remap)
                field.remap(*component, map);
    for (const auto& child : object.GetChildren())
        RemapTree(*child, map);
}

// Splits a matrix into the three stored parts and drops skew and perspective. A matrix with skew,
// such as a rotated child under an unevenly scaled parent, is therefore not reproduced exactly.
void Decompose(const glm::mat4& matrix, glm::vec3& position, glm::quat& rotation, glm::vec3& scale)
{
    glm::vec3 skew;
    glm::vec4 perspective;
    glm::decompose(matrix, scale, rotation, position, skew, perspective);
}
} // namespace

SceneObject::SceneObject(std::string objectName) : name(std::move(objectName)) {}

// The base destructor gives up the table slot after this body, so the object's id still resolves
// while its children and components are destroyed.
SceneObject::~SceneObject()
{
    // Children and components go first, so nothing outlives the object that owns it.
    children.clear();
    components.clear();
}

bool SceneObject::IsActiveInHierarchy() const
{
    for (const SceneObject* object = this; object; object = object->parent)
        if (!object->active)
            return false;
    return true;
}

// With no rotation, scale 2 and position (5, 0, 0), the local point (1, 0, 0) lands at (7, 0, 0),
// before the parents' matrices are applied.
glm::mat4 SceneObject::GetLocalToWorld() const
{
    // Translation * rotation * scale, written out: the columns of the rotation scaled, then the offset.
    glm::mat4 local = glm::mat4_cast(localRotation);
    local[0] *= localScale.x;
    local[1] *= localScale.y;
    local[2] *= localScale.z;
    local[3] = glm::vec4(localPosition, 1.0f);
    return parent ? parent->GetLocalToWorld() * local : local;
}

glm::vec3 SceneObject::GetWorldPosition() const
{
    return parent ? glm::vec3(parent->GetLocalToWorld() * glm::vec4(localPosition, 1.0f)) : localPosition;
}

// Reverses GetWorldPosition: with the parent at (10, 0, 0) and scale 2, world (14, 0, 0) is stored
// as local (2, 0, 0). The parent's matrix must be invertible, so no scale in the chain may be
// zero.
void SceneObject::SetWorldPosition(const glm::vec3& position)
{
    localPosition =
        parent ? glm::vec3(glm::inverse(parent->GetLocalToWorld()) * glm::vec4(position, 1.0f)) : position;
}

glm::quat SceneObject::GetWorldRotation() const
{
    // The order matters, as quaternion products do not commute: the local rotation applies first,
    // then the parent's. SetWorldRotation cancels the parent's part from the left for the same
    // reason.
    return parent ? parent->GetWorldRotation() * localRotation : localRotation;
}

void SceneObject::SetWorldRotation(const glm::quat& rotation)
{
    localRotation = parent ? glm::inverse(parent->GetWorldRotation()) * rotation : rotation;
}

// Multiplies the scales axis by axis and ignores rotations between the levels, so it is not the
// exact extent when a rotated child sits under an uneven scale.
glm::vec3 SceneObject::GetWorldScale() const
{
    return parent ? parent->GetWorldScale() * localScale : localScale;
}

// Moves this object with its subtree under newParent, or to the scene's roots when that is null.
// newParent must not lie inside this subtree, as ownership would then form a cycle. Without
// keepWorldPlacement the local values stay and the object may jump in the world.
void SceneObject::SetParent(SceneObject* newParent, bool keepWorldPlacement)
{
    if (newParent == parent)
        return;
    assert((parent || scene) && "only objects of a scene or under a parent can move");
    // Taken before the detach, while the old parents still contribute to it.
    const glm::mat4 world = GetLocalToWorld();
    Scene* ownScene = scene;
    auto self = DetachFromParent();
    if (newParent)
        newParent->AdoptChild(std::move(self));
    else
        ownScene->AddRoot(std::move(self));
    if (keepWorldPlacement)
    {
        const glm::mat4 local = parent ? glm::inverse(parent->GetLocalToWorld()) * world : world;
        Decompose(local, localPosition, localRotation, localScale);
    }
}

// The returned pointer is the sole owner, so dropping it destroys the subtree. The scene pointer
// is left set, which is how AdoptChild and AddRoot recognize a move within the same scene.
std::unique_ptr<SceneObject> SceneObject::DetachFromParent()
{
    if (!parent)
        return scene->TakeRoot(*this);
    auto& siblings = parent->children;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& child) { return child.get() == this; });
    assert(it != siblings.end());
    std::unique_ptr<SceneObject> self = std::move(*it);
    siblings.erase(it);
    parent = nullptr;
    return self;
}

void SceneObject::AdoptChild(std::unique_ptr<SceneObject> child)
{
    // Both links are in place before Enter, so Awake sees the child under its parent.
    child->parent = this;
    SceneObject& adopted = *child;
    children.push_back(std::move(child));
    if (scene && adopted.scene != scene)
        scene->Enter(adopted);
}

// Follows a path relative to this object: from Box, "../Lamp/Bulb" goes to the parent, its child
// Lamp, then Bulb. An empty path gives this object, and a step that fails, including ".." at a
// root, gives nullptr. Of several children with the same name the first is taken.
SceneObject* SceneObject::FindByPath(std::string_view path)
{
    SceneObject* object = this;
    while (object && !path.empty())
    {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        // Skips empty parts too, so "/Lamp" and "Lamp//" mean the same as "Lamp".
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
        {
            object = object->parent;
            continue;
        }
        SceneObject* next = nullptr;
        for (const auto& child : object->children)
            if (child->name == part)
            {
                next = child.get();
                break;
            }
        object = next;
    }
    return object;
}

// Tests this object first, then each child's whole subtree before the next child.
SceneObject* SceneObject::FindInTree(std::string_view objectName)
{
    if (name == objectName)
        return this;
    for (const auto& child : children)
        if (SceneObject* found = child->FindInTree(objectName))
            return found;
    return nullptr;
}

Component* SceneObject::AttachComponent(std::unique_ptr<Component> component)
{
    component->owner = this;
    Component* attached = component.get();
    components.push_back(std::move(component));
    // Outside a scene, registration and Awake wait until the tree is entered.
    if (scene)
    {
        scene->EnterComponent(*attached);
        attached->Awake();
    }
    return attached;
}

void SceneObject::RemoveComponent(Component* component)
{
    auto it = std::find_if(components.begin(), components.end(),
                           [component](const auto& owned) { return owned.get() == component; });
    // A component of another object, or null, is ignored.
    if (it == components.end())
        return;
    if (scene)
    {
        // Must precede the erase, which frees the component: OnDestroy needs it alive, and the
        // scene's update list must drop its pointer.
        scene->ReleaseComponent(*component);
        // Its processes are ended in the next destruction step.
        scene->componentsReleased = true;
    }
    components.erase(it);
}

void SceneObject::AddTemplateChild(std::unique_ptr<SceneObject> child)
{
    // Both sides must be outside any scene, so that AdoptChild only links them and wakes nothing.
    assert(!scene && !child->scene && !child->parent);
    AdoptChild(std::move(child));
}

// The result has neither parent nor scene; its components stay dormant until a caller enters it
// into one.
std::unique_ptr<SceneObject> SceneObject::Clone() const
{
    CloneMap map;
    auto copy = CloneTree(*this, map);
    RemapTree(*copy, map);
    return copy;
}

} // namespace velmora
