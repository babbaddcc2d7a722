#pragma once

// Declaring a class's fields and handlers once, next to the class:
//
//     const ClassInfo& Grid::StaticClass()
//     {
//         static const ClassInfo info = ClassBuilder<Grid, Entity>("Grid")
//             .Field("tilePrefab", &Grid::tilePrefab)
//             .Handler<&Grid::OnLeftMouseClick>("OnLeftMouseClick", HandlerAccess::Private)
//             .Build();
//         return info;
//     }
//
// and its name in the list of RegisterGameClasses() (RegisterPlatformClasses() for the engine's own).
// A copy of a template gets exactly the declared fields, as loading the template again would.
//
// The loader reads scene data generically through these declarations; a value of the wrong kind is a
// LoadError naming the file and the place.

#include "platform/scene/ClassInfo.h"
#include "platform/scene/Component.h"
#include "platform/scene/DataAsset.h"
#include "platform/scene/Resources.h"
#include "platform/scene/SceneObject.h"

#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

namespace velmora
{

// Reading one kind of field value. Specialised per type below.
template <typename T, typename Enable = void> struct FieldCodec;

[[noreturn]] inline void FailField(const FieldContext& context, std::string_view what)
{
    throw LoadError(context.file, context.place, what);
}

inline FieldContext ElementContext(const FieldContext& context, size_t index)
{
    FieldContext element = context;
    element.place += "/" + std::to_string(index);
    return element;
}

template <> struct FieldCodec<bool>
{
    static void Read(bool& value, const nlohmann::json& json, const FieldContext& context)
    {
        if (!json.is_boolean())
            FailField(context, "expected true or false");
        value = json.get<bool>();
    }
};

template <> struct FieldCodec<int>
{
    static void Read(int& value, const nlohmann::json& json, const FieldContext& context)
    {
        if (!json.is_number_integer())
            FailField(context, "expected an integer");
        const auto wide = json.get<int64_t>();
        if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
            FailField(context, "integer out of range");
        value = static_cast<int>(wide);
    }
};

template <> struct FieldCodec<float>
{
    static void Read(float& value, const nlohmann::json& json, const FieldContext& context)
    {
        if (!json.is_number())
            FailField(context, "expected a number");
        value = json.get<float>();
    }
};

template <> struct FieldCodec<std::string>
{
    static void Read(std::string& value, const nlohmann::json& json, const FieldContext& context)
    {
        if (!json.is_string())
            FailField(context, "expected a text");
        value = json.get<std::string>();
    }
};

template <int N> inline void ReadNumbers(float* values, const nlohmann::json& json, const FieldContext& context)
{
    if (!json.is_array() || json.size() != N)
        FailField(context, "expected a list of " + std::to_string(N) + " numbers");
    for (int i = 0; i < N; ++i)
    {
        if (!json[i].is_number())
            FailField(ElementContext(context, i), "expected a number");
        values[i] = json[i].get<float>();
    }
}

template <> struct FieldCodec<glm::vec2>
{
    static void Read(glm::vec2& value, const nlohmann::json& json, const FieldContext& context)
    {
        ReadNumbers<2>(&value.x, json, context);
    }
};

template <> struct FieldCodec<glm::vec3>
{
    static void Read(glm::vec3& value, const nlohmann::json& json, const FieldContext& context)
    {
        ReadNumbers<3>(&value.x, json, context);
    }
};

// Colours are [red, green, blue, alpha] with components from 0 to 1.
template <> struct FieldCodec<glm::vec4>
{
    static void Read(glm::vec4& value, const nlohmann::json& json, const FieldContext& context)
    {
        ReadNumbers<4>(&value.x, json, context);
    }
};

// Rotations are written as Euler angles in degrees [x, y, z].
template <> struct FieldCodec<glm::quat>
{
    static void Read(glm::quat& value, const nlohmann::json& json, const FieldContext& context)
    {
        glm::vec3 degrees;
        ReadNumbers<3>(&degrees.x, json, context);
        value = glm::quat(glm::radians(degrees));
    }
};

// A scene object of the same tree, by a path relative to the object that carries the component.
template <> struct FieldCodec<SceneObject*>
{
    static void Read(SceneObject*& value, const nlohmann::json& json, const FieldContext& context)
    {
        if (json.is_null())
        {
            value = nullptr;
            return;
        }
        if (!json.is_string())
            FailField(context, "expected a path to an object");
        if (!context.self)
            FailField(context, "object paths are only allowed in templates");
        value = context.self->FindByPath(json.get<std::string>());
        if (!value)
            FailField(context, "no object at path '" + json.get<std::string>() + "'");
    }
    static void Remap(SceneObject*& value, const RemapTable& table)
    {
        if (value)
            value = static_cast<SceneObject*>(table.Map(value));
    }
};

// A component on an object of the same tree, by path; the object must carry a component of that class.
template <typename T> struct FieldCodec<T*, std::enable_if_t<std::is_base_of_v<Component, T>>>
{
    static void Read(T*& value, const nlohmann::json& json, const FieldContext& context)
    {
        SceneObject* object = nullptr;
        FieldCodec<SceneObject*>::Read(object, json, context);
        if (!object)
        {
            value = nullptr;
            return;
        }
        value = object->GetComponent<T>();
        if (!value)
            FailField(context, "the object at '" + json.get<std::string>() + "' has no " + T::StaticClass().name);
    }
    static void Remap(T*& value, const RemapTable& table)
    {
        if (value)
            value = static_cast<T*>(table.Map(value));
    }
};

template <typename T> struct FieldCodec<ObjectRef<T>>
{
    static void Read(ObjectRef<T>& value, const nlohmann::json& json, const FieldContext& context)
    {
        T* pointer = nullptr;
        FieldCodec<T*>::Read(pointer, json, context);
        value = ObjectRef<T>(pointer);
    }
    static void Remap(ObjectRef<T>& value, const RemapTable& table)
    {
        T* pointer = value.Get();
        FieldCodec<T*>::Remap(pointer, table);
        value = ObjectRef<T>(pointer);
    }
};

// Another template, by resource path.
template <> struct FieldCodec<TemplateRef>
{
    static void Read(TemplateRef& value, const nlohmann::json& json, const FieldContext& context)
    {
        if (json.is_null())
        {
            value = {};
            return;
        }
        if (!json.is_string())
            FailField(context, "expected the resource path of a template");
        try
        {
            value = Resources::Current().LoadTemplate(json.get<std::string>());
        }
        catch (const FatalError& missing)
        {
            FailField(context, missing.what());
        }
    }
};

// A data asset by resource path; classes with a RESOURCE_FOLDER are named without it (events by name).
template <typename T> struct FieldCodec<T*, std::enable_if_t<std::is_base_of_v<DataAsset, T>>>
{
    static void Read(T*& value, const nlohmann::json& json, const FieldContext& context)
    {
        if (json.is_null())
        {
            value = nullptr;
            return;
        }
        if (!json.is_string())
            FailField(context, "expected the name of a " + T::StaticClass().name);
        std::string path = json.get<std::string>();
        if constexpr (requires { T::RESOURCE_FOLDER; })
            path = std::string(T::RESOURCE_FOLDER) + path;
        value = Resources::Current().LoadAsset<T>(path);
        if (!value)
            FailField(context, "no " + T::StaticClass().name + " named '" + json.get<std::string>() + "'");
    }
};

template <typename T> struct FieldCodec<std::vector<T>>
{
    static void Read(std::vector<T>& value, const nlohmann::json& json, const FieldContext& context)
    {
        if (!json.is_array())
            FailField(context, "expected a list");
        value.clear();
        value.resize(json.size());
        for (size_t i = 0; i < json.size(); ++i)
        {
            T element{};
            FieldCodec<T>::Read(element, json[i], ElementContext(context, i));
            value[i] = std::move(element);
        }
    }
    static void Remap(std::vector<T>& value, const RemapTable& table)
        requires requires(T& element) { FieldCodec<T>::Remap(element, table); }
    {
        for (auto& element : value)
            FieldCodec<T>::Remap(element, table);
    }
};

template <typename T>
concept Remappable = requires(T& value, const RemapTable& table) { FieldCodec<T>::Remap(value, table); };

// Builds the ClassInfo of T, a registered class derived from Base (void for the roots).
template <typename T, typename Base = void> class ClassBuilder
{
public:
    explicit ClassBuilder(std::string name)
    {
        info.name = std::move(name);
        info.type = typeid(T);
        if constexpr (!std::is_void_v<Base>)
        {
            static_assert(std::is_base_of_v<Base, T>);
            const ClassInfo& base = Base::StaticClass();
            info.base = &base;
            info.fields = base.fields;
            for (const auto& handler : base.handlers)
                if (handler.access == HandlerAccess::Protected)
                    info.handlers.push_back(handler);
        }
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
        {
            info.create = [] {
                std::unique_ptr<Object> object = std::make_unique<T>();
                ClassInfo::Stamp(*object, T::StaticClass());
                return object;
            };
            // The copy of a template is what loading it again would make: the same field list decides both.
            info.clone = [](const Object& original) {
                const ClassInfo& own = T::StaticClass();
                std::unique_ptr<Object> copy = own.create();
                for (const FieldInfo& field : own.fields)
                    field.copy(*copy, original);
                return copy;
            };
        }
        if constexpr (std::is_base_of_v<Component, T>)
        {
            info.updates = !std::is_same_v<decltype(&T::Update), void (Component::*)()>;
            info.starts = !std::is_same_v<decltype(&T::Start), void (Component::*)()>;
        }
    }

    template <typename F, typename Owner> ClassBuilder& Field(std::string name, F Owner::*member)
    {
        static_assert(std::is_base_of_v<Owner, T>);
        FieldInfo field;
        field.name = std::move(name);
        field.read = [member](Object& object, const nlohmann::json& json, const FieldContext& context) {
            FieldCodec<F>::Read(static_cast<T&>(object).*member, json, context);
        };
        field.copy = [member](Object& copy, const Object& original) {
            static_cast<T&>(copy).*member = static_cast<const T&>(original).*member;
        };
        if constexpr (Remappable<F>)
            field.remap = [member](Object& object, const RemapTable& table) {
                FieldCodec<F>::Remap(static_cast<T&>(object).*member, table);
            };
        info.fields.push_back(std::move(field));
        return *this;
    }

    // A handler: an argument-less operation that answers the named event of the same name.
    template <auto Method> ClassBuilder& Handler(std::string name, HandlerAccess access)
    {
        std::erase_if(info.handlers, [&name](const HandlerInfo& inherited) { return inherited.name == name; });
        info.handlers.push_back({std::move(name), [](Object& object) { (void)(static_cast<T&>(object).*Method)(); },
                                 access});
        return *this;
    }

    ClassInfo Build() { return std::move(info); }

private:
    ClassInfo info;
};

} // namespace velmora
