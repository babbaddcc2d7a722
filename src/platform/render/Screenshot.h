#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace velmora::render
{

// Writes RGBA pixels (rows from the top) as a PNG file; throws std::runtime_error naming the file.
void WritePng(const std::filesystem::path& file, int width, int height, std::span<const uint8_t> rgba);

} // namespace velmora::render
