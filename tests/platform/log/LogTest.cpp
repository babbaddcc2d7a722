/*
 * Logs through the log functions while a LogCapture is in place, then compares the whole list of
 * entries, so that order, severity, prefix and escaping are checked together.
 */
#include "platform/log/Log.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace velmora
{
namespace
{

TEST(LogTest, EveryEntryHasItsBidirectionalControlsEscapedAndItsThreadsContext)
{
    const test::LogCapture log;
    // The literal is split because a hex escape swallows every hex digit after it, and the d of
    // dcba is one.
    log::Error("id \xe2\x80\xae" "dcba");
    {
        const log::ScopedContext line("line 3: raise: ");
        log::Warning("refused");
        // The join comes before the next entry, which keeps the order fixed; the new thread does
        // not inherit the prefix.
        std::thread([] { log::Info("from elsewhere"); }).join();
        {
            const log::ScopedContext inner("inner: ");
            log::Info("deeper");
        }
        log::Info("\xe2\x81\xa6" "back");
    }
    log::Info("after");
    const std::vector<test::LogCapture::Entry> expected = {
        {log::Severity::Error, "id \\u202Edcba"},
        {log::Severity::Warning, "line 3: raise: refused"},
        {log::Severity::Information, "from elsewhere"},
        {log::Severity::Information, "line 3: raise: inner: deeper"},
        {log::Severity::Information, "line 3: raise: \\u2066back"},
        {log::Severity::Information, "after"},
    };
    EXPECT_EQ(log.Entries(), expected);
}

} // namespace
} // namespace velmora
