#pragma once

#include "platform/scene/Component.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmora
{

class Scene;

// A node of the scene graph: name, layer, active flag, local placement relative to its parent,
// components and children, all of which it owns.
class SceneObject : public Object
{
public:
    explicit SceneObject(std::string objectName = {});
    ~SceneObject() override;

    std::string name;
    int layer = 0;

    glm::vec3 localPosition{0.0f};
    glm::quat localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale{1.0f};

    bool IsActiveSelf() const { return active; }
    // Active itself and all of its parents.
    bool IsActiveInHierarchy() const;
    void SetActive(bool value) { active = value; }

    SceneObject* GetParent() const { return parent; }
    // The scene this object lives in; nullptr for templates and detached copies.
    Scene* GetScene() const { return scene; }
    std::span<const std::unique_ptr<SceneObject>> GetChildren() const { return children; }
    SceneObject* GetChild(size_t index) const { return children[index].get(); }
    size_t GetChildCount() const { return children.size(); }

    // Moves this object under newParent (nullptr: a root of its scene), keeping either its world
    // placement or its local values.
    void SetParent(SceneObject* newParent, bool keepWorldPlacement);

    glm::mat4 GetLocalToWorld() const;
    glm::vec3 GetWorldPosition() const;
    void SetWorldPosition(const glm::vec3& position);
    glm::quat GetWorldRotation() const;
    void SetWorldRotation(const glm::quat& rotation);
    // Scale relative to the world, ignoring rotation's shear.
    glm::vec3 GetWorldScale() const;

    // A descendant by a path of names separated by "/"; "." is this object, ".." its parent.
    SceneObject* FindByPath(std::string_view path);
    // This object or the first descendant (depth first) with this name.
    SceneObject* FindInTree(std::string_view objectName);

    template <typename T> T* GetComponent() const
    {
        for (const auto& component : components)
            if (auto* typed = dynamic_cast<T*>(component.get()))
                return typed;
        return nullptr;
    }
    // The first component of T here or in a descendant, depth first.
    template <typename T> T* GetComponentInChildren() const
    {
        if (auto* own = GetComponent<T>())
            return own;
        for (const auto& child : children)
            if (auto* found = child->GetComponentInChildren<T>())
                return found;
        return nullptr;
    }
    std::span<const std::unique_ptr<Component>> GetComponents() const { return components; }

    // Adds a new component; when the object is in a scene, its Awake runs at once.
    template <typename T> T* AddComponent()
    {
        auto component = std::make_unique<T>();
        ClassInfo::Stamp(*component, T::StaticClass());
        return static_cast<T*>(AttachComponent(std::move(component)));
    }
    Component* AttachComponent(std::unique_ptr<Component> component);
    // Frees one component now (not its object); for components that a class removes from itself
    // (a physics body after landing). Never call it for a component whose code is running.
    void RemoveComponent(Component* component);

    // A deep copy: placement, components (copied field by field) and children; references into the
    // copied tree point at the copies. The copy is in no scene and its name is unchanged.
    std::unique_ptr<SceneObject> Clone() const;

    // Builds template trees outside any scene: takes ownership of child as the last child.
    void AddTemplateChild(std::unique_ptr<SceneObject> child);

private:
    friend class Scene;
    std::unique_ptr<SceneObject> DetachFromParent();
    void AdoptChild(std::unique_ptr<SceneObject> child);

    bool active = true;
    SceneObject* parent = nullptr;
    Scene* scene = nullptr;
    std::vector<std::unique_ptr<Component>> components;
    std::vector<std::unique_ptr<SceneObject>> children;
};

} // namespace velmora
