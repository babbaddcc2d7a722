#pragma once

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
