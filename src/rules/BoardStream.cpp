/*
 * Supplies the repeatable numbers behind a game: a seed fixes the sequence of Next, and Below cuts
 * it down to a range. DailySeed makes such a seed from a date by hashing it, and IsCalendarDate
 * checks the date's form and range separately.
 */
#include "rules/BoardStream.h"

#include <array>

namespace velmora::rules
{

BoardStream::BoardStream(uint64_t seed)
{
    // The reference seeding of PCG32: one step from zero, the seed added, one more step.
    Next();
    state += seed;
    Next();
}

uint32_t BoardStream::Next()
{
    const uint64_t old = state;
    state = old * MULTIPLIER + INCREMENT;
    const auto xorShifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rotation = static_cast<uint32_t>(old >> 59u);
    // A rotation of 0 would make the left shift 32, which is undefined for 32 bits; the mask turns
    // it into 0.
    return (xorShifted >> rotation) | (xorShifted << ((32u - rotation) & 31u));
}

int BoardStream::Below(int bound)
{
    if (bound < 1)
        return 0;
    const auto range = static_cast<uint32_t>(bound);
    // This is 2^32 mod range in 32-bit arithmetic. For 25 it is 21, so draws 0 to 20 are thrown
    // away and the rest divide evenly. A rejected draw still advances the stream.
    const uint32_t threshold = (0u - range) % range;
    for (;;)
    {
        const uint32_t draw = Next();
        if (draw >= threshold)
            return static_cast<int>(draw % range);
    }
}

uint32_t Fnv1a32(std::string_view bytes, uint32_t hash)
{
    for (const char c : bytes)
    {
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

uint64_t Fnv1a64(std::string_view bytes, uint64_t hash)
{
    for (const char c : bytes)
    {
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

uint64_t DailySeed(std::string_view date)
{
    // The prefix's hash is the starting value for the date, which equals hashing the joined text.
    return Fnv1a64(date, Fnv1a64("velmora daily "));
}

bool IsCalendarDate(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    int fields[3] = {0, 0, 0};
    const std::array<std::pair<size_t, size_t>, 3> spans = {{{0, 4}, {5, 2}, {8, 2}}};
    for (size_t f = 0; f < spans.size(); ++f)
        for (size_t i = spans[f].first; i < spans[f].first + spans[f].second; ++i)
        {
            if (text[i] < '0' || text[i] > '9')
                return false;
            fields[f] = fields[f] * 10 + (text[i] - '0');
        }
    const int year = fields[0];
    const int month = fields[1];
    const int day = fields[2];
    if (year < 2000 || month < 1 || month > 12 || day < 1)
        return false;
    static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
}

} // namespace velmora::rules
