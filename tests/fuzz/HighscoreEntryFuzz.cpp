// The highscore server's answer is outside input: any bytes must parse to an entry without a crash,
// a valid entry must hold exactly the numbers its text spells and only values the game can store, and
// the log's escaping of any text must leave no control character.
#include "core/Logger.h"
#include "platform/log/Log.h"
#include "platform/net/TextEncoding.h"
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
        if (entry.nr < 1 || entry.population < 0)
            std::abort();
        std::string_view uuid = entry.uuid;
        if (uuid.ends_with('\n'))
            uuid.remove_suffix(uuid.ends_with("\r\n") ? 2 : 1);
        if (uuid.size() > velmora::HighscoreEntryData::MAX_UUID_BYTES || velmora::HasControlCharacters(uuid))
            std::abort();
    }
    const std::string escaped = velmora::EscapeControlCharacters(text);
    if (velmora::HasControlCharacters(escaped) || !velmora::IsValidUtf8(escaped))
        std::abort();
    return 0;
}
