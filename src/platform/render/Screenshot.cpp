/*
 * Checks that the pixel buffer is large enough for the requested picture, then has stb encode it
 * as a PNG.
 */
#include "platform/render/Screenshot.h"

#include <stb/stb_image_write.h>
#include <stdexcept>

namespace velmora::render
{

void WritePng(const std::filesystem::path& file, int width, int height, std::span<const uint8_t> rgba)
{
    // The product is taken in size_t, not int; 2 by 2 pixels need at least 16 bytes, and a longer
    // buffer passes.
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        throw std::runtime_error("no picture to write to " + file.string());
    if (!stbi_write_png(file.string().c_str(), width, height, 4, rgba.data(), width * 4))
        throw std::runtime_error("cannot write the picture " + file.string());
}

} // namespace velmora::render
