#pragma once

#include "platform/scene/ClassInfo.h"

namespace velmora
{

class SceneObject;
class ProcessHandle;
class Process;

// A piece of behaviour or data on a scene object. The engine calls Awake when the object enters the
// scene, Update once per frame (for classes that declare one), OnContact on physical contact and
// OnDestroy before the object is freed.
class Component : public Object
{
public:
    Component() = default;
    ~Component() override = default;

    static const ClassInfo& StaticClass();

    SceneObject& GetSceneObject() const { return *owner; }

    // The engine's creation callback, run when the component's object enters the scene.
    virtual void Awake() {}
    // Runs once, at the start of the first frame after the component entered the scene, before any
    // per-frame step of that frame.
    virtual void Start() {}
    // The per-frame step; only classes that declare it are called.
    virtual void Update() {}
    // The component's physics body touched another body, whose scene object is given.
    virtual void OnContact(SceneObject& other) { (void)other; }
    // Runs once, right before the component is freed with its object.
    virtual void OnDestroy() {}

    // Starts a process owned by this component: its first step runs now, up to its first wait.
    ProcessHandle StartProcess(Process process);

    bool enabled = true;

private:
    friend class SceneObject;
    friend class Scene;
    SceneObject* owner = nullptr;
};

} // namespace velmora
