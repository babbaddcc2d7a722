/*
 * Runs small scenes through the physics simulation and checks what falls, touches, is hit by a ray
 * or has left. A test builds its objects with Box, makes some of them fall with Dynamic, and lets
 * time pass with Frames, which runs whole engine frames. ContactProbe notes the contacts its
 * object hears of; other results are read from object positions, raycasts and the body count.
 * GoogleTest constructs the fixture anew for each test, so no object carries over to the next one.
 */
#include "platform/physics/BoxCollider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/RigidBody.h"
#include "platform/scene/Fields.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

using physics::BoxCollider;
using physics::LayerBit;
using physics::RigidBody;

// Records the contacts its object is told about; optionally leaves the simulation at the first one.
class ContactProbe : public Component
{
public:
    static const ClassInfo& StaticClass()
    {
        // A function-local static is built at the first call, and later calls return that same
        // object.
        static const ClassInfo info = ClassBuilder<ContactProbe, Component>("TestContactProbe").Build();
        return info;
    }
    void OnContact(SceneObject& other) override
    {
        // Name and height are noted before anything is removed, so they describe the moment of the
        // contact.
        contacts.push_back(other.name);
        contactHeights.push_back(GetSceneObject().GetWorldPosition().y);
        if (leaveOnContact)
        {
            // The removal runs inside the contact callback itself, which the simulation has to
            // withstand. The probe stays on the object, so its records can still be read
            // afterwards.
            SceneObject& self = GetSceneObject();
            self.RemoveComponent(self.GetComponent<RigidBody>());
            self.RemoveComponent(self.GetComponent<BoxCollider>());
        }
    }
    std::vector<std::string> contacts;
    std::vector<float> contactHeights;
    bool leaveOnContact = false;
};

struct PhysicsTest : ::testing::Test
{
    // Must stay the first member: members are initialised in the order of their declaration, and
    // the two references below reach into what this one sets up. CurrentOrNull is dereferenced
    // unchecked, so a physics world has to exist by then.
    test::TestEngine world{VELMORA_TEST_DIR "/data", physics::PhysicsWorld::FIXED_STEP};
    Scene& scene = world.engine->GetScene();
    physics::PhysicsWorld& physicsWorld = *physics::PhysicsWorld::CurrentOrNull();

    // Makes an object with a collider but no rigid body, so it stays put like the ground until
    // Dynamic is called on it. The size is the full edge length: a box 0.5 high rests with its
    // middle 0.25 above the ground. The scene keeps the object; callers only get a reference.
    SceneObject& Box(const std::string& name, glm::vec3 position, glm::vec3 size, int layer = 0)
    {
        SceneObject& object = scene.CreateObject(name);
        object.localPosition = position;
        object.layer = layer;
        object.AddComponent<BoxCollider>()->size = size;
        return object;
    }
    RigidBody& Dynamic(SceneObject& object)
    {
        auto* body = object.AddComponent<RigidBody>();
        // Without rotation a box cannot tip over, so its resting height follows from its size
        // alone.
        body->freezeRotation = true;
        return *body;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            world.engine->Frame();
    }
};

TEST_F(PhysicsTest, DroppedBoxLandsOnGroundAndBothSidesHearTheContactOnce)
{
    // The top face lies at -0.05 + 0.1 / 2 = 0.
    SceneObject& ground = Box("ground", {0.0f, -0.05f, 0.0f}, {4.0f, 0.1f, 4.0f}, 9);
    auto* groundProbe = ground.AddComponent<ContactProbe>();
    SceneObject& box = Box("box", {0.0f, 0.2f, 0.0f}, {0.5f, 0.5f, 0.5f});
    // The collider's centre lifts the box so that its object stands on its base.
    box.GetComponent<BoxCollider>()->center = {0.0f, 0.25f, 0.0f};
    Dynamic(box);
    auto* boxProbe = box.AddComponent<ContactProbe>();

    Frames(120);

    // The box goes on resting on the ground after it lands, so a single entry shows that a lasting
    // contact is reported once and not in each frame.
    EXPECT_EQ(boxProbe->contacts, std::vector<std::string>{"ground"});
    EXPECT_EQ(groundProbe->contacts, std::vector<std::string>{"box"});
    // It came down by gravity and rests on the ground's top face (y = 0).
    EXPECT_NEAR(box.GetWorldPosition().y, 0.0f, 0.01f);
    EXPECT_NEAR(boxProbe->contactHeights.front(), 0.0f, 0.02f);
}

