/*
 * Runs the small scene effects on a test engine and checks both their course and the state they
 * leave behind. Camera shakes and vignette fades are scheduler processes, so their end is seen in
 * the running count or in a handle. The frame counter and the audio manager are observed through
 * the text they write and the plays their sources record. The audio tests also share the current
 * settings store, which the fixture installs and removes again.
 */
#include "platform/frame/Random.h"
#include "platform/scene/Fields.h"
#include "platform/store/SettingsStore.h"
#include "scenery/AudioManager.h"
#include "scenery/FrameCounter.h"
#include "scenery/IsometricCamera.h"
#include "scenery/PostProcessing.h"
#include "services/GameState.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

namespace velmora
{
namespace
{

// Returns the number of frames until no process runs, or -1 if the limit passes first. It counts
// every process of the world, so the one under test must be the only one. At least one frame is
// run, which makes 1 the smallest result.
int FramesUntilRest(test::TestEngine& world, int limit = 100)
{
    for (int frame = 1; frame <= limit; ++frame)
    {
        world.engine->Frame();
        if (world.engine->GetScheduler().GetRunningCount() == 0)
            return frame;
    }
    return -1;
}

TEST(CameraShakeTest, LastsItsDurationScaledByTheDecreaseFactorAndEndsAtRest)
{
    struct Case
    {
        float duration;
        float decrease;
        int frames; // at 0.1 s a frame, until the process has ended (one frame after it put the camera back)
    };
    // With 0.25 s and factor 1, the step run at once leaves 0.15 and two frames take that to 0.05
    // and -0.05; the third puts the camera back and the fourth ends the process. Factor 2 takes
    // off 0.2 a step and saves one frame. With duration 0 the camera is back at once and one frame
    // ends it.
    const Case cases[] = {{0.25f, 1.0f, 4}, {0.25f, 2.0f, 3}, {0.0f, 1.0f, 1}};
    for (const Case& c : cases)
    {
        test::TestEngine world;
        auto* camera = world.Make<IsometricCamera>("camera");
        // A resting place away from the origin, set before Awake, shows that the shake returns to
        // where the camera stood and not to zero.
        camera->GetSceneObject().localPosition = {1.0f, 2.0f, 3.0f};
        camera->Awake();
        camera->shakeDuration = c.duration;
        camera->decreaseFactor = c.decrease;
        world.engine->Frame(); // so that the first step, run at once, has a frame time
        camera->StartShake();
        // A shake without duration has no moved position to look at.
        if (c.duration > 0.0f)
        {
            EXPECT_NE(camera->GetSceneObject().localPosition, camera->originalPos);
        }
        EXPECT_EQ(FramesUntilRest(world), c.frames) << c.duration << " " << c.decrease;
        EXPECT_EQ(camera->GetSceneObject().localPosition, glm::vec3(1.0f, 2.0f, 3.0f));
    }
}

TEST(CameraShakeTest, OverlappingShakesRestOnlyAfterTheLastOne)
{
    test::TestEngine world;
    auto* camera = world.Make<IsometricCamera>("camera");
    camera->shakeDuration = 0.25f;
    camera->StartShake();
    world.engine->Frame();
    world.engine->Frame();
    // The second shake starts while the first still has the camera displaced. It must come to rest
    // at the shared originalPos; taking the current position as its resting place would leave the
    // camera shifted for good.
    camera->StartShake();
    world.engine->Frame(); // the first shake puts the camera back; the second moves it again
    EXPECT_NE(camera->GetSceneObject().localPosition, camera->originalPos);
    world.engine->RunFor(0.5);
    EXPECT_EQ(camera->GetSceneObject().localPosition, camera->originalPos);
}

TEST(VignetteTest, RestsAtTheMinimumAndFadesToTheExactEnds)
{
    test::TestEngine world;
    SceneObject& object = world.engine->GetScene().CreateObject("post");
    auto* volume = object.AddComponent<PostProcessVolume>();
    auto* effects = object.AddComponent<PostProcessing>();
    effects->volume = volume;
    // The failed Init leaves the object usable: once the profile has a vignette, the same call
    // succeeds and sets the minimum.
    EXPECT_THROW(effects->Init(), FatalError); // a profile without a vignette
    volume->hasVignette = true;
    effects->Init();
    EXPECT_FLOAT_EQ(volume->vignette.intensity, 0.3f);

    effects->StartProcess(effects->ShowVignette());
    // The fade takes more than 0.7 s and at most 1.0 s, so these two checks enclose its end.
    world.engine->RunFor(0.7);
    EXPECT_LT(volume->vignette.intensity, 1.0f);
    world.engine->RunFor(0.3);
    EXPECT_FLOAT_EQ(volume->vignette.intensity, 1.0f);
    // Already at full strength: one frame, and it stays there.
    ProcessHandle again = effects->StartProcess(effects->ShowVignette());
    world.engine->Frame();
    EXPECT_FALSE(again.IsRunning());
    EXPECT_FLOAT_EQ(volume->vignette.intensity, 1.0f);
    effects->StartProcess(effects->HideVignetteProcess());
    // A little longer than the fade in was given, so the minimum has been reached and not just
    // approached.
    world.engine->RunFor(1.1);
    EXPECT_FLOAT_EQ(volume->vignette.intensity, 0.3f);
}

TEST(FrameCounterTest, ShowsTheWholeFrameRateOncePerSecond)
{
    // A rate of 59.5 separates cutting off from rounding: the text must read 59, never 60.
    test::TestEngine world(VELMORA_TEST_DIR "/data", 1.0f / 59.5f);
    SceneObject& object = world.engine->GetScene().CreateObject("counter");
    auto* text = object.AddComponent<ui::Text>();
    auto* counter = object.AddComponent<FrameCounter>();
    counter->text = text;
    // Nothing is shown before the first full second; the next step ends at 1.1 s, just after it.
    world.engine->RunFor(0.5);
    EXPECT_EQ(text->text, "");
    world.engine->RunFor(0.6);
    EXPECT_EQ(text->text, "59");
}

struct AudioTest : ::testing::Test
{
    test::TestEngine world;
    // Owned by the fixture, while SettingsStore holds only a plain pointer to it. TearDown
    // therefore clears that pointer before the store is destroyed.
    std::unique_ptr<SettingsStore> store = SettingsStore::OpenInMemory();
    AudioManager* audio = nullptr;
    AudioSource* merge = nullptr;
    AudioSource* firework = nullptr;

