/*
 * Plays audio sources through OpenAL, on a real device or on a loopback device that mixes into
 * memory. Both ways of opening fill a new State and end in Start, which makes its context current,
 * registers this object with AudioSource and loads the sound folder. From then on a clip path has
 * one buffer, shared by the sources that play it, and a source gets one voice at its first play,
 * kept until Stop or Close. Without a state, plays are ignored and Render gives silence.
 */
#include "platform/audio/OpenAlDevice.h"

#include "platform/audio/AudioClip.h"
#include "platform/log/Log.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <algorithm>
#include <system_error>
#include <vector>
#include <map>
#include <unordered_map>

namespace velmora
{

// What belongs to one opened device. The destructor copes with a missing context or device, so a
// failed open can simply drop its half-filled state.
struct OpenAlDevice::State
{
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    LPALCRENDERSAMPLESSOFT renderSamples = nullptr; // set for a loopback device
    // Each clip's samples in OpenAL's memory by resource path; 0 for a clip that could not be read, which
    // is thus tried only once.
    std::map<std::string, ALuint, std::less<>> buffers;
    // Keyed by the source's address, so an entry must be gone before that memory is used for
    // another source; AudioSource::OnDestroy sees to it through Stop while this device is the one
    // set.
    std::unordered_map<const AudioSource*, ALuint> voices;
    bool warnedAboutVoices = false;

    ~State()
    {
        if (context)
        {
            // Sources and buffers go in their own context, which may not be the current one.
            ALCcontext* current = alcGetCurrentContext();
            alcMakeContextCurrent(context);
            // Voices go before buffers, because OpenAL refuses to delete a buffer that is still
            // attached to a source.
            for (const auto& [source, voice] : voices)
                alDeleteSources(1, &voice);
            for (const auto& [path, buffer] : buffers)
                if (buffer)
                    alDeleteBuffers(1, &buffer);
            // A context must not be current when it is destroyed, so the former one is put back,
            // or none if it was this one.
            alcMakeContextCurrent(current == context ? nullptr : current);
            alcDestroyContext(context);
        }
        if (device)
            alcCloseDevice(device);
    }
};

OpenAlDevice::OpenAlDevice(std::filesystem::path root) : assetRoot(std::move(root)) {}

OpenAlDevice::~OpenAlDevice()
{
    Close();
}

bool OpenAlDevice::Open(const std::string& deviceName)
{
    // The old device goes first, so a failed open leaves silence and not the earlier device.
    Close();
    auto opened = std::make_unique<State>();
    opened->device = alcOpenDevice(deviceName.empty() ? nullptr : deviceName.c_str());
    if (!opened->device)
    {
        log::Warning(deviceName.empty() ? "no sound device: the game stays silent"
                                        : "no sound device \"" + deviceName + "\": the game stays silent");
        return false;
    }
    opened->context = alcCreateContext(opened->device, nullptr);
    return Start(std::move(opened));
}

bool OpenAlDevice::OpenLoopback(int sampleRate)
{
    Close();
    // These functions belong to an extension and are looked up at run time; without any one of
    // them there is no loopback.
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto isFormatSupported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
        alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    auto renderSamples =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") || !openLoopback || !isFormatSupported ||
        !renderSamples)
    {
        log::Warning("OpenAL has no loopback device: the game stays silent");
        return false;
    }
    auto opened = std::make_unique<State>();
    opened->device = openLoopback(nullptr);
    if (!opened->device || !isFormatSupported(opened->device, sampleRate, ALC_MONO_SOFT, ALC_FLOAT_SOFT))
    {
        log::Warning("OpenAL cannot mix mono float samples at " + std::to_string(sampleRate) +
                     " Hz: the game stays silent");
        return false;
    }
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_MONO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 sampleRate,
                                 0};
    opened->context = alcCreateContext(opened->device, attributes);
    opened->renderSamples = renderSamples;
    return Start(std::move(opened));
}

bool OpenAlDevice::Start(std::unique_ptr<State> opened)
{
    // On failure the state is destroyed on return, which also closes its device.
    if (!opened->context || !alcMakeContextCurrent(opened->context))
    {
        log::Warning("the sound device gives no OpenAL context: the game stays silent");
        return false;
    }
    // The game's sounds are not placed in space: no attenuation, no panning.
    alDistanceModel(AL_NONE);
    // The state has to be in place before Preload, which stores its buffers there.
    state = std::move(opened);
    AudioSource::SetDevice(this);
    Preload();
    return true;
}

void OpenAlDevice::Preload()
{
    // Every clip of the game's sound folder is decoded now, so no sound is decoded on its first play in
    // the middle of a game. Clips elsewhere are still decoded when they first play.
    std::error_code error;
    const std::filesystem::path folder = assetRoot / "Sounds";
    if (!std::filesystem::is_directory(folder, error))
        return;
    std::vector<std::string> clips;
    // Only the folder itself is listed, not its subfolders. "Firework.wav" becomes
    // "Sounds/Firework", the form a source's clip has, so that Play finds the buffer.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".wav")
            clips.push_back("Sounds/" + entry.path().stem().string());
    // The order of a directory listing is unspecified; sorting makes the load order, and that of
    // any error messages, repeatable.
    std::sort(clips.begin(), clips.end());
    for (const std::string& clip : clips)
        if (!state->buffers.contains(clip))
            state->buffers.emplace(clip, LoadBuffer(clip));
}

