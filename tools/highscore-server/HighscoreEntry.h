#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora
{

// One upload: "cityName,population,cityIcon" in UTF-8, without a line end.
struct HighscoreEntry
{
    static constexpr std::size_t MAX_BODY_BYTES = 256;
    static constexpr std::size_t MAX_NAME_BYTES = 120;
    // The game keeps its population in a 32-bit signed integer: no game can send more.
    static constexpr std::int64_t MAX_POPULATION = 2'147'483'647;

    std::string cityName;
    std::int64_t population = 0;
    std::int64_t cityIcon = 0;

    // Nullopt and *problem set (to a text that never quotes the body) when the body is not a valid entry.
    static std::optional<HighscoreEntry> Parse(std::string_view body, std::string* problem);
};

} // namespace velmora
