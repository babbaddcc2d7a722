/*
 * Steps a test engine through the timed scenery and compares what it shows with the expected
 * moments. The environment tests follow block heights through the staggered rise, the sinking and
 * the delayed destruction. The firework tests watch the play counts of the particle systems frame
 * by frame and match each change with the event raised for it. In both, children are attached
 * before Init runs, and time passes only when a test runs frames.
 */
#include "platform/frame/Time.h"
#include "platform/render/Camera.h"
#include "platform/scene/Fields.h"
#include "scenery/Environment.h"
#include "scenery/Firework.h"
#include "scenery/IsometricCamera.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>
#include <vector>

namespace velmora
{
namespace
{

// Seconds per frame. The time limits below are set a few frames to either side of the expected
// moment, so a coarser step would break them.
constexpr float FRAME = 0.01f;

struct EnvironmentTest : ::testing::Test
{
    test::TestEngine world{VELMORA_TEST_DIR "/data", FRAME};
    IsometricCamera* rig = nullptr;
    Environment* environment = nullptr;

    void SetUp() override
    {
        // The camera entity carries the main camera on a child, as the game's template does.
        rig = world.Make<IsometricCamera>("rig");
        world.engine->GetScene().CreateObject("camera", &rig->GetSceneObject()).AddComponent<Camera>();
    }
    void MakeEnvironment(int blocks)
    {
        environment = world.Make<Environment>("environment");
        for (int i = 0; i < blocks; ++i)
        {
            // Each block is designed to stand at height 1. The list is filled before Init, which
            // moves the blocks down to where their rise begins.
            SceneObject& block = world.engine->GetScene().CreateObject("block", &environment->GetSceneObject());
            block.localPosition = {static_cast<float>(i), 1.0f, 0.0f};
            environment->blocks.push_back(&block);
        }
        environment->Init();
    }
};

TEST_F(EnvironmentTest, BlocksRiseOneAfterAnotherOvershootAndSettleExactly)
{
    MakeEnvironment(11);
    SceneObject* first = environment->blocks[0];
    SceneObject* eleventh = environment->blocks[10];
    EXPECT_FLOAT_EQ(first->GetWorldPosition().y, 1.0f - 3.5f);
    environment->Show();
    // Blocks start about 0.1 s apart, so the eleventh waits ten steps, or 1.0 s. The checks fall
    // at 0.06 s, at 0.99 s just before that start, and at 1.09 s just after its latest moment.
    world.engine->RunFor(0.06);
    EXPECT_GT(first->GetWorldPosition().y, -2.5f); // started within 0.05 s
    world.engine->RunFor(0.93);
    EXPECT_FLOAT_EQ(eleventh->GetWorldPosition().y, -2.5f); // starts after 1.0 to 1.05 s
    world.engine->RunFor(0.1);
    EXPECT_GT(eleventh->GetWorldPosition().y, -2.5f);

    // The top of the rise is exactly 0.15 above the designed place, the end exactly on it.
    float highest = -10.0f;
    // The overshoot lasts only briefly, so the height is sampled after every frame for 3 s. The
    // peak must be reached by a frame itself, not merely passed between two.
    for (int frame = 0; frame < 300; ++frame)
    {
        world.engine->Frame();
        highest = std::max(highest, eleventh->GetWorldPosition().y);
    }
    EXPECT_FLOAT_EQ(highest, 1.15f);
    // Compared without tolerance: a block that stops a rounding error away from its place fails
    // here.
    for (SceneObject* block : environment->blocks)
        EXPECT_EQ(block->GetWorldPosition().y, 1.0f);
}

TEST_F(EnvironmentTest, HideSinksTheLastBlockFirstAndDestroysTheSceneryAfterTwoSeconds)
{
    MakeEnvironment(3);
    environment->Show();
    // Lets the rise finish, so that all blocks stand at exactly 1 and any lower height afterwards
    // comes from Hide.
    world.engine->RunFor(2.0);
    SceneObject* last = environment->blocks[2];
    SceneObject* first = environment->blocks[0];
    // The plain pointer dangles once the scenery is destroyed; the reference turns false instead
    // and can still be asked.
    ObjectRef<Environment> ref(environment);
    environment->Hide();
    world.engine->RunFor(0.08);
    EXPECT_LT(last->GetWorldPosition().y, 1.0f);
    EXPECT_EQ(first->GetWorldPosition().y, 1.0f);
    // Makes 1.98 s since Hide, just short of the two seconds; the next step brings it to 2.03 s.
    world.engine->RunFor(1.9);
    EXPECT_TRUE(ref);
    world.engine->RunFor(0.05);
    EXPECT_FALSE(ref);
}

TEST_F(EnvironmentTest, NoBlocksNoShakeButStillGone)
{
    MakeEnvironment(0);
    environment->Show();
    ObjectRef<Environment> ref(environment);
    environment->Hide();
    // With nothing to move, neither Show nor Hide leaves a process running. The destruction still
    // comes two seconds later, so it does not depend on the blocks having sunk.
    EXPECT_EQ(world.engine->GetScheduler().GetRunningCount(), 0u);
    world.engine->RunFor(2.01);
    EXPECT_FALSE(ref);
}

struct FireworkTest : ::testing::Test
{
    test::TestEngine world{VELMORA_TEST_DIR "/data", FRAME};
    std::vector<double> events;

