#pragma once

// Processes: routines that run across frames, written as C++20 coroutines.
//
// Rules, in one place:
// - A process starts eagerly: its first step runs inside StartProcess, up to its first wait.
// - It waits on game time (WaitSeconds), the next frame (NextFrame) or another process
//   (co_await a ProcessHandle). A wait never ends in the frame in which it began.
// - It belongs to the component that started it (its owner) and, when it is a member function of a
//   component, also to that component (its subject). It ends without further steps as soon as either
//   is destroyed; its locals are destroyed then.
// - Waiting for a process that has already ended does not suspend. A waiter resumes in the frame in
//   which the awaited process ends: at once when it ends in the resume step, and at the end of the
//   destruction step when it ended because its owner or subject was destroyed.
// - A failure (exception) in the first step propagates out of StartProcess. A failure in a later step
//   ends the process and is rethrown in its waiter; without a waiter it is logged as an error.
// - Parameters are taken by value or as ObjectRef; never capture references to the starter's locals.
//   NOTE: g++ 12 miscompiles co_await inside if/switch conditions: always write
//   `auto value = co_await x;` into a local first.

#include "platform/process/Coroutine.h"
#include "platform/scene/Object.h"

#include <concepts>
#include <cstdint>
#include <exception>
#include <type_traits>
#include <vector>

namespace velmora
{

class Component;
class Scheduler;
struct ProcessRecord;

// Waits the given seconds of game time.
struct WaitSeconds
{
    // A constructor, not an aggregate: `WaitSeconds(x)` must also build on clang before 16.
    explicit WaitSeconds(float waitSeconds) : seconds(waitSeconds) {}
    float seconds;
};

// Waits until the next frame's resume step.
struct NextFrame
{
};

// Refers to a started process; reads as ended once it has finished or was ended.
class ProcessHandle
{
public:
    ProcessHandle() = default;
    bool IsRunning() const;

private:
    friend class Scheduler;
    friend class Process;
    ProcessHandle(ProcessRecord* processRecord, uint32_t processGeneration)
        : record(processRecord), generation(processGeneration)
    {
    }
    ProcessRecord* record = nullptr;
    uint32_t generation = 0;
};

// The coroutine type of a process. Move-only; StartProcess takes it over.
class Process
{
public:
    struct promise_type
    {
        promise_type() = default;
        // A member coroutine of a component or other engine object: remember it as the subject.
        template <typename Self, typename... Args>
            requires std::derived_from<std::remove_cvref_t<Self>, Object>
        explicit promise_type(Self& self, Args&...) : subject(self.GetId())
        {
        }

        Process get_return_object() { return Process(coro::coroutine_handle<promise_type>::from_promise(*this)); }
        coro::suspend_always initial_suspend() noexcept { return {}; }
        coro::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }

        struct WaitAwaiter
        {
            ProcessRecord* record;
            bool ready;
            bool await_ready() const noexcept { return ready; }
            void await_suspend(coro::coroutine_handle<>) const noexcept {}
            void await_resume() const;
        };
        WaitAwaiter await_transform(WaitSeconds wait);
        WaitAwaiter await_transform(NextFrame wait);
        WaitAwaiter await_transform(ProcessHandle awaited);

        // Coroutine frames come from a free list, so running processes steadily allocates nothing.
        static void* operator new(std::size_t size);
        static void operator delete(void* pointer, std::size_t size) noexcept;

        ObjectId subject;
        ProcessRecord* record = nullptr;
        std::exception_ptr error;
    };

    Process(Process&& other) noexcept : handle(other.handle) { other.handle = {}; }
    Process& operator=(Process&&) = delete;
    ~Process()
    {
        if (handle)
            handle.destroy();
    }

private:
    friend class Scheduler;
    explicit Process(coro::coroutine_handle<promise_type> coroutine) : handle(coroutine) {}
    coro::coroutine_handle<promise_type> handle;
};

enum class WaitKind : uint8_t
{
    None,
    NextFrame,
    Seconds,
    Process,
};

struct ProcessRecord
{
    coro::coroutine_handle<Process::promise_type> coroutine;
    uint32_t generation = 1;
    bool alive = false;
    bool running = false; // inside resume(); guards against ending a process from its own step
    WaitKind wait = WaitKind::None;
    uint64_t waitFrame = 0;
    double deadline = 0.0;
    ProcessHandle awaited;
    ObjectId owner;
    ObjectId subject;
    std::exception_ptr pendingError; // the awaited process failed; rethrown at the waiter's resume
};

// Runs every process: resumes those whose wait is over, ends those whose owner or subject dies.
class Scheduler
{
public:
    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    ProcessHandle Start(const Object& owner, Process process);
    // Samples the frame's index and game time, once per frame before anything runs.
    void BeginFrame(uint64_t frame, double time);
    // The frame's resume step.
    void ResumeDue();
    // Ends the processes whose owner or subject is dying or gone, then resumes their waiters.
    void EndProcessesOfDyingObjects();
    // Ends every process (shutting down).
    void EndAll();

    size_t GetRunningCount() const;
    uint64_t GetFrameIndex() const { return frameIndex; }
    double GetGameTime() const { return gameTime; }

    static Scheduler& Current();
    static Scheduler* CurrentOrNull();
    static void SetCurrent(Scheduler* scheduler);

private:
    friend struct Process::promise_type;
    void Step(ProcessRecord& record);
    void Finish(ProcessRecord& record);
    void ResumeWaitersOf(ProcessRecord& ended, uint32_t endedGeneration, std::exception_ptr error);
    void Release(ProcessRecord& record);
    void Compact();

    std::vector<ProcessRecord*> order; // live processes in start order
    std::vector<ProcessRecord*> freeRecords;
    std::vector<ProcessRecord*> releasedRecords; // reusable after the next compaction
    struct Ended
    {
        ProcessRecord* record;
        uint32_t generation;
    };
    std::vector<Ended> ended;
    uint64_t frameIndex = 0;
    double gameTime = 0.0;
    bool orderHasHoles = false;
};

} // namespace velmora
