#include "platform/log/Log.h"

#include <cstdio>
#include <utility>

namespace velmora::log
{

namespace
{
Sink& CurrentSink()
{
    static Sink sink = WriteToStandardError;
    return sink;
}
} // namespace

void WriteToStandardError(Severity severity, std::string_view message)
{
    const char* prefix = severity == Severity::Error     ? "error: "
                         : severity == Severity::Warning ? "warning: "
                                                         : "info: ";
    std::fprintf(stderr, "%s%.*s\n", prefix, static_cast<int>(message.size()), message.data());
}

void Write(Severity severity, std::string_view message)
{
    if (auto& sink = CurrentSink())
        sink(severity, message);
}

Sink SetSink(Sink sink)
{
    return std::exchange(CurrentSink(), std::move(sink));
}

} // namespace velmora::log
