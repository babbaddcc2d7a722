/*
 * Turns a sound file into interleaved 16-bit samples through libsndfile. Decoding opens the file,
 * refuses channel counts other than one or two, reads blocks until no frames come, and then asks
 * the library whether the reading ended in an error. A clip is returned only if it holds samples.
 */
#include "platform/audio/AudioClip.h"

#include <sndfile.h>

namespace velmora
{

std::filesystem::path AudioClip::FileOf(const std::filesystem::path& assetRoot, const std::string& path)
{
    return assetRoot / (path + ".wav");
}

std::shared_ptr<const AudioClip> AudioClip::Decode(const std::filesystem::path& file, std::string& error)
{
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (!sound)
    {
        // A failed open leaves no handle to ask, so the library's own last error is read with
        // nullptr.
        error = "cannot read the sound " + file.string() + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    if (info.channels != 1 && info.channels != 2)
    {
        sf_close(sound);
        error = "the sound " + file.string() + " has " + std::to_string(info.channels) +
                " channels; only mono and stereo play";
        return nullptr;
    }
    // Float files are scaled into the 16-bit range instead of being clipped.
    sf_command(sound, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    auto clip = std::make_shared<AudioClip>();
    clip->sampleRate = info.samplerate;
    clip->channels = info.channels;
    // Read in blocks up to the end of the data rather than trusting the header's frame count.
    constexpr sf_count_t BLOCK_FRAMES = 4096;
    std::vector<int16_t> block(static_cast<size_t>(BLOCK_FRAMES * info.channels));
    for (;;)
    {
        const sf_count_t frames = sf_readf_short(sound, block.data(), BLOCK_FRAMES);
        if (frames <= 0)
            break;
        // The read counts frames, the vector counts samples: a last block of 100 stereo frames
        // appends 200 values, and what an earlier read left behind them in the block stays out.
        clip->samples.insert(clip->samples.end(), block.begin(), block.begin() + frames * info.channels);
    }
    const int status = sf_error(sound);
    // The text is copied before the close, as the handle cannot be asked afterwards.
    std::string reason = status != SF_ERR_NO_ERROR ? sf_strerror(sound) : "";
    sf_close(sound);
    if (!reason.empty())
    {
        error = "cannot decode the sound " + file.string() + ": " + reason;
        return nullptr;
    }
    if (clip->samples.empty())
    {
        error = "the sound " + file.string() + " holds no samples";
        return nullptr;
    }
    return clip;
}

} // namespace velmora
