#pragma once

#include <functional>
#include <string_view>

namespace velmora::log
{

// Severity of a platform log entry. The game's own level filter sits above this (core/Logger).
enum class Severity
{
    Information,
    Warning,
    Error,
};

// Receives every entry; the default sink writes to standard error with the severity as a prefix.
using Sink = std::function<void(Severity, std::string_view)>;

// Writes one entry through the current sink.
void Write(Severity severity, std::string_view message);
inline void Info(std::string_view message) { Write(Severity::Information, message); }
inline void Warning(std::string_view message) { Write(Severity::Warning, message); }
inline void Error(std::string_view message) { Write(Severity::Error, message); }

// Replaces the sink and returns the previous one (tests capture the log this way).
Sink SetSink(Sink sink);
// The sink that writes "info: ", "warning: " or "error: " and the text to standard error.
void WriteToStandardError(Severity severity, std::string_view message);

} // namespace velmora::log
