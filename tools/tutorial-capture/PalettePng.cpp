/*
 * Turns RGBA frames into indexed PNG files that can share one palette. ToColour18 packs pixels
 * into 18-bit keys; MakePalette counts the keys of the given pictures, cuts them into boxes,
 * averages each box into one colour and fills a table from key to palette index. WritePalettePng
 * only looks indices up in that table, so the palette must be made before the first file is
 * written.
 */
#include "PalettePng.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <zlib.h>

namespace velmora::tutorial
{

namespace
{
constexpr int KEYS = 1 << 18;
constexpr size_t MAX_COLOURS = 128;

std::array<int, 3> Channels(Colour18 key)
{
    return {static_cast<int>((key >> 12) & 63), static_cast<int>((key >> 6) & 63), static_cast<int>(key & 63)};
}

// Copies the top two bits into the low end so that the full range is reached: 63 becomes 252 | 3 =
// 255, 32 becomes 130 and 0 stays 0.
uint8_t Expand(int six)
{
    return static_cast<uint8_t>((six << 2) | (six >> 4));
}

// One box of median cut: a run of distinct colours with their counts.
struct Box
{
    std::vector<std::pair<Colour18, uint32_t>> colours;
    int widestChannel = 0;
    int width = 0;

    void Measure()
    {
        std::array<int, 3> low{63, 63, 63}, high{0, 0, 0};
        for (const auto& [key, count] : colours)
        {
            const auto c = Channels(key);
            for (int i = 0; i < 3; ++i)
            {
                low[static_cast<size_t>(i)] = std::min(low[static_cast<size_t>(i)], c[static_cast<size_t>(i)]);
                high[static_cast<size_t>(i)] = std::max(high[static_cast<size_t>(i)], c[static_cast<size_t>(i)]);
            }
        }
        // Starting below zero lets a single colour get width 0 with channel 0, while an empty box
        // keeps -1. Equal spreads keep the earlier channel.
        width = -1;
        for (int i = 0; i < 3; ++i)
            if (high[static_cast<size_t>(i)] - low[static_cast<size_t>(i)] > width)
            {
                width = high[static_cast<size_t>(i)] - low[static_cast<size_t>(i)];
                widestChannel = i;
            }
    }
};

void Write32(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void Chunk(std::string& out, const char* type, const std::string& data)
{
    // The length counts the data alone, while the checksum covers the type and the data but not
    // the length.
    Write32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    Write32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}
} // namespace

std::vector<Colour18> ToColour18(std::span<const uint8_t> rgba)
{
    std::vector<Colour18> out(rgba.size() / 4);
    // Dropping the low two bits of each channel turns (200, 100, 50) into 50, 25 and 12, which
    // pack into the key 206412.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (static_cast<Colour18>(rgba[i * 4] >> 2) << 12) | (static_cast<Colour18>(rgba[i * 4 + 1] >> 2) << 6) |
                 static_cast<Colour18>(rgba[i * 4 + 2] >> 2);
    return out;
}

Palette MakePalette(std::span<const std::vector<Colour18>> pictures)
{
    std::vector<uint32_t> counts(KEYS, 0);
    for (const auto& picture : pictures)
        for (Colour18 key : picture)
            ++counts[key];
    std::vector<Box> boxes(1);
    for (int key = 0; key < KEYS; ++key)
        if (counts[static_cast<size_t>(key)])
            boxes[0].colours.emplace_back(static_cast<Colour18>(key), counts[static_cast<size_t>(key)]);
    boxes[0].Measure();
    // Split the box with the most pixels among those that can still be split, at its weighted median.
    while (boxes.size() < MAX_COLOURS)
    {
        Box* widest = nullptr;
        uint64_t most = 0;
        for (Box& box : boxes)
        {
            uint64_t pixels = 0;
            for (const auto& entry : box.colours)
                pixels += entry.second;
            // The score is pixels times width, so 100 pixels spread over 10 steps (1000) go before
            // 300 pixels over 3 (900). When no box qualifies, the palette stays shorter than the
            // maximum.
            if (box.colours.size() > 1 && box.width > 0 && pixels * static_cast<uint64_t>(box.width) > most)
            {
                most = pixels * static_cast<uint64_t>(box.width);
                widest = &box;
            }
        }
        if (!widest)
            break;
        const int channel = widest->widestChannel;
        std::sort(widest->colours.begin(), widest->colours.end(), [channel](const auto& a, const auto& b)
                  { return Channels(a.first)[static_cast<size_t>(channel)] < Channels(b.first)[static_cast<size_t>(channel)]; });
        uint64_t total = 0, running = 0;
        for (const auto& entry : widest->colours)
            total += entry.second;
        size_t split = 1;
        // Stopping before the last colour leaves at least one for the upper box. Counts 5, 1, 1, 1
        // split after the first colour (5 * 2 >= 8); counts 1, 1, 1, 5 never reach half and split
        // before the last.
        for (size_t i = 0; i + 1 < widest->colours.size(); ++i)
        {
            running += widest->colours[i].second;
            split = i + 1;
            if (running * 2 >= total)
                break;
        }
        Box upper;
        upper.colours.assign(widest->colours.begin() + static_cast<std::ptrdiff_t>(split), widest->colours.end());
        widest->colours.resize(split);
        widest->Measure();
        upper.Measure();
        // push_back may move the boxes and leave widest dangling, so both halves are finished
        // before it.
        boxes.push_back(std::move(upper));
    }
    Palette palette;
    for (const Box& box : boxes)
    {
        std::array<uint64_t, 3> sum{0, 0, 0};
        uint64_t pixels = 0;
        for (const auto& [key, count] : box.colours)
        {
            const auto c = Channels(key);
            for (size_t i = 0; i < 3; ++i)
                sum[i] += static_cast<uint64_t>(Expand(c[i])) * count;
            pixels += count;
        }
        // Half the count is added to round to the nearest value instead of down. With no pictures
        // the one box is empty, and the divisor of 1 gives a single black entry.
        palette.colours.push_back({static_cast<uint8_t>((sum[0] + pixels / 2) / std::max<uint64_t>(pixels, 1)),
                                   static_cast<uint8_t>((sum[1] + pixels / 2) / std::max<uint64_t>(pixels, 1)),
                                   static_cast<uint8_t>((sum[2] + pixels / 2) / std::max<uint64_t>(pixels, 1))});
    }
    // Every colour goes to its nearest palette entry.
    palette.lookup.resize(KEYS);
    // Keys that occur in no picture get an index too. A colour may go to another box's average
    // when that is closer; on a tie the lower index stays.
    for (int key = 0; key < KEYS; ++key)
    {
        const auto c = Channels(static_cast<Colour18>(key));
        int best = 0;
        int bestDistance = 1 << 30;
        for (size_t i = 0; i < palette.colours.size(); ++i)
        {
            int distance = 0;
            for (size_t k = 0; k < 3; ++k)
            {
                const int d = Expand(c[k]) - palette.colours[i][k];
                distance += d * d;
            }
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = static_cast<int>(i);
            }
        }
        palette.lookup[static_cast<size_t>(key)] = static_cast<uint8_t>(best);
    }
    return palette;
}

// The picture must hold at least width * height keys, row by row and below KEYS, since they index
// the lookup unchecked.
void WritePalettePng(const std::filesystem::path& file, int width, int height, std::span<const Colour18> picture,
                     const Palette& palette)
{
    // Each row: filter type 0, then its indices.
    std::string raw;
    raw.reserve(static_cast<size_t>((width + 1) * height));
    for (int y = 0; y < height; ++y)
    {
        raw.push_back(0);
        for (int x = 0; x < width; ++x)
            raw.push_back(static_cast<char>(palette.lookup[picture[static_cast<size_t>(y * width + x)]]));
    }
    // packedSize goes in as the room available and comes back as the bytes used; the unused rest
    // is cut off before the data becomes a chunk.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("cannot compress " + file.string());
    packed.resize(packedSize);

    std::string header;
    Write32(header, static_cast<uint32_t>(width));
    Write32(header, static_cast<uint32_t>(height));
    header += std::string{8, 3, 0, 0, 0}; // 8-bit indices into a palette
    std::string colours;
    for (const auto& colour : palette.colours)
        colours.append(reinterpret_cast<const char*>(colour.data()), 3);
    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(png, "IHDR", header);
    Chunk(png, "PLTE", colours);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", "");
    std::ofstream out(file, std::ios::binary);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    // A file that could not be opened also ends up here, because the stream is then already in a
    // failed state.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace velmora::tutorial
