/*
 * Checks that the pictures in the asset folder still match the drawing code. The test generates a
 * full set into a temporary folder, decodes each new file and its committed partner to RGBA, and
 * compares them byte by byte, so differences in PNG compression do not matter.
 */
#include "Pictures.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace velmora::pictures
{
namespace
{

struct Decoded
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

// A file that cannot be read gives an empty pixel list and no error, which the caller must check.
// The final 4 makes stb deliver four channels whatever the file holds, and the size calculation
// depends on that.
Decoded Decode(const std::filesystem::path& file)
{
    Decoded decoded;
    int channels = 0;
    unsigned char* data = stbi_load(file.string().c_str(), &decoded.width, &decoded.height, &channels, 4);
    if (data)
    {
        decoded.pixels.assign(data, data + static_cast<size_t>(decoded.width * decoded.height * 4));
        stbi_image_free(data);
    }
    return decoded;
}

// The committed pictures are what the generator draws now: change a drawing, run velmora-pictures.
TEST(PicturesTest, TheCommittedPicturesAreWhatTheGeneratorDraws)
{
    const auto folder = std::filesystem::temp_directory_path() / ("velmora-pictures-" + std::to_string(std::random_device{}()));
    const auto written = GenerateAll(folder);
    ASSERT_FALSE(written.empty());
    for (const std::string& path : written)
    {
        const Decoded fresh = Decode(folder / (path + ".png"));
        const Decoded committed = Decode(std::filesystem::path(VELMORA_ASSET_DIR) / (path + ".png"));
        ASSERT_FALSE(committed.pixels.empty()) << path << " is not committed";
        // The loop below uses one index for both images, so unequal sizes must end the test here.
        ASSERT_EQ(fresh.width, committed.width) << path;
        ASSERT_EQ(fresh.height, committed.height) << path;
        // One step of rounding is allowed, so that another compiler's float results still compare.
        size_t differing = 0;
        for (size_t i = 0; i < fresh.pixels.size(); ++i)
            if (std::abs(int(fresh.pixels[i]) - int(committed.pixels[i])) > 1)
                ++differing;
        EXPECT_EQ(differing, 0u) << path << " differs from what the generator draws";
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace velmora::pictures
