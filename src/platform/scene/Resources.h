#pragma once

#include "platform/scene/DataAsset.h"
#include "platform/scene/SceneObject.h"

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace velmora
{

// A stored scene-object template: the parsed tree, kept outside the scene, of which copies are made.
struct TemplateRef
{
    const SceneObject* object = nullptr;
    explicit operator bool() const { return object != nullptr; }
    const SceneObject& operator*() const { return *object; }
    const SceneObject* operator->() const { return object; }
};

// Loads object templates and data assets by resource path ("Grid" is assets/Grid.json) and keeps them:
// each file is parsed once, and copies are made of the parsed tree.
class Resources
{
public:
    explicit Resources(std::filesystem::path root);
    ~Resources();
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    const std::filesystem::path& GetRoot() const { return root; }
    std::filesystem::path FileOf(std::string_view path, std::string_view extension = ".json") const;

    // The template at path. A missing file is a FatalError; a malformed one a LoadError.
    TemplateRef LoadTemplate(std::string_view path);
    // The data asset at path, or nullptr when there is none (a malformed file is a LoadError).
    DataAsset* LoadAsset(std::string_view path);
    template <typename T> T* LoadAsset(std::string_view path) { return dynamic_cast<T*>(LoadAsset(path)); }

    static Resources& Current();
    static Resources* CurrentOrNull();
    static void SetCurrent(Resources* resources);

private:
    std::unique_ptr<SceneObject> ParseTemplate(const std::string& file, const std::filesystem::path& path);

    std::filesystem::path root;
    std::map<std::string, std::unique_ptr<SceneObject>, std::less<>> templates;
    std::map<std::string, std::unique_ptr<DataAsset>, std::less<>> assets;
    std::set<std::string, std::less<>> loading;
};

} // namespace velmora
