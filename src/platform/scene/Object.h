#pragma once

#include <cstdint>
#include <vector>

namespace velmora
{

struct ClassInfo;

// Identity of a live object: a slot index plus the slot's generation when the object took it.
struct ObjectId
{
    uint32_t index = 0; // 0 is never a live object
    uint32_t generation = 0;
    friend bool operator==(ObjectId, ObjectId) = default;
    explicit operator bool() const { return index != 0; }
};

// Base of everything the engine can refer to across frames: scene objects, components, data assets.
// Every object takes a slot in the object table at construction and frees it at destruction, so a stale
// ObjectRef reads as empty instead of dangling.
class Object
{
public:
    Object();
    // Copies are made of the declared fields (ClassInfo::clone), never of a whole object.
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    ObjectId GetId() const { return id; }
    // The registered class of the most derived type (set by the class registry's factory or AddComponent).
    const ClassInfo* GetClass() const { return classInfo; }
    // True from the destruction request's execution until the object is gone; processes of a dying
    // object are ended before anything is freed.
    bool IsDying() const { return dying; }

    // The live object with this id, or nullptr once it was destroyed.
    static Object* Find(ObjectId id);

private:
    friend class Scene;
    friend struct ClassInfo;
    friend class SceneObject;
    template <typename T> friend T* AddComponentOf(class SceneObject&);
    ObjectId id;
    const ClassInfo* classInfo = nullptr;
    bool dying = false;
};

// A reference that survives frames: Get() yields nullptr once the object is destroyed.
template <typename T> class ObjectRef
{
public:
    ObjectRef() = default;
    ObjectRef(T* object) : id(object ? object->GetId() : ObjectId{}), pointer(object) {}
    T* Get() const { return Object::Find(id) ? pointer : nullptr; }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    ObjectId GetId() const { return id; }
    friend bool operator==(const ObjectRef& a, const ObjectRef& b) { return a.id == b.id; }

private:
    ObjectId id;
    T* pointer = nullptr;
};

} // namespace velmora
