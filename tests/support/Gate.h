#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

namespace velmora::test
{

// Holds a server handler until the test opens it; shared with the handler so either may outlive the other.
class Gate
{
public:
    void Open()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return open; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
};

// Opens the gate when the test leaves its scope, so that a failing test never leaves the server stuck.
struct GateOpener
{
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    ~GateOpener() { gate->Open(); }
};

} // namespace velmora::test