// True also for a clip that could not be read, since its entry stays in the map with buffer 0.
bool OpenAlDevice::IsLoaded(const std::string& clipPath) const
{
    return state && state->buffers.contains(clipPath);
}

void OpenAlDevice::Close()
{
    // Another device may have been set in the meantime, and that one must stay.
    if (AudioSource::GetDevice() == this)
        AudioSource::SetDevice(nullptr);
    state.reset();
}

void OpenAlDevice::Render(std::span<float> out)
{
    // OpenAL counts sample frames here. The loopback mix is mono, so the count equals the number
    // of floats: at 48000 Hz, 480 floats move the sound on by 10 milliseconds.
    if (state && state->renderSamples)
        state->renderSamples(state->device, out.data(), static_cast<ALCsizei>(out.size()));
    else
        std::fill(out.begin(), out.end(), 0.0f);
}

bool OpenAlDevice::IsPlaying(const AudioSource& source) const
{
    if (!state)
        return false;
    auto it = state->voices.find(&source);
    if (it == state->voices.end())
        return false;
    // A voice outlives the end of its clip, so finding one is not enough and OpenAL is asked for
    // its state.
    ALint playing = AL_STOPPED;
    alGetSourcei(it->second, AL_SOURCE_STATE, &playing);
    return playing == AL_PLAYING;
}

size_t OpenAlDevice::GetVoiceCount() const
{
    return state ? state->voices.size() : 0;
}

unsigned int OpenAlDevice::LoadBuffer(const std::string& clipPath)
{
    const std::filesystem::path file = AudioClip::FileOf(assetRoot, clipPath);
    std::string error;
    ALuint buffer = 0;
    if (auto clip = AudioClip::Decode(file, error))
    {
        // Clears an error left by earlier calls, so that the check below speaks only of this
        // buffer.
        alGetError();
        alGenBuffers(1, &buffer);
        alBufferData(buffer, clip->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16,
                     clip->samples.data(), static_cast<ALsizei>(clip->samples.size() * sizeof(int16_t)),
                     clip->sampleRate);
        if (alGetError() != AL_NO_ERROR)
        {
            alDeleteBuffers(1, &buffer);
            buffer = 0;
            error = "OpenAL does not take the sound " + file.string();
        }
    }
    if (!buffer)
        log::Error(error + " (the clip \"" + clipPath + "\" stays silent)");
    return buffer;
}

void OpenAlDevice::Play(const AudioSource& source)
{
    if (!state || source.clip.empty())
        return;
    auto bufferIt = state->buffers.find(source.clip);
    // A clip that was not preloaded is decoded here. A failure is stored as 0 too, so later plays
    // end at the next check without a second message.
    if (bufferIt == state->buffers.end())
        bufferIt = state->buffers.emplace(source.clip, LoadBuffer(source.clip)).first;
    if (!bufferIt->second)
        return;

    // A source that already has a voice gets the same one back, so its new play replaces the old
    // one instead of sounding over it.
    auto [voiceIt, isNew] = state->voices.try_emplace(&source, 0);
    if (isNew)
    {
        alGetError();
        alGenSources(1, &voiceIt->second);
        if (alGetError() != AL_NO_ERROR)
        {
            // Without this the map would keep voice 0 for the source, and later plays would use it
            // instead of trying again.
            state->voices.erase(voiceIt);
            if (!state->warnedAboutVoices)
                log::Warning("OpenAL has no more sources: some sounds stay silent");
            state->warnedAboutVoices = true;
            return;
        }
        alSourcei(voiceIt->second, AL_SOURCE_RELATIVE, AL_TRUE);
    }
    const ALuint voice = voiceIt->second;
    // A buffer cannot change under a playing source; a source played again starts its clip anew.
    alSourceStop(voice);
    alSourcei(voice, AL_BUFFER, static_cast<ALint>(bufferIt->second));
    // OpenAL rejects a negative gain, so such a volume plays as silence.
    alSourcef(voice, AL_GAIN, std::max(source.volume, 0.0f));
    alSourcef(voice, AL_PITCH, source.pitch);
    alSourcePlay(voice);
}

void OpenAlDevice::Stop(const AudioSource& source)
{
    if (!state)
        return;
    auto it = state->voices.find(&source);
    if (it == state->voices.end())
        return;
    // The voice is given back to OpenAL, not just silenced, which frees it for other sources; a
    // later Play would create a new one.
    alSourceStop(it->second);
    alDeleteSources(1, &it->second);
    state->voices.erase(it);
}

} // namespace velmora
