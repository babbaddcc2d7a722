/*
 * Turns one comma-separated answer line into a standing and decides whether the game may store it.
 * The constructor splits the line, reads three numbers through ParseInt and hands a fully read
 * entry to Implausibility, whose returned reason both rejects the entry and goes to the log. The
 * fields stay filled after a rejection, so isValid has to be checked before they are used.
 */
#include "services/HighscoreEntryData.h"

#include "core/Logger.h"
#include "platform/net/TextEncoding.h"

#include <charconv>
#include <limits>
#include <vector>

namespace velmora
{

namespace
{
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Why a fully read entry cannot be stored as the player's standing, or empty when it can.
std::string Implausibility(int32_t population, int32_t rank, std::string_view uuid)
{
    if (rank < 1)
        return "rank " + std::to_string(rank) + " is below 1";
    if (population < 0)
        return "population " + std::to_string(population) + " is negative";
    // The server's line end may follow the identifier; it is not part of it.
    if (uuid.ends_with('\n'))
        uuid.remove_suffix(uuid.ends_with("\r\n") ? 2 : 1);
    // Measured after the line end has left this local view: 128 bytes followed by "\r\n" pass,
    // although the stored uuid then has 130.
    if (uuid.size() > HighscoreEntryData::MAX_UUID_BYTES)
        return "identifier of " + std::to_string(uuid.size()) + " bytes is longer than " +
               std::to_string(HighscoreEntryData::MAX_UUID_BYTES);
    // Shown in the menu and written to the log, the identifier must be text that reads as it is.
    if (!IsValidUtf8(uuid))
        return "identifier is not valid UTF-8";
    if (HasControlCharacters(uuid))
        return "identifier holds a control character";
    if (HasBidiControls(uuid))
        return "identifier holds a bidirectional control";
    return {};
}
} // namespace

// Writes value only on success; after a false return it still holds what the caller had there.
bool HighscoreEntryData::ParseInt(std::string_view text, int32_t& value)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
    {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;
    int64_t magnitude = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + (c - '0');
        // The bound is 2147483648, one above the largest int32_t, because the sign is applied
        // later and -2147483648 must pass. Testing after each digit also keeps a long run of
        // digits from overflowing the 64-bit magnitude.
        if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1)
            return false;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    // Stops the one case the loop lets through wrongly signed: "2147483648" fails here,
    // "-2147483648" does not.
    if (signedValue > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(signedValue);
    return true;
}

HighscoreEntryData::HighscoreEntryData(std::string_view csv)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (size_t comma = csv.find(','); comma != std::string_view::npos; comma = csv.find(',', start))
    {
        fields.push_back(csv.substr(start, comma - start));
        start = comma + 1;
    }
    // The text after the last comma is a field too, so fields is never empty: an empty answer
    // gives one empty field.
    fields.push_back(csv.substr(start));

    auto field = [&fields](size_t index) { return index < fields.size() ? fields[index] : std::string_view{}; };
    cityName = std::string(field(0));
    // A field that cannot be read leaves 0.
    const bool populationRead = fields.size() > 1 && ParseInt(field(1), population);
    const bool iconRead = fields.size() > 2 && ParseInt(field(2), cityIcon);
    const bool rankRead = fields.size() > 3 && ParseInt(field(3), nr);
    if (!populationRead)
        population = 0;
    if (!iconRead)
        cityIcon = 0;
    if (!rankRead)
        nr = 0;
    isValid = populationRead && iconRead && rankRead;
    // The identifier is optional: "A,5,2,7\n" has four fields, ParseInt trims the line end off the
    // rank, and the entry can be valid with an empty uuid. Fields after the fifth are ignored.
    uuid = fields.size() >= 5 ? std::string(field(4)) : std::string();
    if (isValid)
    {
        if (const std::string problem = Implausibility(population, nr, uuid); !problem.empty())
        {
            Logger::Log("highscore answer rejected: " + problem, LogLevel::ERROR);
            isValid = false;
        }
    }
    Logger::Log(std::string("Entry is valid = ") + (isValid ? "True" : "False"), LogLevel::FINEST);
    // With fewer than four fields rankRead is already false, so what this block adds is the logged
    // count.
    if (fields.size() < 4)
    {
        Logger::Log("highscore answer has " + std::to_string(fields.size()) + " fields, 4 are needed", LogLevel::ERROR);
        isValid = false;
    }
}

} // namespace velmora
