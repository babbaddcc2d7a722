/*
 * Filters messages by level and hands the rest to the platform log.
 */
#include "core/Logger.h"

#include "platform/log/Log.h"

namespace velmora
{

void Logger::Log(std::string_view message, LogLevel msgLogLevel)
{
    const auto level = static_cast<int32_t>(msgLogLevel);
    // Levels compare as numbers: with WARNING (2) set, INFO (1) is dropped while WARNING and ERROR
    // (3) pass.
    if (level < static_cast<int32_t>(logLevel))
        return;
    switch (msgLogLevel)
    {
    case LogLevel::FINEST:
    case LogLevel::INFO:
        log::Info(message);
        break;
    case LogLevel::WARNING:
        log::Warning(message);
        break;
    case LogLevel::ERROR:
        log::Error(message);
        break;
    default:
        // A level outside the four writes nothing.
        break;
    }
}

} // namespace velmora
