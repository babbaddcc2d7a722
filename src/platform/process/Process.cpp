/*
 * Runs coroutines as cooperative processes. Start moves a coroutine into a record, lists it in
 * start order and runs its first step at once; each wait then notes in that record what has to
 * happen before it continues. BeginFrame must set the clock before ResumeDue resumes the processes
 * whose wait is over, and EndProcessesOfDyingObjects ends those whose owner or subject is gone. An
 * ended record raises its generation, so old handles stop matching, and returns for reuse once the
 * order list is compacted.
 */
#include "platform/process/Process.h"

#include "platform/log/Log.h"
#include "platform/scene/Component.h"

#include <array>
#include <cassert>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace velmora
{

namespace
{
Scheduler* currentScheduler = nullptr;

// Game time is a sum of frame times; a deadline that equals it up to rounding counts as reached.
constexpr double TIME_EPSILON = 1e-9;

// Free lists of coroutine frames in 64-byte size classes up to 4 KiB; larger frames use the heap.
constexpr std::size_t FRAME_CLASS = 64;
constexpr std::size_t FRAME_CLASSES = 64;
// Lies inside the unused block itself, so the free lists need no memory of their own.
struct FreeFrame
{
    FreeFrame* next;
};
std::array<FreeFrame*, FRAME_CLASSES> freeFrames{};

bool IsGone(ObjectId id)
{
    // An empty id means there is no object to depend on, so it must not end the process.
    if (!id)
        return false;
    const Object* object = Object::Find(id);
    return !object || object->IsDying();
}

std::size_t FrameClassOf(std::size_t size)
{
    // Rounds up: a frame of 100 bytes gives (100 + 63) / 64 = class 2, a block of 128 bytes.
    return (size + FRAME_CLASS - 1) / FRAME_CLASS;
}
} // namespace

void* Process::promise_type::operator new(std::size_t size)
{
    const std::size_t sizeClass = FrameClassOf(size);
    if (sizeClass >= FRAME_CLASSES)
        return ::operator new(size);
    if (FreeFrame* frame = freeFrames[sizeClass])
    {
        freeFrames[sizeClass] = frame->next;
        return frame;
    }
    // Allocates the full class size, not the requested one, because a later frame of the same
    // class may be larger.
    return ::operator new(sizeClass * FRAME_CLASS);
}

void Process::promise_type::operator delete(void* pointer, std::size_t size) noexcept
{
    const std::size_t sizeClass = FrameClassOf(size);
    if (sizeClass >= FRAME_CLASSES)
    {
        ::operator delete(pointer);
        return;
    }
    // The block goes back to the list of its class, not to the heap; the size leads to the same
    // class that operator new chose.
    auto* frame = static_cast<FreeFrame*>(pointer);
    frame->next = freeFrames[sizeClass];
    freeFrames[sizeClass] = frame;
}

bool ProcessHandle::IsRunning() const
{
    return record && record->alive && record->generation == generation;
}

void Process::promise_type::WaitAwaiter::await_resume() const
{
    if (record && record->pendingError)
    {
        // Cleared before throwing, so a process that catches the error does not meet it again at
        // its next wait.
        auto error = std::exchange(record->pendingError, nullptr);
        std::rethrow_exception(error);
    }
}

Process::promise_type::WaitAwaiter Process::promise_type::await_transform(WaitSeconds wait)
{
    Scheduler& scheduler = Scheduler::Current();
    record->wait = WaitKind::Seconds;
    record->waitFrame = scheduler.GetFrameIndex();
    // With game time 2.0 and a wait of 0.5 the deadline is 2.5; frames at 2.2, 2.4 and 2.6 resume
    // it at 2.6.
    record->deadline = scheduler.GetGameTime() + static_cast<double>(wait.seconds);
    return {record, false};
}

Process::promise_type::WaitAwaiter Process::promise_type::await_transform(NextFrame)
{
    record->wait = WaitKind::NextFrame;
    record->waitFrame = Scheduler::Current().GetFrameIndex();
    return {record, false};
}

Process::promise_type::WaitAwaiter Process::promise_type::await_transform(ProcessHandle awaited)
{
    // A process that has already ended will wake nobody, so no wait is recorded for it.
    if (!awaited.IsRunning())
        return {record, true};
    record->wait = WaitKind::Process;
    record->awaited = awaited;
    return {record, false};
}

Scheduler::Scheduler() = default;

Scheduler::~Scheduler()
{
    // Must come first: it destroys the coroutines and moves their records to freeRecords, which
    // the loop below deletes.
    EndAll();
    for (ProcessRecord* record : freeRecords)
        delete record;
    for (ProcessRecord* record : releasedRecords)
        delete record;
    if (currentScheduler == this)
        currentScheduler = nullptr;
}

Scheduler& Scheduler::Current()
{
    assert(currentScheduler && "no scheduler is running");
    return *currentScheduler;
}

Scheduler* Scheduler::CurrentOrNull()
{
    return currentScheduler;
}

void Scheduler::SetCurrent(Scheduler* scheduler)
{
    currentScheduler = scheduler;
}

ProcessHandle Scheduler::Start(const Object& owner, Process process)
{
    ProcessRecord* record;
    if (!freeRecords.empty())
    {
        record = freeRecords.back();
        freeRecords.pop_back();
    }
    else
    {
        record = new ProcessRecord;
    }
    record->coroutine = std::exchange(process.handle, {});
    record->alive = true;
    record->wait = WaitKind::None;
    record->owner = owner.GetId();
    record->subject = record->coroutine.promise().subject;
    record->awaited = {};
    record->pendingError = nullptr;
    // Set before the first resume, because the awaits in the coroutine write their wait through
    // this pointer.
    record->coroutine.promise().record = record;
    order.push_back(record);

    // Taken before the first step: if the process ends in it, the generation moves on and the
    // returned handle reads as not running.
    const ProcessHandle handle(record, record->generation);
    // While this is set, the resuming and ending loops pass over the record, so a nested call
    // cannot resume or destroy a coroutine that is still executing.
    record->running = true;
    record->coroutine.resume();
    record->running = false;
    if (record->coroutine.done())
    {
        // A failure in the first step belongs to the call that started the process.
        auto error = std::exchange(record->coroutine.promise().error, nullptr);
        // The error was taken out above, so Finish finds none and does not log what the caller is
        // about to receive.
        Finish(*record);
        if (error)
            std::rethrow_exception(error);
    }
    return handle;
}

void Scheduler::BeginFrame(uint64_t frame, double time)
{
    frameIndex = frame;
    gameTime = time;
}

void Scheduler::Step(ProcessRecord& record)
{
    record.wait = WaitKind::None;
    record.running = true;
    record.coroutine.resume();
    record.running = false;
    if (record.coroutine.done())
        Finish(record);
}

void Scheduler::Finish(ProcessRecord& record)
{
    // Generation and error are read first, since Release raises the one and destroys the promise
    // that holds the other.
    const uint32_t generation = record.generation;
    auto error = std::exchange(record.coroutine.promise().error, nullptr);
    Release(record);
    ResumeWaitersOf(record, generation, error);
}

void Scheduler::ResumeWaitersOf(ProcessRecord& endedRecord, uint32_t endedGeneration, std::exception_ptr error)
{
    bool handedOver = false;
    // A resumed waiter may start processes, which appends to the list. The fixed count leaves
    // those out, and indexing survives a reallocation.
    const size_t count = order.size();
    for (size_t i = 0; i < count; ++i)
    {
        ProcessRecord& waiter = *order[i];
        if (!waiter.alive || waiter.running || waiter.wait != WaitKind::Process ||
            waiter.awaited.record != &endedRecord || waiter.awaited.generation != endedGeneration)
            continue;
        // Each waiter gets the same error and rethrows it at its await. One waiter is enough to
        // keep it out of the log here.
        waiter.pendingError = error;
        handedOver = true;
        Step(waiter);
    }
    if (error && !handedOver)
    {
        try
        {
            std::rethrow_exception(error);
        }
        catch (const std::exception& failure)
        {
            log::Error(std::string("process failed: ") + failure.what());
        }
        catch (...)
        {
            log::Error("process failed with an unknown error");
        }
    }
}

void Scheduler::Release(ProcessRecord& record)
{
    record.coroutine.destroy();
    record.coroutine = {};
    record.alive = false;
    record.wait = WaitKind::None;
    record.pendingError = nullptr;
    ++record.generation;
    // Not free for reuse yet: the record still stands in the order list, and Start would list it a
    // second time while a loop may be walking there.
    releasedRecords.push_back(&record);
    orderHasHoles = true;
}

void Scheduler::ResumeDue()
{
    const size_t count = order.size();
    for (size_t i = 0; i < count; ++i)
    {
        ProcessRecord& record = *order[i];
        // A wait that began in frame 10 is not looked at before frame 11, so even a wait of zero
        // seconds lasts until the next frame.
        if (!record.alive || record.running || record.waitFrame >= frameIndex)
            continue;
        // A process whose owner or subject is gone never takes another step; the destruction step ends it.
        if (IsGone(record.owner) || IsGone(record.subject))
            continue;
        if (record.wait == WaitKind::NextFrame ||
            (record.wait == WaitKind::Seconds && gameTime + TIME_EPSILON >= record.deadline))
            Step(record);
    }
    Compact();
}

void Scheduler::EndProcessesOfDyingObjects()
{
    ended.clear();
    for (ProcessRecord* record : order)
    {
        if (!record->alive || record->running)
            continue;
        if (IsGone(record->owner) || IsGone(record->subject))
        {
            ended.push_back({record, record->generation});
            Release(*record);
        }
    }
    // Waiters run only after all affected processes are released, so one whose own owner is gone
    // too is not resumed. The others continue without an error.
    for (size_t i = 0; i < ended.size(); ++i)
        ResumeWaitersOf(*ended[i].record, ended[i].generation, nullptr);
    Compact();
}

void Scheduler::EndAll()
{
    // Nobody is resumed or told here, not even processes waiting for one another.
    for (ProcessRecord* record : order)
        if (record->alive)
            Release(*record);
    Compact();
}

size_t Scheduler::GetRunningCount() const
{
    size_t count = 0;
    for (const ProcessRecord* record : order)
        count += record->alive ? 1 : 0;
    return count;
}

void Scheduler::Compact()
{
    if (!orderHasHoles)
        return;
    // Moves the living records forward in place and keeps their order, so processes go on resuming
    // in the order they started.
    size_t kept = 0;
    for (ProcessRecord* record : order)
        if (record->alive)
            order[kept++] = record;
    order.resize(kept);
    freeRecords.insert(freeRecords.end(), releasedRecords.begin(), releasedRecords.end());
    releasedRecords.clear();
    orderHasHoles = false;
}

ProcessHandle Component::StartProcess(Process process)
{
    return Scheduler::Current().Start(*this, std::move(process));
}

} // namespace velmora