    void SetUp() override
    {
        SettingsStore::SetCurrent(store.get());
        audio = world.Make<AudioManager>("audio");
        merge = audio->GetSceneObject().AddComponent<AudioSource>();
        // The clip holder stands outside the manager's object, so the manager's children are the
        // temporary burst sources alone.
        firework = world.engine->GetScene().CreateObject("fireworkClip").AddComponent<AudioSource>();
        firework->clip = "Sounds/Firework";
        audio->mergeBuilding = merge;
        audio->firework = firework;
        // The events are listed before Init, so that the manager is listening when a test raises
        // them.
        audio->listeningEvents = {world.Event("OnBuildingMerged"), world.Event("OnFireworkCreated")};
        audio->Init();
    }
    void TearDown() override { SettingsStore::SetCurrent(nullptr); }
};

TEST_F(AudioTest, EveryMergePlaysWithANewPitchAndSoundOffSilencesAll)
{
    GameState::SetIsSoundEnabled(1);
    world.Event("OnBuildingMerged")->Raise();
    world.Event("OnBuildingMerged")->Raise();
    ASSERT_EQ(merge->GetPlays().size(), 2u);
    for (const auto& play : merge->GetPlays())
    {
        EXPECT_GE(play.pitch, 0.9f);
        EXPECT_LE(play.pitch, 1.1f);
    }
    EXPECT_NE(merge->GetPlays()[0].pitch, merge->GetPlays()[1].pitch);

    GameState::SetIsSoundEnabled(0);
    // With sound off the event still reaches the manager and changes the pitch; only the play is
    // missing, so the count stays at 2.
    const float pitchBefore = merge->pitch;
    world.Event("OnBuildingMerged")->Raise();
    EXPECT_EQ(merge->GetPlayCount(), 2u);
    EXPECT_NE(merge->pitch, pitchBefore); // drawn and written all the same
}

TEST_F(AudioTest, EachFireworkBurstPlaysInItsOwnShortLivedSource)
{
    // The second pass relies on the first having ended with no children left. With sound off the
    // sources are still created and removed, but play nothing.
    for (const int sound : {1, 0})
    {
        GameState::SetIsSoundEnabled(sound);
        world.Event("OnFireworkCreated")->Raise();
        world.engine->RunFor(0.5);
        world.Event("OnFireworkCreated")->Raise();
        SceneObject& manager = audio->GetSceneObject();
        // Fatal on failure, because the loop below fetches both children by index.
        ASSERT_EQ(manager.GetChildCount(), 2u);
        for (size_t i = 0; i < 2; ++i)
        {
            SceneObject* burst = manager.GetChild(i);
            EXPECT_EQ(burst->name, "tmpFirework");
            auto* source = burst->GetComponent<AudioSource>();
            EXPECT_EQ(source->clip, "Sounds/Firework");
            EXPECT_EQ(source->GetPlayCount(), sound ? 1u : 0u);
        }
        // Now 2.1 s after the first burst but only 1.6 s after the second, so one source remains;
        // 0.6 s later that one is past its two seconds too.
        world.engine->RunFor(1.6); // the first burst's object is gone 2 s after its creation
        EXPECT_EQ(manager.GetChildCount(), 1u);
        world.engine->RunFor(0.6);
        EXPECT_EQ(manager.GetChildCount(), 0u);
    }
    EXPECT_EQ(firework->GetPlayCount(), 0u); // the clip holder itself never plays
}

} // namespace
} // namespace velmora
