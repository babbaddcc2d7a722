/*
 * Every entry goes through one process-wide sink, with the text of the scopes open on the writing
 * thread put in front. A scope appends to that text and cuts it back when it ends, so scopes must
 * end in reverse order.
 */
#include "platform/log/Log.h"

#include "platform/net/TextEncoding.h"

#include <cstdio>
#include <string>
#include <utility>

namespace velmora::log
{

namespace
{
Sink& CurrentSink()
{
    // Created on first use, so other files' static initialisers can already log.
    static Sink sink = WriteToStandardError;
    return sink;
}

thread_local std::string context;
} // namespace

ScopedContext::ScopedContext(std::string_view text) : previousLength(context.size())
{
    context += text;
}

ScopedContext::~ScopedContext()
{
    context.resize(previousLength);
}

void WriteToStandardError(Severity severity, std::string_view message)
{
    const char* prefix = severity == Severity::Error     ? "error: "
                         : severity == Severity::Warning ? "warning: "
                                                         : "info: ";
    // The precision bounds the read, since a string_view need not end in a zero.
    std::fprintf(stderr, "%s%.*s\n", prefix, static_cast<int>(message.size()), message.data());
}

void Write(Severity severity, std::string_view message)
{
    auto& sink = CurrentSink();
    // Calling an empty std::function would throw, so an empty sink silences the log.
    if (!sink)
        return;
    // No entry may reorder what a terminal shows of it or of the lines around it, whoever wrote its text.
    if (HasBidiControls(message))
        sink(severity, context + EscapeBidiControls(message));
    else if (!context.empty())
        sink(severity, context + std::string(message));
    else
        sink(severity, message);
}

Sink SetSink(Sink sink)
{
    return std::exchange(CurrentSink(), std::move(sink));
}

} // namespace velmora::log
