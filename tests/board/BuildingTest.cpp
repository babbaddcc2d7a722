/*
 * Follows one building from its template to its rest on a tile, and a joker on its way into the
 * head of the queue. The tests open a board with ContinueGame, which takes a layout and the
 * queue's types, then act on a tile or the grid and let simulated time run until a condition
 * holds. ClearRecords separates the events of the setup from those a test counts, so it has to
 * come before the action under test.
 */
#include "board/BoardFixture.h"
#include "support/LogCapture.h"
#include "platform/physics/BoxCollider.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/SpriteRenderer.h"
#include "scenery/PlacementParticle.h"

namespace velmora
{
namespace
{

using test::Layout;

class BuildingTest : public test::BoardFixture
{
public:
    // A fresh building of the given type dropped onto an empty tile, straight from its template.
    Building& Drop(int x, int y, int type)
    {
        // The tile has to be empty. A refused AddBlock records a failure but does not stop the
        // test, and the reference returned would then be the building that already stood there.
        Tile& tile = TileAt(x, y);
        EXPECT_TRUE(tile.AddBlock(*grid->blocks.at(static_cast<size_t>(type))));
        return *tile.GetBuilding();
    }
    bool Landed(const Building& building)
    {
        return RunUntil([&building] { return building.isPlaced; });
    }
};

TEST_F(BuildingTest, TemplatesClimbTheLadderOfTypes)
{
    ContinueGame({}, {0, 0, 0});
    ASSERT_EQ(grid->blocks.size(), 8u);
    for (size_t type = 0; type < grid->blocks.size(); ++type)
    {
        const SceneObject& block = *grid->blocks[type];
        const Building* building = block.GetComponent<Building>();
        ASSERT_NE(building, nullptr) << block.name;
        // Position and type must agree because the number serves as an index: Drop takes the
        // template for type 3 from blocks.at(3).
        EXPECT_EQ(building->type, static_cast<int>(type)) << block.name;
        EXPECT_NE(block.GetComponent<physics::RigidBody>(), nullptr) << block.name;
        EXPECT_NE(block.GetComponent<physics::BoxCollider>(), nullptr) << block.name;
        ASSERT_TRUE(building->shadowObject) << block.name;
        EXPECT_NE(building->shadowObject->GetComponent<SpriteRenderer>(), nullptr) << block.name;
        EXPECT_NE(const_cast<SceneObject&>(block).FindByPath("Model"), nullptr) << block.name;
    }
}

TEST_F(BuildingTest, ShadowGrowsAsTheBuildingComesDown)
{
    ContinueGame({}, {0, 0, 0});
    Building& building = Drop(3, 1, 0);
    SceneObject& shadow = *building.shadowObject.Get();
    // While falling, the shadow has no parent, so the building's descent does not carry it along.
    // It becomes a child at the landing, checked below.
    EXPECT_EQ(shadow.GetParent(), nullptr);
    EXPECT_NEAR(building.GetSceneObject().GetWorldPosition().y, 0.149f, 1e-5f);
    EXPECT_EQ(shadow.localScale, glm::vec3(0.0f));

    // The first frame's step sees the building 0.148 above its shadow.
    RunSeconds(FRAME_TIME);
    // The scale is 0.2 shrunk by the height above the shadow: 0.2 * (1 - 0.148) = 0.1704.
    EXPECT_NEAR(shadow.localScale.x, 0.1704f, 1e-4f);
    EXPECT_NEAR(shadow.GetWorldPosition().y, 0.001f, 1e-6f);

    ASSERT_TRUE(Landed(building));
    EXPECT_EQ(shadow.GetParent(), &building.GetSceneObject());
    // World scale is read here because the shadow now hangs under the building and its local scale
    // is relative to that parent. The bounds allow a remaining height of less than 0.05, as 0.2 *
    // 0.95 = 0.19.
    EXPECT_GT(shadow.GetWorldScale().x, 0.19f);
    EXPECT_LE(shadow.GetWorldScale().x, 0.2f);
}

TEST_F(BuildingTest, LandingOnATileIsAnnouncedOnceAndEndsTheFall)
{
    ContinueGame({}, {0, 0, 0});
    ClearRecords();
    Building& building = Drop(2, 2, 3);
    SceneObject& object = building.GetSceneObject();
    ASSERT_TRUE(Landed(building));

    EXPECT_EQ(Count("OnBuildingPlaced"), 1);
    EXPECT_EQ(object.GetComponent<physics::RigidBody>(), nullptr);
    EXPECT_EQ(object.GetComponent<physics::BoxCollider>(), nullptr);
    EXPECT_NEAR(object.GetWorldPosition().y, 0.0f, 0.01f);
    auto* effect = object.GetComponentInChildren<PlacementParticle>();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->particles->GetPlayCount(), 1u);
    // The reference turns false once the object is destroyed, which a raw pointer could not show.
    ObjectRef<SceneObject> effectObject(&effect->GetSceneObject());

