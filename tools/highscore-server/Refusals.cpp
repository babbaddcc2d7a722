/*
 * Blocks addresses with too many failures in a window, and gathers refusals into occasional log
 * lines. Failed() sets the end of a block, which Blocked() compares with the time passed in;
 * Note() collects counts and addresses, which WriteLine() logs and empties. Forget() and
 * WriteLine() take no lock themselves: their callers already hold the mutex.
 */
#include "Refusals.h"

#include "platform/log/Log.h"

namespace velmora
{

bool LoginLimiter::Blocked(const std::string& address, RefusalClock::time_point now)
{
    std::lock_guard lock(mutex);
    const auto found = records.find(address);
    return found != records.end() && now < found->second.blockedUntil;
}

bool LoginLimiter::Failed(const std::string& address, RefusalClock::time_point now)
{
    std::lock_guard lock(mutex);
    if (records.size() >= MAX_ADDRESSES && !records.contains(address))
        Forget(now);
    Record& record = records[address];
    if (record.failures == 0 || now - record.windowStart >= limits.window)
    {
        record.windowStart = now;
        record.failures = 0;
    }
    // With maxFailures at 5, the sixth failure within the window starts the block and returns
    // true.
    if (++record.failures <= limits.maxFailures)
        return false;
    record.blockedUntil = now + limits.block;
    record.failures = 0;
    return true;
}

void LoginLimiter::Forget(RefusalClock::time_point now)
{
    // Keeps only addresses whose block still runs; failures counted for the others start again
    // from zero.
    std::erase_if(records, [&](const auto& item) { return now >= item.second.blockedUntil; });
}

RefusalLog::~RefusalLog()
{
    Flush();
}

void RefusalLog::Note(std::string_view reason, const std::string& address, RefusalClock::time_point now)
{
    std::lock_guard lock(mutex);
    // A line end inside a reason (a database's message) would forge a line of its own.
    std::string text(reason.substr(0, REASON_BYTES));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    auto found = counts.find(text);
    // Once REASONS_KEPT reasons are held, new ones share a single entry, and emplace returns that
    // entry with its count if it exists.
    if (found == counts.end())
        found = counts.emplace(counts.size() < REASONS_KEPT ? text : "other reasons", 0).first;
    ++found->second;
    if (!address.empty())
    {
        // An address not shown adds one per refusal, so its repeats count each time.
        if (addresses.contains(address) || addresses.size() < ADDRESSES_SHOWN)
            addresses.insert(address);
        else
            ++otherAddresses;
    }
    // The first refusal is logged at once; later ones wait for a Note() after the interval, or for
    // Flush().
    if (!wroteOnce || now - lastLine >= interval)
    {
        wroteOnce = true;
        lastLine = now;
        WriteLine();
    }
}

void RefusalLog::Flush()
{
    std::lock_guard lock(mutex);
    WriteLine();
}

void RefusalLog::WriteLine()
{
    if (counts.empty())
        return;
    std::string line = heading + ":";
    for (const auto& [reason, count] : counts)
        line += (line.back() == ':' ? " " : ", ") + std::to_string(count) + " " + reason;
    if (!addresses.empty())
        line += "; from";
    for (const std::string& address : addresses)
        line += " " + address;
    if (otherAddresses > 0)
        line += " and " + std::to_string(otherAddresses) + " times from others";
    log::Warning(line);
    counts.clear();
    addresses.clear();
    otherAddresses = 0;
}

} // namespace velmora
