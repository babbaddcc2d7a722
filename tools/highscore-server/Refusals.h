#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora
{

using RefusalClock = std::chrono::steady_clock;

// Refused logins per client address: more than maxFailures within one window blocks the address for a
// while, so that guessing the credential is slow. Thread-safe; the time is passed in.
class LoginLimiter
{
public:
    struct Limits
    {
        int maxFailures = 20;
        std::chrono::milliseconds window{1000};
        std::chrono::milliseconds block{30'000};
    };
    // Addresses tracked at most; past it, those that are not blocked are forgotten.
    static constexpr std::size_t MAX_ADDRESSES = 100'000;

    explicit LoginLimiter(Limits limits) : limits(limits) {}

    bool Blocked(const std::string& address, RefusalClock::time_point now);
    // Counts a refused login; true when it blocks the address.
    bool Failed(const std::string& address, RefusalClock::time_point now);

private:
    struct Record
    {
        RefusalClock::time_point windowStart;
        int failures = 0;
        RefusalClock::time_point blockedUntil;
    };

    void Forget(RefusalClock::time_point now);

    const Limits limits;
    std::mutex mutex;
    std::unordered_map<std::string, Record> records;
};

// The log of refusals (or of any repeated failure), at most one line per interval: counts by reason since the
// last line and a few of the addresses, so no client and no failing database can fill the disk.
// Thread-safe; the time is passed in.
class RefusalLog
{
public:
    static constexpr std::size_t ADDRESSES_SHOWN = 3;
    static constexpr std::size_t REASONS_KEPT = 8; // past them, "other reasons"
    static constexpr std::size_t REASON_BYTES = 200;

    explicit RefusalLog(std::chrono::milliseconds interval = std::chrono::milliseconds(1000),
                        std::string heading = "refused")
        : interval(interval), heading(std::move(heading))
    {
    }
    // Writes what is left.
    ~RefusalLog();

    // Counts one refusal (address may be empty); writes a line when the interval since the last one has passed.
    void Note(std::string_view reason, const std::string& address, RefusalClock::time_point now);
    void Flush();

private:
    void WriteLine();

    const std::chrono::milliseconds interval;
    const std::string heading;
    std::mutex mutex;
    std::map<std::string, std::int64_t, std::less<>> counts;
    std::set<std::string> addresses;
    std::int64_t otherAddresses = 0;
    bool wroteOnce = false;
    RefusalClock::time_point lastLine;
};

} // namespace velmora