TEST_F(PhysicsTest, ComponentMayLeaveTheSimulationAtItsContactAndStaysWhereItLanded)
{
    Box("ground", {0.0f, -0.05f, 0.0f}, {4.0f, 0.1f, 4.0f}, 9);
    SceneObject& box = Box("box", {1.0f, 0.3f, 0.0f}, {0.5f, 0.5f, 0.5f});
    Dynamic(box);
    auto* probe = box.AddComponent<ContactProbe>();
    probe->leaveOnContact = true;

    Frames(60);

    ASSERT_EQ(probe->contacts.size(), 1u);
    EXPECT_EQ(box.GetComponent<RigidBody>(), nullptr);
    EXPECT_EQ(physicsWorld.GetBodyCount(), 1u); // the ground alone
    // With body and collider gone nothing may move the object any more, hence the exact comparison
    // after 30 more frames.
    const glm::vec3 landed = box.GetWorldPosition();
    Frames(30);
    EXPECT_EQ(box.GetWorldPosition(), landed);
    // This collider has no offset, so the object's position is the middle of the box: half of 0.5
    // above the ground.
    EXPECT_NEAR(landed.y, 0.25f, 0.02f);
}

TEST_F(PhysicsTest, KinematicBodyFollowsItsObjectAndStartsAtRestWhenReleased)
{
    SceneObject& box = Box("box", {0.0f, 5.0f, 0.0f}, {0.5f, 0.5f, 0.5f});
    RigidBody& body = Dynamic(box);
    body.SetKinematic(true);
    // The object is moved before each frame, 30 times by 0.2, which adds up to x = 6.
    for (int i = 0; i < 30; ++i)
    {
        box.localPosition.x += 0.2f;
        Frames(1);
    }
    // Gravity never moved it; code did, at 12 units per second.
    EXPECT_FLOAT_EQ(box.GetWorldPosition().y, 5.0f);
    EXPECT_NEAR(box.GetWorldPosition().x, 6.0f, 1e-4f);

    body.SetKinematic(false);
    EXPECT_FALSE(body.IsKinematic());
    // The speed at which code moved the object must not carry over on release. That x is still 6
    // after the fall confirms it.
    EXPECT_EQ(body.GetVelocity(), glm::vec3(0.0f));
    Frames(30);
    EXPECT_LT(box.GetWorldPosition().y, 4.0f);
    EXPECT_NEAR(box.GetWorldPosition().x, 6.0f, 1e-3f);
}

TEST_F(PhysicsTest, DynamicBodyMovedByCodeContinuesFromTheNewPlace)
{
    SceneObject& box = Box("box", {0.0f, 5.0f, 0.0f}, {0.5f, 0.5f, 0.5f});
    Dynamic(box);
    Frames(10);
    box.SetWorldPosition({3.0f, 10.0f, -2.0f});
    // A single frame after the jump, the box must be slightly below 10: the simulation took over
    // the new place instead of writing back its own, and the fall went on from there.
    Frames(1);
    EXPECT_NEAR(box.GetWorldPosition().x, 3.0f, 1e-4f);
    EXPECT_NEAR(box.GetWorldPosition().z, -2.0f, 1e-4f);
    EXPECT_LT(box.GetWorldPosition().y, 10.0f);
    EXPECT_GT(box.GetWorldPosition().y, 9.9f);
}

TEST_F(PhysicsTest, RayFindsTheNearestColliderOnTheMaskedLayers)
{
    // Along the ray from above: first a box on layer 0, then one on layer 9 below it.
    Box("upper", {0.0f, 2.0f, 0.0f}, {1.0f, 0.2f, 1.0f}, 0);
    Box("lower", {0.0f, 0.0f, 0.0f}, {1.0f, 0.2f, 1.0f}, 9);
    struct Case
    {
        uint32_t mask;
        float maxDistance;
        const char* expected; // nullptr: no hit
        float distance;
    };
    const float unlimited = std::numeric_limits<float>::infinity();
    // The ray starts at y = 10. The upper box's top face is at 2 + 0.2 / 2 = 2.1, so the hit comes
    // after 7.9; the lower one's is at 0.1, after 9.9, which a limit of 5 does not reach. A mask
    // without the upper box's layer lets the ray pass through it.
    const Case cases[] = {
        {physics::ALL_LAYERS, unlimited, "upper", 10.0f - 2.1f},
        {LayerBit(9), unlimited, "lower", 10.0f - 0.1f},
        {LayerBit(9) | LayerBit(0), unlimited, "upper", 10.0f - 2.1f},
        {LayerBit(3), unlimited, nullptr, 0.0f},
        {LayerBit(9), 5.0f, nullptr, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << " max " << c.maxDistance);
        // The direction has length 2 on purpose: the expected distances are in world units, not in
        // multiples of the direction.
        const auto hit =
            physicsWorld.Raycast({0.0f, 10.0f, 0.0f}, {0.0f, -2.0f, 0.0f}, c.maxDistance, c.mask);
        if (!c.expected)
        {
            EXPECT_FALSE(hit.has_value());
            continue;
        }
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->object->name, c.expected);
        EXPECT_NEAR(hit->distance, c.distance, 1e-3f);
        EXPECT_NEAR(hit->point.y, 10.0f - c.distance, 1e-3f);
    }
}

