#include "core/Entity.h"
#include "platform/scene/Fields.h"
#include "scenery/IsometricCamera.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>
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

} // namespace
} // namespace velmora
