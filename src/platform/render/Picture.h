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

// Decodes one picture file now, on the calling thread; nullptr with the outcome's reason on failure.
enum class PictureOutcome
{
    Loaded,
    Missing,    // no file at the path
    NotPicture, // a file that cannot be decoded as a picture
};
std::shared_ptr<const Picture> DecodePictureFile(const std::filesystem::path& file, PictureOutcome& outcome);

// A picture file's bytes as stored, kept instead of its pixels where many pictures wait to be shown one
// at a time (a frame animation): a palette frame is a few kB, its pixels 2 MB.
using CompressedPicture = std::vector<uint8_t>;

// An asynchronous picture load. A worker thread reads and decodes the file; the result is handed over
// on the main thread in the first step of a frame (DeliverFinished), so a frame never waits on a
// decode and a request's state changes only between frames.
class PictureRequest
{
public:
    using Outcome = PictureOutcome;

    // Starts loading assets/<path>.png.
    static std::shared_ptr<PictureRequest> Start(const std::filesystem::path& assetRoot, const std::string& path);
    // Starts reading assets/<path>.png without decoding it: the result is GetCompressed(), checked to
    // be a picture (NotPicture otherwise).
    static std::shared_ptr<PictureRequest> StartCompressed(const std::filesystem::path& assetRoot, const std::string& path);
    // Starts decoding bytes read by StartCompressed; path only names the request.
    static std::shared_ptr<PictureRequest> StartDecode(std::shared_ptr<const CompressedPicture> bytes, const std::string& path);
    // Hands the finished decodes over to their requests; called by the engine at the start of a frame.
    static void DeliverFinished();
    // Waits until every started request is decoded, then delivers them (tools and tests that need a
    // settled frame; never called by the game's frames).
    static void FinishAll();
    // Waits until every started request is decoded, without delivering any.
    static void WaitDecoded();
    // Requests started and not yet delivered.
    static size_t Pending();
    // Pictures decoded by StartDecode that someone still holds: what frame animations keep in pixels.
    static size_t DecodedFromCompressedAlive();

    bool IsDone() const { return done; }
    Outcome GetOutcome() const { return outcome; }
    // The picture once loaded; nullptr for a missing file or a failure.
    std::shared_ptr<const Picture> GetPicture() const { return picture; }
    // The file's bytes once read by a StartCompressed request; nullptr otherwise.
    std::shared_ptr<const CompressedPicture> GetCompressed() const { return compressed; }
    const std::string& GetPath() const { return path; }

private:
    friend class PictureLoader;
    std::string path;
    bool done = false;
    Outcome outcome = Outcome::Missing;
    std::shared_ptr<const Picture> picture;
    std::shared_ptr<const CompressedPicture> compressed;
};

} // namespace velmora
