#pragma once

#include <functional>
#include <string>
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

// Writes one entry through the current sink, with any bidirectional control escaped as \uXXXX.
void Write(Severity severity, std::string_view message);
inline void Info(std::string_view message) { Write(Severity::Information, message); }
inline void Warning(std::string_view message) { Write(Severity::Warning, message); }
inline void Error(std::string_view message) { Write(Severity::Error, message); }

// While it lives, every entry written on this thread starts with its context (for example the script line
// that is running), after the contexts of the scopes around it. Other threads' entries are unchanged.
class ScopedContext
{
public:
    explicit ScopedContext(std::string_view context);
    ~ScopedContext();
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;

private:
    size_t previousLength;
};

// Replaces the sink and returns the previous one (tests capture the log this way).
Sink SetSink(Sink sink);
// The sink that writes "info: ", "warning: " or "error: " and the text to standard error.
void WriteToStandardError(Severity severity, std::string_view message);

} // namespace velmora::log
