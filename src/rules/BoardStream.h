#pragma once

// The board's own random stream. Every building and every starting tile comes from it and from nothing
// else, so a game is a function of its seed and the player's inputs: the scenery, the particles and the
// pauses draw from the engine's generator and cannot shift the board's draws. The generator is PCG32
// (XSH-RR, 64-bit state) with a fixed increment and a bounded draw by rejection, all in integers, so every
// platform and standard library draws the same buildings for the same seed.

#include <cstdint>
#include <string_view>

namespace velmora::rules
{

class BoardStream
{
public:
    // The stream's fixed increment (odd), the same for every game.
    static constexpr uint64_t INCREMENT = 0xda3e39cb94b95bdbULL * 2 + 1;
    static constexpr uint64_t MULTIPLIER = 6364136223846793005ULL;

    BoardStream() : BoardStream(0) {}
    explicit BoardStream(uint64_t seed);

    // The next 32 bits.
    uint32_t Next();
    // A uniform integer with 0 <= n < bound; 0 when bound < 1. Rejects the low 2^32 mod bound values so
    // that every result is equally likely.
    int Below(int bound);

    uint64_t State() const { return state; }

private:
    uint64_t state = 0;
};

// The seed of the daily city of a UTC date written "YYYY-MM-DD": the 64-bit FNV-1a hash of the text
// "velmora daily " followed by the date.
uint64_t DailySeed(std::string_view date);

// Whether text is a real calendar date "YYYY-MM-DD" (years 2000 to 9999).
bool IsCalendarDate(std::string_view text);

// 32-bit and 64-bit FNV-1a over bytes, for the replay's check line and its rules fingerprint.
uint32_t Fnv1a32(std::string_view bytes, uint32_t hash = 2166136261u);
uint64_t Fnv1a64(std::string_view bytes, uint64_t hash = 14695981039346656037ull);

} // namespace velmora::rules
