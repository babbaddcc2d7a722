/*
 * Puts a recording lambda in place of the platform's log sink and hands the old one back at
 * destruction; readers take copies under the lock the lambda uses.
 */
#include "support/LogCapture.h"

namespace velmora::test
{

LogCapture::LogCapture()
    : previous(log::SetSink(
          [this](log::Severity severity, std::string_view text) {
              std::lock_guard lock(mutex);
              entries.emplace_back(severity, std::string(text));
          }))
{
}

LogCapture::~LogCapture()
{
    log::SetSink(std::move(previous));
}

std::vector<LogCapture::Entry> LogCapture::Entries() const
{
    // The copy lets a test walk the entries while logging goes on.
    std::lock_guard lock(mutex);
    return entries;
}

std::string LogCapture::All() const
{
    std::lock_guard lock(mutex);
    std::string text;
    for (const auto& entry : entries)
        text += entry.second + "\n";
    return text;
}

} // namespace velmora::test
