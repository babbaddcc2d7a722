/*
 * Checks the coroutine processes that components start on the engine: how they wait, how they end
 * and where their exceptions go. A backend with a fixed time step makes each wait end in a frame
 * that can be counted by hand. The coroutines of Recorder append to a list owned by the fixture,
 * and the tests compare that list after stepping the engine. The last tests cover removed
 * components and delayed destruction, which decide when a process loses its owner.
 */
#include "platform/Engine.h"
#include "platform/frame/Time.h"
#include "platform/log/Log.h"
#include "platform/scene/Fields.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

class HeadlessTestBackend : public Backend
{
public:
    // The time step of each frame. It is constant, so game time is 0.1 times the number of frames
    // and no test depends on the real clock.
    float BeginFrame() override { return 0.1f; }
    void PollInput(InputState& state) override { state = {}; }
    glm::vec2 GetScreenSize() const override { return {1080, 1920}; }
};

// A component that records what its processes did.
class Recorder : public Component
{
public:
    static const ClassInfo& StaticClass()
    {
        static const ClassInfo info = ClassBuilder<Recorder, Component>("TestRecorder").Build();
        return info;
    }
    // Points to the fixture's list and is not owned. It must be set before a process starts,
    // because the first step already writes through it.
    std::vector<std::string>* trail = nullptr;

    // The name is taken by value on purpose: a coroutine keeps its parameters in its own frame,
    // while a reference to the caller's temporary would dangle after the first suspension.
    Process Steps(std::string name)
    {
        trail->push_back(name + " start");
        co_await NextFrame();
        trail->push_back(name + " frame");
        // Counted from the frame that reaches this line, not from the start of the process.
        co_await WaitSeconds(0.25f);
        trail->push_back(name + " seconds");
    }
    // Never returns, so it ends only from outside, when an object it depends on is destroyed or
    // its component is removed.
    Process Forever(std::string name)
    {
        for (;;)
        {
            trail->push_back(name);
            co_await NextFrame();
        }
    }
    Process WaitFor(ProcessHandle other, std::string name)
    {
        co_await other;
        trail->push_back(name + " resumed");
    }
    Process StartAndWait(Recorder* other)
    {
        trail->push_back("outer start");
        // StartProcess runs the inner process up to its first wait before it returns, so "inner
        // start" is recorded before this coroutine suspends.
        co_await other->StartProcess(other->Steps("inner"));
        trail->push_back("outer done");
    }
    Process Fail()
    {
        // The wait moves the failure past StartProcess, so the exception can no longer reach the
        // starter directly.
        co_await NextFrame();
        throw std::runtime_error("broken step");
    }
    Process FailAtOnce()
    {
        throw std::runtime_error("broken first step");
        // Never reached, but it makes the function a coroutine. Without it the exception would
        // come from the call itself, before StartProcess had a process to run.
        co_return;
    }
    Process CatchFailure(Recorder* other)
    {
        try
        {
            // The failure of the awaited process is thrown again here, in the waiter, where an
            // ordinary catch can handle it.
            co_await other->StartProcess(other->Fail());
        }
        catch (const std::runtime_error& failure)
        {
            trail->push_back(std::string("caught ") + failure.what());
        }
    }
};

struct ProcessTest : ::testing::Test
{
    Engine engine{VELMORA_TEST_DIR "/data", std::make_unique<HeadlessTestBackend>()};
    std::vector<std::string> trail;

    // Creates a scene object with a Recorder wired to the shared list. The reference holds only
    // until that object is destroyed or the component removed.
    Recorder& MakeRecorder(const std::string& name)
    {
        auto& object = engine.GetScene().CreateObject(name);
        auto* recorder = object.AddComponent<Recorder>();
        recorder->trail = &trail;
        return *recorder;
    }
};

TEST_F(ProcessTest, FirstStepRunsInsideStartThenWaitsOnFramesAndGameTime)
{
    Recorder& recorder = MakeRecorder("r");
    recorder.StartProcess(recorder.Steps("a"));
    EXPECT_EQ(trail, (std::vector<std::string>{"a start"}));
    engine.Frame(); // t = 0.1: the next-frame wait is over
    EXPECT_EQ(trail.back(), "a frame");
    engine.Frame(); // t = 0.2
    engine.Frame(); // t = 0.3: still below 0.1 + 0.25
    EXPECT_EQ(trail.size(), 2u);
    // The wait began at 0.1 and is due at 0.35, so 0.4 is the first frame late enough.
    engine.Frame(); // t = 0.4
    EXPECT_EQ(trail.back(), "a seconds");
    // A finished process also leaves the scheduler and does not stay behind as an idle entry.
    EXPECT_EQ(engine.GetScheduler().GetRunningCount(), 0u);
}

TEST_F(ProcessTest, WaitingForAnotherProcessResumesWhenItEnds)
{
    Recorder& outer = MakeRecorder("outer");
    Recorder& inner = MakeRecorder("inner");
    outer.StartProcess(outer.StartAndWait(&inner));
    EXPECT_EQ(trail, (std::vector<std::string>{"outer start", "inner start"}));
    // The inner process ends at 0.4, and the outer one has to follow within the same stretch of
    // time.
    engine.RunFor(0.45);
    EXPECT_EQ(trail, (std::vector<std::string>{"outer start", "inner start", "inner frame", "inner seconds",
                                             "outer done"}));
}

