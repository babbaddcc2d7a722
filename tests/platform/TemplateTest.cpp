#include "core/Entity.h"
#include "game/Game.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/RigidBody.h"
#include "platform/scene/Fields.h"
#include "scenery/IsometricCamera.h"
#include "support/TestEngine.h"
#include "ui/UIButton.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace velmora
{
namespace
{

TEST(TemplateTest, ScenedataErrorsNameTheFileAndThePlace)
{
    test::TestEngine world;
    struct Case
    {
        const char* path;
        const char* place;
        const char* what;
    };
    const Case cases[] = {
        {"Broken/UnknownType", "/components/0/type", "unknown type 'NoSuchComponent'"},
        {"Broken/UnknownField", "/components/0/colour", "unknown field 'colour' of UIButton"},
        {"Broken/UnknownEvent", "/components/0/clickEvents/0", "no GameEvent named 'OnNoSuchEvent'"},
        {"Broken/BadPath", "/children/0/components/0/text", "no object at path 'Missing/Label'"},
        {"Broken/WrongKind", "/components/0/orthographicSize", "expected a number"},
        {"Broken/WrongComponent", "/components/0/image", "has no Image"},
        {"Broken/UnknownKey", "/colour", "unknown key 'colour'"},
        {"Broken/NotJson", "/", "not valid JSON"},
        {"Broken/ShortVector", "/children/0/rotation", "expected a list of 3 numbers"},
    };
    for (const Case& c : cases)
    {
        try
        {
            world.engine->GetResources().LoadTemplate(c.path);
            ADD_FAILURE() << c.path << " loaded";
        }
        catch (const LoadError& error)
        {
            const std::string message = error.what();
            EXPECT_NE(message.find(std::string(c.path) + ".json: " + c.place + ": "), std::string::npos) << message;
            EXPECT_NE(message.find(c.what), std::string::npos) << message;
        }
    }
    EXPECT_THROW(world.engine->GetResources().LoadTemplate("Broken/NoSuchFile"), FatalError);
}

// An entity that creates others, as game code does.
class Spawner : public Entity
{
public:
    static const ClassInfo& StaticClass()
    {
        static const ClassInfo info = ClassBuilder<Spawner, Entity>("TestSpawner").Build();
        return info;
    }
};

TEST(TemplateTest, CopiesLoseCloneSuffixAndKeepLocalOrWorldPlacement)
{
    test::TestEngine world;
    auto* spawner = world.Make<Spawner>("spawner");
    spawner->GetSceneObject().localPosition = {10.0f, 0.0f, 0.0f};
    TemplateRef rig = world.engine->GetResources().LoadTemplate("Templates/Rig");

    // Entity from a template: stored values become local values under the creator, and the entity is
    // initialised; references into the copied tree point into the copy.
    IsometricCamera* camera = spawner->InstantiateEntity<IsometricCamera>(*rig);
    SceneObject& copy = camera->GetSceneObject();
    EXPECT_EQ(copy.name, "Rig Template");
    EXPECT_EQ(copy.GetParent(), &spawner->GetSceneObject());
    EXPECT_EQ(copy.localPosition, glm::vec3(1, 2, 3));
    EXPECT_EQ(copy.GetWorldPosition(), glm::vec3(11, 2, 3));
    EXPECT_TRUE(camera->IsInitialized());
    ASSERT_EQ(camera->camTransform, copy.FindByPath("Arm/Head"));
    EXPECT_EQ(camera->originalPos, glm::vec3(0, 0, 2)); // taken when the copy entered the scene
    EXPECT_FLOAT_EQ(camera->shakeAmount, 0.5f);

    // Scene object from a template: stored values are world values; nothing is initialised.
    SceneObject& plain = spawner->InstantiateEntity(*rig);
    EXPECT_EQ(plain.GetWorldPosition(), glm::vec3(1, 2, 3));
    EXPECT_FALSE(plain.GetComponent<IsometricCamera>()->IsInitialized());

    // A copy of a live object copies its current state.
    camera->shakeAmount = 0.25f;
    IsometricCamera* second = spawner->InstantiateEntity<IsometricCamera>(copy);
    EXPECT_FLOAT_EQ(second->shakeAmount, 0.25f);
    EXPECT_EQ(second->camTransform, second->GetSceneObject().FindByPath("Arm/Head"));

    EXPECT_THROW(spawner->InstantiateEntity<Spawner>(*rig), FatalError);
}

// A copy of a template gets every field the class declares, and references into the template point
// into the copy. The template sets each declared field of its classes to a value that is not the default.
TEST(TemplateTest, ACopyGetsEveryDeclaredField)
{
    test::TestEngine world;
    Resources& resources = world.engine->GetResources();
    const SceneObject& original = *resources.LoadTemplate("Templates/EveryField");
    std::ifstream stream(VELMORA_TEST_DIR "/data/Templates/EveryField.json");
    const nlohmann::json json = nlohmann::json::parse(stream);
    const auto checkCoverage = [](const Component& component, const nlohmann::json& entry) {
        for (const FieldInfo& field : component.GetClass()->fields)
            EXPECT_TRUE(entry.contains(field.name)) << component.GetClass()->name << "." << field.name
                                                    << " is not set by the template";
    };
    for (size_t i = 0; i < original.GetComponents().size(); ++i)
        checkCoverage(*original.GetComponents()[i], json["components"][i]);
    checkCoverage(*original.GetChildren()[0]->GetComponents()[0], json["children"][0]["components"][0]);

    const std::unique_ptr<SceneObject> copy = original.Clone();
    const TemplateRef rig = resources.LoadTemplate("Templates/Rig");
    GameEvent* spawn = world.Event("OnSpawn");
    GameEvent* score = world.Event("OnScoreChanged");

    const Game& game = *copy->GetComponent<Game>();
    EXPECT_EQ(game.listeningEvents, std::vector<GameEvent*>{spawn});
    EXPECT_EQ(game.fogPrefab.object, rig.object);
    EXPECT_EQ(game.gameJoltAPIPrefab.object, rig.object);
    EXPECT_EQ(game.gameJoltTrophiesPrefab.object, rig.object);

    const physics::RigidBody& body = *copy->GetComponent<physics::RigidBody>();
    EXPECT_FLOAT_EQ(body.mass, 3.5f);
    EXPECT_TRUE(body.IsKinematic());
    EXPECT_TRUE(body.freezeRotation);

    const physics::BoxCollider& box = *copy->GetComponent<physics::BoxCollider>();
    EXPECT_EQ(box.center, glm::vec3(0.5f, 1.5f, -2.0f));
    EXPECT_EQ(box.size, glm::vec3(2.0f, 3.0f, 4.0f));

    SceneObject& buttonObject = *copy->FindByPath("Button");
    const auto& button = *buttonObject.GetComponent<UIButtonJokerBuilding>();
    EXPECT_EQ(button.listeningEvents, std::vector<GameEvent*>{score});
    EXPECT_EQ(button.clickEvents, (std::vector<GameEvent*>{spawn, score}));
    EXPECT_EQ(button.image, buttonObject.FindByPath("Image")->GetComponent<ui::Image>());
    EXPECT_EQ(button.icon, buttonObject.FindByPath("Icon")->GetComponent<ui::Image>());
    EXPECT_EQ(button.text, buttonObject.FindByPath("Label")->GetComponent<ui::Text>());
    EXPECT_EQ(button.jokerIcon, buttonObject.FindByPath("Joker")->GetComponent<ui::Image>());
    EXPECT_EQ(button.nameText, buttonObject.FindByPath("Name")->GetComponent<ui::Text>());
    EXPECT_TRUE(button.isExlcudedOnAndroid);
    EXPECT_TRUE(button.isExlcudedOnWebGL);
    EXPECT_EQ(button.selectedColor, glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(button.inActiveColor, glm::vec4(0.5f, 0.6f, 0.7f, 0.8f));
    EXPECT_EQ(button.numberJokerCards, 4);
    EXPECT_EQ(button.blockType, 6);
    EXPECT_EQ(button.enabledIcon, "Pictures/On");
    EXPECT_EQ(button.diabledIcon, "Pictures/Off");
    EXPECT_EQ(button.GetClass(), &UIButtonJokerBuilding::StaticClass());
}

// Classes are registered from one list at start, in a static library: a class that no code names (a
// frame counter, a post-processing volume) must still load from the game's own data.
TEST(TemplateTest, EveryFileOfTheGameDataLoadsWithTheClassesItNames)
{
    test::TestEngine world(VELMORA_ASSET_DIR);
    Resources& resources = world.engine->GetResources();
    int loaded = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VELMORA_ASSET_DIR))
    {
        if (entry.path().extension() != ".json")
            continue;
        std::string path = std::filesystem::relative(entry.path(), VELMORA_ASSET_DIR).replace_extension().string();
        std::ifstream stream(entry.path());
        const nlohmann::json json = nlohmann::json::parse(stream);
        SCOPED_TRACE(path);
        // A data asset names its class at the top; a template is a tree of objects.
        if (json.contains("type"))
            EXPECT_NE(resources.LoadAsset(path), nullptr);
        else
            EXPECT_NO_THROW(resources.LoadTemplate(path));
        ++loaded;
    }
    EXPECT_GT(loaded, 0);
    for (const char* unnamed : {"FrameCounter", "PostProcessVolume", "Animator", "UIButtonContinue"})
        EXPECT_NE(ClassInfo::Find(unnamed), nullptr) << unnamed;
}

} // namespace
} // namespace velmora
