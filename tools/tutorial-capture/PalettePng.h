#pragma once

// Small PNG files for the tutorial's frames: every frame of a page shares one palette of at most 256
// colours, chosen by median cut from all its frames, and is written with 8-bit indices, compressed by
// zlib at its best. The game's flat-shaded pictures keep their look at a fraction of the bytes of
// true-colour files.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace velmora::tutorial
{

// Colours at 6 bits a channel (fine enough for the sky's gradient), the key of the palette's lookup.
using Colour18 = uint32_t;

// Reduces RGBA pixels to 6-bit colours (alpha is dropped: the frames are opaque).
std::vector<Colour18> ToColour18(std::span<const uint8_t> rgba);

struct Palette
{
    std::vector<std::array<uint8_t, 3>> colours;
    std::vector<uint8_t> lookup; // palette index of every Colour18
};

// At most 256 colours that stand for the given pictures' colours, each weighted by how often it occurs.
Palette MakePalette(std::span<const std::vector<Colour18>> pictures);

// Writes an indexed PNG; throws std::runtime_error when the file cannot be written.
void WritePalettePng(const std::filesystem::path& file, int width, int height, std::span<const Colour18> picture,
                     const Palette& palette);

} // namespace velmora::tutorial
