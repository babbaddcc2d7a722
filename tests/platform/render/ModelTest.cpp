/*
 * Checks that glTF models load with the right shape, that unusable ones are refused, and that the
 * asset folder's templates name only models that load. The grass tile serves twice: it is measured
 * as it is, then spoilt in one way per case to provoke an error. The last test gathers model names
 * from the mesh renderers of the templates and loads each. All of them read from
 * VELMORA_ASSET_DIR, so the models must have been generated there first.
 */
#include "platform/render/MeshRenderer.h"
#include "platform/render/Model.h"
#include "platform/scene/Resources.h"
#include "platform/scene/SceneObject.h"
#include "support/TempFolder.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace velmora::test
{
namespace
{

// Needs no check of its own: for a missing or malformed file the parser throws, and the test
// fails.
nlohmann::json ReadJson(const std::filesystem::path& file)
{
    std::ifstream stream(file);
    return nlohmann::json::parse(stream);
}

TEST(ModelTest, AGeneratedTileLoadsWithItsShape)
{
    const render::ModelData tile = render::LoadModelData(VELMORA_ASSET_DIR "/Models/GrassTile.gltf");
    // Three indices make a triangle, so a remainder would mean a torn one.
    EXPECT_EQ(tile.indices.size() % 3, 0u);
    EXPECT_NEAR(tile.boundsMax.x - tile.boundsMin.x, 1.0f, 1e-4f);
    EXPECT_NEAR(tile.boundsMax.y - tile.boundsMin.y, 0.1f, 1e-4f);
    EXPECT_NEAR(tile.boundsMax.z - tile.boundsMin.z, 1.0f, 1e-4f);
    for (const render::ModelVertex& vertex : tile.vertices)
        EXPECT_NEAR(glm::length(vertex.normal), 1.0f, 1e-3f);
}

TEST(ModelTest, AModelThatCannotBeUsedIsAnErrorNamingItsFile)
{
    const nlohmann::json good = ReadJson(VELMORA_ASSET_DIR "/Models/GrassTile.gltf");
    struct Case
    {
        const char* name;
        std::function<void(nlohmann::json&)> spoil; // nullptr: the file is not JSON at all
    };
    // Each case breaks one thing in an otherwise good file, so a refusal can be put down to it. In
    // glTF, mode 1 draws lines rather than triangles, and 12 bytes hold just one position of three
    // floats.
    const Case cases[] = {
        {"not-json", nullptr},
        {"two-meshes", [](nlohmann::json& gltf) { gltf["meshes"].push_back(gltf["meshes"][0]); }},
        {"two-primitives",
         [](nlohmann::json& gltf) { gltf["meshes"][0]["primitives"].push_back(gltf["meshes"][0]["primitives"][0]); }},
        {"lines", [](nlohmann::json& gltf) { gltf["meshes"][0]["primitives"][0]["mode"] = 1; }},
        {"no-normals", [](nlohmann::json& gltf) { gltf["meshes"][0]["primitives"][0]["attributes"].erase("NORMAL"); }},
        {"short-colours",
         [](nlohmann::json& gltf) {
             // The attribute holds only an index into the accessors, and the component type is
             // stored there.
             const int colour = gltf["meshes"][0]["primitives"][0]["attributes"]["COLOR_0"];
             gltf["accessors"][colour]["componentType"] = 5121; // unsigned bytes, not floats
         }},
        {"short-buffer", [](nlohmann::json& gltf) { gltf["buffers"][0]["byteLength"] = 12; }},
    };
    TempFolder folder;
    for (const Case& c : cases)
    {
        // A fresh copy for each case, so that the damage does not add up.
        nlohmann::json spoilt = good;
        std::string text = "{ not json";
        if (c.spoil)
        {
            c.spoil(spoilt);
            text = spoilt.dump();
        }
        const std::filesystem::path file = folder.Write(std::string(c.name) + ".gltf", text);
        // Caught by hand rather than with EXPECT_THROW, because the message must contain the
        // file's path. An exception of another type is not caught here and fails the test.
        try
        {
            render::LoadModelData(file);
            ADD_FAILURE() << c.name << " loaded";
        }
        catch (const render::ModelError& error)
        {
            EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << c.name << ": " << error.what();
        }
    }
    EXPECT_THROW(render::LoadModelData(folder.Path() / "missing.gltf"), render::ModelError);
}

// Every model a template names is one of the generated files, and each of those reads.
TEST(ModelTest, EveryTemplateNamesAModelThatLoads)
{
    Resources resources(VELMORA_ASSET_DIR);
    // Templates that name events load them through the current resources.
    Resources::SetCurrent(&resources);
    // A set, so a model used by several templates is loaded once.
    std::set<std::string> named;
    // A std::function rather than auto, since the lambda calls itself to walk down through the
    // children.
    const std::function<void(const SceneObject&)> collect = [&](const SceneObject& object) {
        for (const auto& component : object.GetComponents())
            if (const auto* mesh = dynamic_cast<const MeshRenderer*>(component.get()))
                named.insert(mesh->model);
        for (const auto& child : object.GetChildren())
            collect(*child);
    };
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VELMORA_ASSET_DIR))
    {
        if (entry.path().extension() != ".json")
            continue;
        const nlohmann::json data = ReadJson(entry.path());
        // Only a JSON object with a "name" and without a "type" is taken for a template; other
        // JSON files are passed over.
        if (!data.is_object() || !data.contains("name") || data.contains("type"))
            continue;
        // Templates are asked for by their path below the asset folder, with forward slashes and
        // no extension: "A/B.json" becomes "A/B".
        std::filesystem::path relative = std::filesystem::relative(entry.path(), VELMORA_ASSET_DIR);
        relative.replace_extension();
        if (const TemplateRef parsed = resources.LoadTemplate(relative.generic_string()))
            collect(*parsed);
    }
    // Guards the loop below, which would pass without checking anything if the walk had found no
    // models.
    for (const char* model : {"Tent", "Cottage", "House", "Townhouse", "ApartmentBlock", "OfficeTower", "Skyscraper",
                              "Landmark", "GrassTile", "Border", "Pedestal", "Hill", "TreeGroup", "Trees", "Rock", "Road",
                              "Pond"})
        EXPECT_TRUE(named.count(std::string("Models/") + model)) << "no template draws " << model;
    for (const std::string& model : named)
    {
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        EXPECT_EQ(model.rfind("Models/", 0), 0u) << model;
        EXPECT_NO_THROW(render::LoadModelData(std::string(VELMORA_ASSET_DIR) + "/" + model + ".gltf")) << model;
    }
    // The current resources are a local of this test, so the pointer is cleared before they are
    // destroyed.
    Resources::SetCurrent(nullptr);
}

} // namespace
} // namespace velmora::test
