#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora
{

// One entry of the highscore server's ranking, read from its one-line answer
// "cityName,population,cityIcon,rank[,uuid]".
class HighscoreEntryData
{
public:
    // Longest identifier taken from an answer, not counting the line end that may follow it.
    static constexpr std::size_t MAX_UUID_BYTES = 128;

    // isValid only when the three numbers read and the entry is one the game can store: a rank of at
    // least 1, a population of at least 0, an identifier of at most MAX_UUID_BYTES of valid UTF-8 without
    // control characters or bidirectional controls (a line end at its very end is kept, as the server
    // sent it). A rejection is logged.
    explicit HighscoreEntryData(std::string_view csv);

    std::string uuid;
    int32_t nr = 0;
    std::string cityName;
    int32_t cityIcon = 0;
    int32_t population = 0;
    bool isValid = false;

    // A decimal 32-bit integer; surrounding white space and a leading sign are accepted.
    static bool ParseInt(std::string_view text, int32_t& value);
};

} // namespace velmora
