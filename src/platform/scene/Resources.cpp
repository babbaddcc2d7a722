/*
 * Turns JSON files into scene-object trees and data assets and caches each result under its
 * resource path. A template is built in two passes: BuildObject creates the whole tree and queues
 * one PendingFields per component, then ReadFields fills the components in. An asset has no tree,
 * so its fields are read straight after creation. Results enter the cache only after a complete
 * load, so a failed load leaves no entry and a later call tries again. Both caches own what they
 * hold, and callers get plain pointers that last as long as the Resources object.
 */
#include "platform/scene/Resources.h"

#include "platform/scene/Fields.h"

#include <cassert>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace velmora
{

namespace
{
Resources* currentResources = nullptr;

// Parses the file at path, while file is just the name shown in errors. A file that cannot be
// opened gives an empty text, which is not valid JSON either, so it ends in the same LoadError.
nlohmann::json ReadJson(const std::filesystem::path& path, const std::string& file)
{
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    try
    {
        return nlohmann::json::parse(text.str());
    }
    catch (const nlohmann::json::parse_error& error)
    {
        throw LoadError(file, "", std::string("not valid JSON: ") + error.what());
    }
}

// Name for an object or asset without one of its own: "ui/Grid" gives "Grid", and a path without a
// slash is returned whole.
std::string LastPart(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A component whose fields are still to be read. The json pointer refers into the parsed document,
// so that document must outlive the entry.
struct PendingFields
{
    Object* object;
    const nlohmann::json* json;
    std::string place;
    // The scene object that holds the component, handed to the field readers as context; null for
    // a data asset.
    SceneObject* self;
};

// Reads every key but "type" of a component or asset entry through the class's field table.
void ReadFields(const ClassInfo& info, const PendingFields& pending, std::string_view file)
{
    for (const auto& [key, value] : pending.json->items())
    {
        if (key == "type")
            continue;
        const FieldInfo* field = info.FindField(key);
        // The place grows by one key per level, so an error names the exact spot, such as
        // "/children/0/components/1/speed".
        FieldContext context{file, pending.place + "/" + key, pending.self};
        if (!field)
            throw LoadError(file, context.place, "unknown field '" + key + "' of " + info.name);
        field->read(*pending.object, value, context);
    }
}

// Finds the class named by an entry's "type" and rejects it unless it derives from required and
// has a factory. Callers rely on both checks: they call create without testing it and downcast the
// result with static_cast.
const ClassInfo& ClassOfEntry(const nlohmann::json& entry, std::string_view file, const std::string& place,
                              const ClassInfo& required)
{
    if (!entry.is_object())
        throw LoadError(file, place, "expected an object with a \"type\"");
    auto type = entry.find("type");
    if (type == entry.end() || !type->is_string())
        throw LoadError(file, place, "missing \"type\"");
    const ClassInfo* info = ClassInfo::Find(type->get<std::string>());
    if (!info)
        throw LoadError(file, place + "/type", "unknown type '" + type->get<std::string>() + "'");
    if (!info->IsA(required))
        throw LoadError(file, place + "/type", "'" + info->name + "' is not a " + required.name);
    if (!info->create)
        throw LoadError(file, place + "/type", "'" + info->name + "' cannot be created from data");
    return *info;
}

// Builds one node and, by recursion, its children, without reading component fields. Nothing here
// belongs to a scene, so attaching a component does not run its Awake. Entries are queued parent
// first, then child by child.
std::unique_ptr<SceneObject> BuildObject(const nlohmann::json& json, std::string_view file, const std::string& place,
                                         std::vector<PendingFields>& pending)
{
    if (!json.is_object())
        throw LoadError(file, place, "expected an object");
    auto object = std::make_unique<SceneObject>();
    for (const auto& [key, value] : json.items())
    {
        const std::string at = place + "/" + key;
        FieldContext context{file, at, nullptr};
        if (key == "name")
            FieldCodec<std::string>::Read(object->name, value, context);
        else if (key == "layer")
            FieldCodec<int>::Read(object->layer, value, context);
        else if (key == "active")
        {
            bool active = true;
            FieldCodec<bool>::Read(active, value, context);
            object->SetActive(active);
        }
        else if (key == "position")
            FieldCodec<glm::vec3>::Read(object->localPosition, value, context);
        else if (key == "rotation")
            FieldCodec<glm::quat>::Read(object->localRotation, value, context);
        else if (key == "scale")
            FieldCodec<glm::vec3>::Read(object->localScale, value, context);
        else if (key == "components" || key == "children")
        {
            // Only the shape is checked here; the loops below depend on it and can index both
            // values as arrays.
            if (!value.is_array())
                throw LoadError(file, at, "expected a list");
        }
        else
            throw LoadError(file, at, "unknown key '" + key + "' of a scene object");
    }
    if (auto components = json.find("components"); components != json.end())
        for (size_t i = 0; i < components->size(); ++i)
        {
            const std::string at = place + "/components/" + std::to_string(i);
            const nlohmann::json& entry = (*components)[i];
            const ClassInfo& info = ClassOfEntry(entry, file, at, Component::StaticClass());
            auto created = info.create();
            // ClassOfEntry has confirmed that the class derives from Component, which makes this
            // downcast valid.
            auto* component = static_cast<Component*>(created.release());
            object->AttachComponent(std::unique_ptr<Component>(component));
            pending.push_back({component, &entry, at, object.get()});
        }
    if (auto children = json.find("children"); children != json.end())
        for (size_t i = 0; i < children->size(); ++i)
        {
            object->AddTemplateChild(
                BuildObject((*children)[i], file, place + "/children/" + std::to_string(i), pending));
        }
    return object;
}
} // namespace

Resources::Resources(std::filesystem::path assetRoot) : root(std::move(assetRoot)) {}

Resources::~Resources()
{
    // Another instance may have been made current in the meantime; that one must stay set.
    if (currentResources == this)
        currentResources = nullptr;
}

Resources& Resources::Current()
{
    assert(currentResources && "no resources are loaded");
    return *currentResources;
}

Resources* Resources::CurrentOrNull()
{
    return currentResources;
}

void Resources::SetCurrent(Resources* resources)
{
    currentResources = resources;
}

std::filesystem::path Resources::FileOf(std::string_view path, std::string_view extension) const
{
    // The extension is appended, not substituted, so a dot inside the path survives: "Grid.v2"
    // becomes "Grid.v2.json".
    return root / (std::string(path) + std::string(extension));
}

TemplateRef Resources::LoadTemplate(std::string_view path)
{
    if (auto it = templates.find(path); it != templates.end())
        return {it->second.get()};
    const std::filesystem::path file = FileOf(path);
    const std::string fileName = file.string();
    if (!std::filesystem::is_regular_file(file))
        throw FatalError("no object template '" + std::string(path) + "' (" + fileName + ")");
    // Reached when reading a template's fields asks for a template that is still being parsed, for
    // instance A needing B and B needing A. Without this check the two would load each other until
    // the stack ran out.
    if (loading.contains(path))
        throw LoadError(fileName, "", "the template refers to itself");
    loading.emplace(path);
    std::unique_ptr<SceneObject> parsed;
    try
    {
        parsed = ParseTemplate(fileName, file);
    }
    catch (...)
    {
        // The mark must go on failure too, or the next attempt at this path would be reported as a
        // self-reference. Erasing goes through find because the set is keyed by std::string and
        // path is a view.
        loading.erase(loading.find(path));
        throw;
    }
    loading.erase(loading.find(path));
    if (parsed->name.empty())
        parsed->name = LastPart(path);
    // The address stays valid after the move and later insertions, because the map holds the
    // owning pointer and not the object itself.
    const SceneObject* stored = parsed.get();
    templates.emplace(std::string(path), std::move(parsed));
    return {stored};
}

std::unique_ptr<SceneObject> Resources::ParseTemplate(const std::string& file, const std::filesystem::path& path)
{
    const nlohmann::json json = ReadJson(path, file);
    // Declared after json, whose nodes the entries point to, and used up before either goes out of
    // scope.
    std::vector<PendingFields> pending;
    auto object = BuildObject(json, file, "", pending);
    // Fields are read once the whole tree exists, so paths can point anywhere in it.
    for (const auto& entry : pending)
        ReadFields(*entry.object->GetClass(), entry, file);
    return object;
}

DataAsset* Resources::LoadAsset(std::string_view path)
{
    if (auto it = assets.find(path); it != assets.end())
        return it->second.get();
    const std::filesystem::path file = FileOf(path);
    // A missing asset is not remembered, so a file that appears later is found by the next call.
    if (!std::filesystem::is_regular_file(file))
        return nullptr;
    const std::string fileName = file.string();
    const nlohmann::json json = ReadJson(file, fileName);
    const ClassInfo& info = ClassOfEntry(json, fileName, "", DataAsset::StaticClass());
    auto created = info.create();
    auto* asset = static_cast<DataAsset*>(created.release());
    // Takes ownership before the fields are read, so the asset is freed if ReadFields throws.
    std::unique_ptr<DataAsset> owned(asset);
    // Set before the fields are read, so a "name" field declared by the class would override it.
    asset->name = LastPart(path);
    ReadFields(info, {asset, &json, "", nullptr}, fileName);
    DataAsset* stored = asset;
    assets.emplace(std::string(path), std::move(owned));
    return stored;
}

} // namespace velmora