TEST_F(PhysicsTest, StaticColliderMovedByCodeIsFoundAtItsNewPlace)
{
    SceneObject& tile = Box("tile", {0.0f, 0.0f, 0.0f}, {1.0f, 0.1f, 1.0f}, 9);
    // Shows that the tile was found at its old place, so the miss below is due to the move. No
    // frame runs in between: a ray has to see the new position at once.
    ASSERT_TRUE(physicsWorld.Raycast({0.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}).has_value());
    tile.SetWorldPosition({3.0f, 0.0f, 0.0f});
    EXPECT_FALSE(physicsWorld.Raycast({0.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}).has_value());
    const auto hit = physicsWorld.Raycast({3.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f});
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->object, &tile);
}

TEST_F(PhysicsTest, RemovedColliderLeavesTheSimulation)
{
    SceneObject& tile = Box("tile", {0.0f, 0.0f, 0.0f}, {1.0f, 0.1f, 1.0f}, 9);
    ASSERT_TRUE(physicsWorld.Raycast({0.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}).has_value());
    // Takes effect without a frame; the ray and the count right after it already miss the tile.
    tile.RemoveComponent(tile.GetComponent<BoxCollider>());
    EXPECT_FALSE(physicsWorld.Raycast({0.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}).has_value());
    EXPECT_EQ(physicsWorld.GetBodyCount(), 0u);
}

TEST_F(PhysicsTest, CopyHasTheSettingsAndKinematicStateButABodyOfItsOwn)
{
    SceneObject& original = Box("original", {0.0f, 5.0f, 0.0f}, {0.5f, 0.5f, 0.5f});
    RigidBody& body = Dynamic(original);
    body.mass = 2.5f;
    body.SetKinematic(true);
    // Lets the original run in the simulation for a frame, so the copy is taken from a body
    // already in use.
    Frames(1);

    SceneObject& copy = scene.Instantiate(original, nullptr, Placement::KeepWorld);
    auto* copiedBody = copy.GetComponent<RigidBody>();
    ASSERT_NE(copiedBody, nullptr);
    EXPECT_TRUE(copiedBody->IsKinematic());
    EXPECT_FLOAT_EQ(copiedBody->mass, 2.5f);
    EXPECT_TRUE(copiedBody->freezeRotation);
    EXPECT_EQ(copy.GetComponent<BoxCollider>()->size, glm::vec3(0.5f));

    // Released, the copy falls on its own; the kinematic original stays.
    copiedBody->SetKinematic(false);
    Frames(30);
    EXPECT_LT(copy.GetWorldPosition().y, 4.5f);
    EXPECT_FLOAT_EQ(original.GetWorldPosition().y, 5.0f);
    // One body for each object: the copy neither shares the original's nor goes without.
    EXPECT_EQ(physicsWorld.GetBodyCount(), 2u);
}

TEST_F(PhysicsTest, DestroyedObjectLeavesTheSimulation)
{
    SceneObject& box = Box("box", {0.0f, 5.0f, 0.0f}, {0.5f, 0.5f, 0.5f});
    Dynamic(box);
    Frames(1);
    // An object's collider and rigid body count together as one; a collider alone counts as one
    // too, like the ground in the contact test.
    ASSERT_EQ(physicsWorld.GetBodyCount(), 1u);
    scene.Destroy(box);
    Frames(1);
    EXPECT_EQ(physicsWorld.GetBodyCount(), 0u);
}

} // namespace
} // namespace velmora