    // A second contact of a placed building raises nothing.
    object.AddComponent<physics::BoxCollider>()->size = {0.5f, 0.5f, 0.5f};
    // Landing took away the body and the collider, so both are put back and the building is lifted
    // by 0.3. Without them there would be no second contact to ignore.
    object.AddComponent<physics::RigidBody>();
    object.SetWorldPosition(object.GetWorldPosition() + glm::vec3(0.0f, 0.3f, 0.0f));
    RunSeconds(1.0);
    EXPECT_EQ(Count("OnBuildingPlaced"), 1);
    EXPECT_TRUE(building.isPlaced);

    ASSERT_TRUE(effectObject);
    // With the second already run, this reaches about 1.5 seconds after the landing. The effect
    // must outlive the first second and be gone by then.
    RunSeconds(0.5 + FRAME_TIME);
    EXPECT_FALSE(effectObject);
}

TEST_F(BuildingTest, ContactOutsideTheTileLayerKeepsTheBuildingInTheSimulation)
{
    ContinueGame({}, {0, 0, 0});
    SceneObject& ledge = Scene().CreateObject("Ledge");
    // The ledge spans tile (2, 2) a little above it, so the falling building meets it first. Its
    // layer is left as created.
    ledge.localPosition = {2.0f, 0.05f, 2.0f};
    ledge.AddComponent<physics::BoxCollider>()->size = {1.0f, 0.05f, 1.0f};
    ClearRecords();
    Building& building = Drop(2, 2, 1);
    ASSERT_TRUE(Landed(building));
    // The contact still sets isPlaced and attaches the shadow, but the event and the removal of
    // the body depend on touching the tile layer.
    EXPECT_EQ(Count("OnBuildingPlaced"), 0);
    EXPECT_NE(building.GetSceneObject().GetComponent<physics::RigidBody>(), nullptr);
    EXPECT_EQ(building.shadowObject->GetParent(), &building.GetSceneObject());
}

TEST_F(BuildingTest, CopyOfAQueueObjectWhoseShadowIsDetachedGetsItsOwnShadow)
{
    ContinueGame({}, {0, 0, 0});
    SceneObject& head = *grid->nextBlocks.front().Get();
    Building& queued = *head.GetComponent<Building>();
    // Detaches the queued building's shadow and puts it at this height, which the last check reads
    // back to prove that the copy did not move it.
    queued.SetShadow(-0.499f);
    SceneObject* queuedShadow = queued.shadowObject.Get();

    ASSERT_TRUE(TileAt(1, 1).AddBlock(head));
    Building& copy = *TileAt(1, 1).GetBuilding();
    ASSERT_TRUE(copy.shadowObject);
    EXPECT_NE(copy.shadowObject.Get(), queuedShadow);
    EXPECT_EQ(queued.shadowObject.Get(), queuedShadow);
    EXPECT_NEAR(queuedShadow->GetWorldPosition().y, -0.499f, 1e-5f);
}

TEST_F(BuildingTest, TileHoldsOneBuildingAndShowsItsOutlineOnlyWhenEmpty)
{
    ContinueGame({{{1, 1}, 2}}, {0, 0, 0});
    Tile& occupied = TileAt(1, 1);
    Tile& empty = TileAt(3, 3);
    EXPECT_FALSE(occupied.AddBlock(*grid->blocks[0]));
    EXPECT_EQ(occupied.GetBlockType(), 2);

    struct Case
    {
        Tile* tile;
        bool before;
        bool show;
        bool after;
    };
    // Showing switches the outline on for an empty tile and leaves an occupied one as it was, on
    // or off. Hiding switches it off for both.
    const Case cases[] = {
        {&empty, false, true, true},   {&empty, true, false, false},    {&occupied, false, true, false},
        {&occupied, true, true, true}, {&occupied, true, false, false},
    };
    for (const Case& c : cases)
    {
        c.tile->border->enabled = c.before;
        c.tile->ShowBorder(c.show);
        EXPECT_EQ(c.tile->border->enabled, c.after) << c.tile->GetSceneObject().name << " show " << c.show;
    }

    ObjectRef<SceneObject> removed(&occupied.GetBuilding()->GetSceneObject());
    occupied.RemoveBlock();
    // The tile reads as empty at once, while the object itself is checked a frame later, after its
    // destruction has gone through.
    EXPECT_EQ(occupied.GetBlockType(), -1);
    EXPECT_EQ(occupied.GetBuilding(), nullptr);
    RunSeconds(FRAME_TIME);
    EXPECT_FALSE(removed);
}

class GridJokerTest : public test::BoardFixture
{
public:
    // What the controller does with a joker the menu offers.
    void RaiseJoker(int type) { grid->PlaceJoker(type); }
};

TEST_F(GridJokerTest, JokerReplacesTheHeadWhichTheNextTapPlaces)
{
    ContinueGame({}, {0, 1, 2});
    RaiseJoker(5);
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(QueueTypes(), (std::vector<int>{5, 1, 2}));
    const glm::vec3 head = QueuePositions().front();
    EXPECT_NEAR(head.x, Grid::QueueSlot(0).x, 1e-4f);
    EXPECT_NEAR(head.z, Grid::QueueSlot(0).z, 1e-4f);
    Place(2, 2);
    EXPECT_EQ(BoardTypes(), (Layout{{{2, 2}, 5}}));
}

TEST_F(GridJokerTest, JokerDuringTheQueueShiftWaitsForTheQueueToRest)
{
    ContinueGame({}, {0, 1, 2});
    Tap(2, 2);
    // Proves that the joker really arrives during the shift. Tap, unlike a finished placement,
    // leaves the queue still moving.
    ASSERT_FALSE(grid->isNextTileReady);
    RaiseJoker(4);
    ASSERT_TRUE(WaitUntilIdle());
    const std::vector<int> queue = QueueTypes();
    ASSERT_EQ(queue.size(), 3u);
    // The tap uses up 0 and the queue becomes 1, 2 and a new type. The joker then replaces the 1,
    // giving 4, 2 and that new type, which is drawn and so not checked.
    EXPECT_EQ(queue[0], 4);
    EXPECT_EQ(queue[1], 2);
    const std::vector<glm::vec3> positions = QueuePositions();
    for (size_t k = 0; k < positions.size(); ++k)
        EXPECT_NEAR(positions[k].z, Grid::QueueSlot(static_cast<int>(k)).z, 1e-4f);
    // Only the three queue objects are left beside the board.
    int queueObjects = 0;
    // Objects already marked for destruction may still be listed as children, so they are skipped.
    // A replaced head that was never destroyed would make the count 4.
    for (const auto& child : grid->GetSceneObject().GetChildren())
        queueObjects += child->GetComponent<Building>() && !child->IsDying() ? 1 : 0;
    EXPECT_EQ(queueObjects, 3);
}

TEST_F(GridJokerTest, ATypeWithoutATemplateIsAnErrorAndChangesNothing)
{
    ContinueGame({}, {0, 1, 2});
    test::LogCapture log;
    // Templates run from 0 to 7, so 8 is the first number past the end.
    for (int type : {42, -1, 8})
        RaiseJoker(type);
    EXPECT_NE(log.All().find("no building template of type 42"), std::string::npos) << log.All();
    EXPECT_NE(log.All().find("no building template of type 8"), std::string::npos) << log.All();
    RunSeconds(1.0);
    EXPECT_EQ(QueueTypes(), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(grid->isNextTileReady);
}

} // namespace
} // namespace velmora
