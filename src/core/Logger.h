#pragma once

#include <cstdint>
#include <string_view>

namespace velmora
{

enum class LogLevel : int32_t
{
    FINEST = 0,
    INFO = 1,
    WARNING = 2,
    ERROR = 3,
};

// The game's level-filtered log: a message is written, unchanged, when its level is at or above the
// set level; FINEST and INFO as information, WARNING as a warning, ERROR as an error.
class Logger
{
public:
    static void SetLogLevel(LogLevel newLogLevel) { logLevel = newLogLevel; }
    static LogLevel GetLogLevel() { return logLevel; }
    static void Log(std::string_view message, LogLevel msgLogLevel);

private:
    static inline LogLevel logLevel = LogLevel::FINEST;
};

} // namespace velmora
