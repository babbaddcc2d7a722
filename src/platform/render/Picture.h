#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora
{

// A decoded picture: RGBA, 8 bits a channel, rows from the top.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// An asynchronous picture load. On this platform the file is read and decoded within the request, so
// it is done when the caller first looks; callers still poll IsDone as the interface requires.
class PictureRequest
{
public:
    enum class Outcome
    {
        Loaded,
        Missing,    // no file at the path
        NotPicture, // a file that cannot be decoded as a picture
    };

    // Starts loading assets/<path>.png.
    static std::shared_ptr<PictureRequest> Start(const std::filesystem::path& assetRoot, const std::string& path);

    bool IsDone() const { return done; }
    Outcome GetOutcome() const { return outcome; }
    // The picture once loaded; nullptr for a missing file or a failure.
    std::shared_ptr<const Picture> GetPicture() const { return picture; }

private:
    bool done = false;
    Outcome outcome = Outcome::Missing;
    std::shared_ptr<const Picture> picture;
};

} // namespace velmora
