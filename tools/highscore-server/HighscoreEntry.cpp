/*
 * Checks an upload body from the outside in: its size, then the split into three fields, then each
 * field by itself. The first broken rule ends the parse with its text, so an entry comes back only
 * when all of them held. The fields are views into the body, and the name is copied out at the
 * end, so the result does not depend on the body's lifetime.
 */
#include "HighscoreEntry.h"

#include "platform/net/TextEncoding.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace velmora
{

namespace
{
// Decimal digits only: no sign, no blanks, no exponent; bounded so that it fits the column.
std::optional<std::int64_t> ParseCount(std::string_view text)
{
    if (text.empty() || text.size() > 15 || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return std::nullopt;
    // Fifteen digits reach at most 999,999,999,999,999, well inside 64 bits, so from_chars cannot
    // overflow here. Leading zeros pass: "007" gives 7.
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}
} // namespace

std::optional<HighscoreEntry> HighscoreEntry::Parse(std::string_view body, std::string* problem)
{
    const auto fail = [&](const char* text) {
        if (problem)
            *problem = text;
        return std::nullopt;
    };
    if (body.size() > MAX_BODY_BYTES)
        return fail("entry too large");
    std::vector<std::string_view> fields;
    // "Android,850,5" has commas at 7 and 11 and gives three fields. An empty body gives one empty
    // field, and a comma in the name adds a fourth; both fail the count below.
    for (std::size_t start = 0;;)
    {
        const std::size_t comma = body.find(',', start);
        fields.push_back(body.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (fields.size() != 3)
        return fail("expected cityName,population,cityIcon");

    HighscoreEntry entry;
    const std::string_view name = fields[0];
    if (name.empty())
        return fail("empty city name");
    if (name.size() > MAX_NAME_BYTES)
        return fail("city name too long");
    // Has to come before the C1 scan below: in valid UTF-8 a C2 byte is always the first of two,
    // so that scan needs to test only the upper bound of the byte after it.
    if (!IsValidUtf8(name))
        return fail("city name is not UTF-8");
    // Control characters (line breaks above all) would break the one-line answer and any listing.
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return fail("city name holds a control character");
    // The C1 controls U+0080..U+009F (U+009B starts a terminal escape), as UTF-8: C2 80..C2 9F.
    for (std::size_t i = 0; i + 1 < name.size(); ++i)
        if (static_cast<unsigned char>(name[i]) == 0xC2 && static_cast<unsigned char>(name[i + 1]) <= 0x9F)
            return fail("city name holds a control character");
    entry.cityName = name;

    const auto population = ParseCount(fields[1]);
    if (!population)
        return fail("population is not a non-negative integer");
    if (*population > MAX_POPULATION)
        return fail("population beyond what a game can reach");
    const auto icon = ParseCount(fields[2]);
    if (!icon)
        return fail("city icon is not a non-negative integer");
    entry.population = *population;
    entry.cityIcon = *icon;
    return entry;
}

} // namespace velmora