TEST_F(ProcessTest, WaitingForAnEndedProcessDoesNotSuspend)
{
    Recorder& recorder = MakeRecorder("r");
    ProcessHandle ended = recorder.StartProcess(recorder.Steps("a"));
    engine.RunFor(0.5);
    // The handle stays usable after its process has ended, which the next wait relies on.
    ASSERT_FALSE(ended.IsRunning());
    recorder.StartProcess(recorder.WaitFor(ended, "waiter"));
    // No frame is run between the start and this check, so the waiter passed its co_await without
    // suspending.
    EXPECT_EQ(trail.back(), "waiter resumed");
}

TEST_F(ProcessTest, EndsWithItsOwnerAndWithItsSubject)
{
    Recorder& owner = MakeRecorder("owner");
    Recorder& subject = MakeRecorder("subject");
    Recorder& bystander = MakeRecorder("bystander");
    // Started by owner, but a member of subject: either one's destruction ends it.
    ProcessHandle byOwner = owner.StartProcess(subject.Forever("p1"));
    ProcessHandle bySubject = bystander.StartProcess(subject.Forever("p2"));
    ProcessHandle survivor = bystander.StartProcess(bystander.Forever("p3"));
    // Belongs to bystander but was started by owner, so it outlives subject and ends only when
    // owner is destroyed.
    ProcessHandle ownedOnly = owner.StartProcess(bystander.Forever("p4"));
    engine.Frame();

    engine.GetScene().Destroy(subject.GetSceneObject());
    engine.Frame(); // the processes still step in this frame; the object goes at its end
    EXPECT_FALSE(byOwner.IsRunning());
    EXPECT_FALSE(bySubject.IsRunning());
    EXPECT_TRUE(survivor.IsRunning());
    EXPECT_TRUE(ownedOnly.IsRunning());

    engine.GetScene().Destroy(owner.GetSceneObject());
    engine.Frame();
    EXPECT_FALSE(ownedOnly.IsRunning());
    EXPECT_TRUE(survivor.IsRunning());
    // Cleared so that one more frame shows who is still running: only p3 may write.
    trail.clear();
    engine.Frame();
    EXPECT_EQ(trail, (std::vector<std::string>{"p3"}));
}

TEST_F(ProcessTest, AWaiterResumesWhenTheAwaitedProcessEndsWithItsOwner)
{
    Recorder& waiter = MakeRecorder("waiter");
    Recorder& doomed = MakeRecorder("doomed");
    ProcessHandle forever = doomed.StartProcess(doomed.Forever("loop"));
    // The awaited loop never finishes by itself, so only the destruction of its owner can release
    // this waiter. Otherwise it would hang for good.
    waiter.StartProcess(waiter.WaitFor(forever, "waiter"));
    engine.Frame();
    engine.GetScene().Destroy(doomed.GetSceneObject());
    engine.Frame();
    EXPECT_EQ(trail.back(), "waiter resumed");
}

TEST_F(ProcessTest, FailuresReachTheStarterOrTheWaiterOrTheLog)
{
    Recorder& recorder = MakeRecorder("r");
    // The very first step throws, and since that step runs inside StartProcess, the starter gets
    // the exception.
    EXPECT_THROW(recorder.StartProcess(recorder.FailAtOnce()), std::runtime_error);

    recorder.StartProcess(recorder.CatchFailure(&recorder));
    engine.Frame();
    EXPECT_EQ(trail.back(), "caught broken step");

    std::vector<std::string> errors;
    auto previous = log::SetSink([&](log::Severity severity, std::string_view text) {
        if (severity == log::Severity::Error)
            errors.emplace_back(text);
    });
    // Here the starter has already returned and nobody awaits the process, so the log is the only
    // place left for the error.
    recorder.StartProcess(recorder.Fail());
    engine.Frame();
    // Restored before the assertions: ASSERT_EQ returns on failure and would leave a sink that
    // refers to the dead local vector.
    log::SetSink(previous);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("broken step"), std::string::npos);
}

TEST_F(ProcessTest, AComponentRemovedOnItsOwnEndsItsProcesses)
{
    Recorder& keeper = MakeRecorder("keeper");
    // A second Recorder on the same object, so the component can go while its scene object lives
    // on.
    auto* removed = keeper.GetSceneObject().AddComponent<Recorder>();
    removed->trail = &trail;
    ProcessHandle process = removed->StartProcess(removed->Forever("removed"));
    engine.Frame();
    keeper.GetSceneObject().RemoveComponent(removed);
    // Drops what was written before the removal; anything found after the next frame would come
    // from a process that should have ended.
    trail.clear();
    engine.Frame();
    EXPECT_FALSE(process.IsRunning());
    EXPECT_TRUE(trail.empty());
}

TEST_F(ProcessTest, DestructionWaitsForTheEndOfTheFrameAndHonoursDelays)
{
    Recorder& recorder = MakeRecorder("r");
    // An ObjectRef turns false once its target is gone, which a plain pointer could not show.
    ObjectRef<Recorder> ref(&recorder);
    auto& delayed = engine.GetScene().CreateObject("delayed");
    ObjectRef<SceneObject> delayedRef(&delayed);
    engine.GetScene().Destroy(recorder.GetSceneObject());
    // At 0.1 per frame the delay of 0.25 outlasts two frames and is over in the third.
    engine.GetScene().Destroy(delayed, 0.25f);
    EXPECT_TRUE(ref); // a request alone destroys nothing
    engine.Frame();
    EXPECT_FALSE(ref);
    EXPECT_TRUE(delayedRef);
    engine.Frame();
    EXPECT_TRUE(delayedRef);
    engine.Frame(); // t = 0.3 >= 0.25
    EXPECT_FALSE(delayedRef);
}

} // namespace
} // namespace velmora
