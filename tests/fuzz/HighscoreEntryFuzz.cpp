// The highscore server's answer is outside input: any bytes must parse to an entry without a crash,
// and a valid entry must hold exactly the numbers its text spells.
#include "core/Logger.h"
#include "platform/log/Log.h"
#include "services/HighscoreEntryData.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        velmora::log::SetSink(nullptr);
        velmora::Logger::SetLogLevel(velmora::LogLevel::FINEST);
        return true;
    }();
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const velmora::HighscoreEntryData entry(text);
    if (entry.isValid)
    {
        // Four fields at least, and the rank field reads back as the stored rank.
        size_t commas = 0;
        for (char c : text)
            commas += c == ',' ? 1 : 0;
        if (commas < 3)
            std::abort();
        const size_t third = text.find(',', text.find(',', text.find(',') + 1) + 1);
        const size_t fourth = text.find(',', third + 1);
        int32_t rank = 0;
        if (!velmora::HighscoreEntryData::ParseInt(text.substr(third + 1, fourth - third - 1), rank) || rank != entry.nr)
            std::abort();
    }
    return 0;
}
