#pragma once

#include "platform/log/Log.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test
{

// Collects every platform log entry while it lives, then puts the previous sink back. Entries may come
// from server threads, hence the lock.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    using Entry = std::pair<log::Severity, std::string>;

    std::vector<Entry> Entries() const;
    // All entries' texts, one a line.
    std::string All() const;

private:
    mutable std::mutex mutex;
    std::vector<Entry> entries;
    log::Sink previous;
};

} // namespace velmora::test
