#pragma once

#include "platform/scene/Object.h"

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace velmora
{

class SceneObject;

// A scene data file that cannot be used: names the file and the place in it (a JSON pointer).
class LoadError : public std::runtime_error
{
public:
    LoadError(std::string_view file, std::string_view place, std::string_view what);
};

// A missing scene object, template or asset that an operation needs.
class FatalError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Where a field value is being read: for error messages and for resolving child paths.
struct FieldContext
{
    std::string_view file;
    std::string place;
    SceneObject* self = nullptr; // the object that carries the component; nullptr for data assets
};

// Maps an object of a copied tree to its copy (or returns it unchanged when it lies outside the tree).
struct RemapTable
{
    virtual Object* Map(Object* original) const = 0;

protected:
    ~RemapTable() = default;
};

struct FieldInfo
{
    std::string name;
    // Reads a value from scene data into the field; throws LoadError on a value of the wrong kind.
    std::function<void(Object&, const nlohmann::json&, const FieldContext&)> read;
    // Sets the field of a copy to the original's value (references still to the original's tree).
    std::function<void(Object& copy, const Object& original)> copy;
    // Points references into a copied tree at the copies; empty for plain values.
    std::function<void(Object&, const RemapTable&)> remap;
};

// Whether a derived class inherits a handler: protected handlers are inherited, private ones are not.
enum class HandlerAccess
{
    Private,
    Protected,
};

struct HandlerInfo
{
    std::string name;
    void (*invoke)(Object&) = nullptr;
    HandlerAccess access = HandlerAccess::Private;
};

// What the engine knows of a registered class: its name in scene data, how to make and copy one, its
// fields and its handler table (own handlers plus the protected handlers of its bases).
struct ClassInfo
{
    std::string name;
    std::type_index type = typeid(void);
    const ClassInfo* base = nullptr;
    std::unique_ptr<Object> (*create)() = nullptr; // nullptr for abstract classes
    // A new object with the original's declared fields, and nothing else of its state.
    std::unique_ptr<Object> (*clone)(const Object&) = nullptr;
    bool updates = false; // has a per-frame step
    bool starts = false;  // has a start callback
    std::vector<FieldInfo> fields;
    std::vector<HandlerInfo> handlers;

    const FieldInfo* FindField(std::string_view fieldName) const;
    // Exact, case-sensitive lookup in the handler table.
    const HandlerInfo* FindHandler(std::string_view handlerName) const;
    bool IsA(const ClassInfo& other) const;

    // The registry of classes by scene-data name.
    static const ClassInfo* Find(std::string_view className);
    static void Register(const ClassInfo& info);
    // Marks a freshly made object with its class.
    static void Stamp(Object& object, const ClassInfo& info) { object.classInfo = &info; }
};

// Adds classes to the registry; registering a class again changes nothing.
template <typename... T> void RegisterClasses()
{
    (ClassInfo::Register(T::StaticClass()), ...);
}

} // namespace velmora