    // The emitters have to be children before Init, which sets up a timeout for each of them; with
    // none, the list stays empty.
    Firework* Make(int emitters)
    {
        auto* firework = world.Make<Firework>("firework");
        for (int i = 0; i < emitters; ++i)
            world.engine->GetScene().CreateObject("emitter", &firework->GetSceneObject()).AddComponent<ParticleSystem>();
        firework->Init();
        return firework;
    }
};

// Counts the raises of OnFireworkCreated.
class FireworkListener : public Entity
{
public:
    // Ties the event's name to the private handler. The description is built on the first call and
    // shared by all later ones.
    static const ClassInfo& StaticClass()
    {
        static const ClassInfo info = ClassBuilder<FireworkListener, Entity>("TestFireworkListener")
                                          .Handler<&FireworkListener::OnFireworkCreated>("OnFireworkCreated",
                                                                                         HandlerAccess::Private)
                                          .Build();
        return info;
    }
    // Not owned; it must be set before the first event arrives, as the handler uses it unchecked.
    std::vector<double>* times = nullptr;

private:
    void OnFireworkCreated() { times->push_back(Time::GameTime()); }
};

TEST_F(FireworkTest, EachEmitterBurstsOnItsOwnASecondAfterItsLaunchAndIsHeardAsItBursts)
{
    // The listener is set up before the firework exists, so no burst can go unrecorded.
    auto* listener = world.Make<FireworkListener>("listener");
    listener->times = &events;
    listener->listeningEvents = {world.Event("OnFireworkCreated")};
    listener->Init();

    Firework* firework = Make(3);
    for (float timeout : firework->timeouts)
    {
        EXPECT_GE(timeout, 1.0f);
        EXPECT_LE(timeout, 5.0f);
    }
    std::vector<std::vector<double>> bursts(3);
    std::vector<uint32_t> plays(3, 0);
    // 1200 frames are 12 s, enough for two bursts of the slowest emitter: the first comes by 6.02
    // s and the second at most 5.02 s later, at 11.04 s.
    for (int frame = 0; frame < 1200; ++frame)
    {
        world.engine->Frame();
        for (size_t i = 0; i < 3; ++i)
            if (firework->particleSystems[i]->GetPlayCount() != plays[i])
            {
                plays[i] = firework->particleSystems[i]->GetPlayCount();
                bursts[i].push_back(Time::GameTime());
            }
    }
    std::vector<double> expected;
    for (const auto& emitter : bursts)
    {
        ASSERT_GE(emitter.size(), 2u);
        // Launched 1 to 5 s after the start, it bursts a second later.
        EXPECT_GE(emitter[0], 2.0);
        EXPECT_LE(emitter[0], 6.0 + 2 * FRAME);
        // The gap has the bounds of the wait alone, because the launch second delays both bursts
        // equally: launches at 3.0 and 4.5 s burst at 4.0 and 5.5 s, 1.5 s apart.
        for (size_t k = 1; k < emitter.size(); ++k)
        {
            EXPECT_GE(emitter[k] - emitter[k - 1], 1.0);
            EXPECT_LE(emitter[k] - emitter[k - 1], 5.0 + 2 * FRAME);
        }
        expected.insert(expected.end(), emitter.begin(), emitter.end());
    }
    // The bursts were gathered emitter by emitter while the events came in order of time; sorting
    // lets the two lists be compared pair by pair.
    std::sort(expected.begin(), expected.end());
    // Every burst is heard in its own frame.
    ASSERT_EQ(events.size(), expected.size());
    // Half a frame of tolerance allows for rounding but not for a sound one frame late.
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(events[k], expected[k], 0.5 * FRAME);

    // Destroyed, it drops the events whose second has not yet passed.
    const size_t heard = events.size();
    world.engine->GetScene().Destroy(firework->GetSceneObject());
    // Longer than the second between launch and burst, so a pending event would have shown up by
    // now.
    world.engine->RunFor(2.0);
    EXPECT_EQ(events.size(), heard);
}

TEST_F(FireworkTest, ARocketRisesForTheWaitAndIsGoneWhenItsEmitterBursts)
{
    auto* firework = world.Make<Firework>("firework");
    SceneObject& emitter = world.engine->GetScene().CreateObject("emitter", &firework->GetSceneObject());
    auto* burst = emitter.AddComponent<ParticleSystem>();
    SceneObject& rocket = world.engine->GetScene().CreateObject("Rocket", &emitter);
    auto* trail = rocket.AddComponent<ParticleSystem>();
    firework->Init();
    EXPECT_FALSE(rocket.IsActiveSelf());

    std::vector<float> heights;
    // The wait is random, so the loop runs until the burst itself. The limit of 10 s, well past
    // the latest first burst at about 6 s, keeps a firework that never bursts from hanging the
    // test.
    while (burst->GetPlayCount() == 0)
    {
        world.engine->Frame();
        // The height is relative to the emitter, where the burst happens: it starts negative and
        // ends near 0.
        if (rocket.IsActiveSelf())
            heights.push_back(rocket.localPosition.y);
        ASSERT_LT(Time::GameTime(), 10.0);
    }
    EXPECT_FALSE(rocket.IsActiveSelf());
    EXPECT_EQ(trail->GetPlayCount(), 1u);
    // About a second of frames, climbing all the way from below to the burst.
    EXPECT_NEAR(static_cast<double>(heights.size()) * FRAME, Firework::LAUNCH_SECONDS, 2.5 * FRAME);
    EXPECT_LT(heights.front(), -0.9f * Firework::ROCKET_RISE);
    EXPECT_TRUE(std::is_sorted(heights.begin(), heights.end()));
    EXPECT_GT(heights.back(), -0.01f);
}

TEST_F(FireworkTest, WithoutEmittersNothingFires)
{
    Firework* firework = Make(0);
    // Ten seconds exceed the longest wait and the launch together.
    world.engine->RunFor(10.0);
    EXPECT_TRUE(firework->timeouts.empty());
    EXPECT_EQ(world.engine->GetScheduler().GetRunningCount(), 0u);
}

} // namespace
} // namespace velmora
