#include "Synthesizer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <sndfile.h>
#include <stdexcept>

namespace velmora::sounds
{

namespace
{
constexpr double RATE = SAMPLE_RATE;
constexpr double TAU = 2.0 * std::numbers::pi;

// A small generator of our own, so the noise is the same with every standard library.
class Noise
{
public:
    explicit Noise(uint32_t seed) : state(seed) {}
    // Uniform in [0, 1).
    double Unit()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 4294967296.0;
    }
    // Uniform in [-1, 1).
    double Signed() { return 2.0 * Unit() - 1.0; }
    double Range(double low, double high) { return low + (high - low) * Unit(); }

private:
    uint32_t state;
};

// A one-pole low-pass filter; the high-pass is what it takes away.
class OnePole
{
public:
    explicit OnePole(double cutoff) : coefficient(1.0 - std::exp(-TAU * cutoff / RATE)) {}
    double LowPass(double x) { return value += coefficient * (x - value); }
    double HighPass(double x) { return x - LowPass(x); }

private:
    double coefficient;
    double value = 0.0;
};

// A state-variable band-pass whose centre may move from sample to sample.
class BandPass
{
public:
    explicit BandPass(double damping) : damping(damping) {}
    double Step(double x, double centre)
    {
        const double f = 2.0 * std::sin(std::numbers::pi * centre / RATE);
        low += f * band;
        const double high = x - low - damping * band;
        band += f * high;
        return band;
    }

private:
    double damping;
    double low = 0.0;
    double band = 0.0;
};

using Samples = std::vector<double>;

size_t Frames(double seconds)
{
    return static_cast<size_t>(std::lround(seconds * RATE));
}

double Decay(double t, double seconds)
{
    return std::exp(-t / seconds);
}

// A struck resonance: a sine from onset on, decaying, with a short attack so it does not click.
void AddPing(Samples& out, double onset, double frequency, double amplitude, double decay,
             double attack = 0.002)
{
    for (size_t i = Frames(onset); i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / RATE - onset;
        const double rise = std::min(1.0, t / attack);
        out[i] += amplitude * rise * Decay(t, decay) * std::sin(TAU * frequency * t);
    }
}

// A struck tone whose pitch falls from floor + drop towards floor, with its octave at a level of its own.
struct FallingTone
{
    double floor;
    double drop;
    double fall; // seconds for the drop to shrink by e
    double attack;
    double decay;
    double octave = 0.0;
};

void AddFallingTone(Samples& out, const FallingTone& tone)
{
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / RATE;
        phase += TAU * (tone.floor + tone.drop * Decay(t, tone.fall)) / RATE;
        const double envelope = std::min(1.0, t / tone.attack) * Decay(t, tone.decay);
        out[i] += envelope * (std::sin(phase) + tone.octave * std::sin(2.0 * phase));
    }
}

// A burst of low-passed noise from onset on.
void AddNoiseBurst(Samples& out, Noise& noise, double onset, double amplitude, double decay, double cutoff)
{
    OnePole filter(cutoff);
    for (size_t i = Frames(onset); i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / RATE - onset;
        out[i] += amplitude * Decay(t, decay) * filter.LowPass(noise.Signed());
    }
}

// Button pressed: a soft, short wooden tick.
Samples ButtonPress()
{
    Samples out(Frames(0.05));
    Noise noise(11);
    AddPing(out, 0.0, 900.0, 0.6, 0.010, 0.0005);
    AddPing(out, 0.0, 2300.0, 0.35, 0.006, 0.0005);
    AddNoiseBurst(out, noise, 0.0, 0.8, 0.0015, 4000.0);
    return out;
}

// Button clicked: a tap on wood, three modes of its body and the knock of the finger.
Samples ButtonClick()
{
    Samples out(Frames(0.08));
    Noise noise(12);
    AddPing(out, 0.0, 1250.0, 0.7, 0.015, 0.0005);
    AddPing(out, 0.0, 3100.0, 0.3, 0.007, 0.0005);
    AddPing(out, 0.0, 520.0, 0.3, 0.020, 0.0005);
    AddNoiseBurst(out, noise, 0.0, 1.0, 0.001, 6000.0);
    return out;
}

// A building lands: a low thud falling in pitch, with a few glassy sparkles on top.
Samples PlaceBuilding()
{
    Samples out(Frames(0.5));
    Noise noise(13);
    AddFallingTone(out, {.floor = 55.0, .drop = 75.0, .fall = 0.04, .attack = 0.003, .decay = 0.12});
    AddNoiseBurst(out, noise, 0.0, 1.5, 0.03, 300.0);
    for (int k = 0; k < 4; ++k)
    {
        // Drawn one after the other: the order of a call's arguments differs between compilers.
        const double frequency = noise.Range(3200.0, 5200.0);
        const double onset = 0.02 + 0.045 * k + noise.Range(0.0, 0.02);
        AddPing(out, onset, frequency, 0.12, 0.04);
    }
    return out;
}

// Buildings merge: air rushing through a band that sweeps upwards, swelling and fading.
Samples MergeBuilding()
{
    const double seconds = 0.6;
    Samples out(Frames(seconds));
    Noise noise(14);
    BandPass band(0.7);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double progress = static_cast<double>(i) / static_cast<double>(out.size());
        const double swell = std::sin(std::numbers::pi * std::pow(progress, 0.7));
        out[i] = swell * swell * band.Step(noise.Signed(), 350.0 * std::pow(8.0, progress));
    }
    return out;
}

// A new block has grown: a bright pop that drops quickly in pitch.
Samples CreateBuilding()
{
    Samples out(Frames(0.16));
    Noise noise(15);
    AddFallingTone(
        out, {.floor = 900.0, .drop = 900.0, .fall = 0.012, .attack = 0.001, .decay = 0.035, .octave = 0.3});
    AddNoiseBurst(out, noise, 0.0, 0.6, 0.0008, 8000.0);
    return out;
}

// The scenery rises: a soft low rumble that swells and settles.
Samples CreateEnvironment()
{
    const double seconds = 0.9;
    Samples out(Frames(seconds));
    Noise noise(16);
    OnePole first(180.0);
    OnePole second(180.0);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / RATE;
        const double swell = std::sin(std::numbers::pi * t / seconds);
        const double rumble =
            second.LowPass(first.LowPass(noise.Signed())) * 8.0 + 0.5 * std::sin(TAU * 65.0 * t);
        out[i] = swell * swell * rumble;
    }
    return out;
}

// A firework burst: a muffled pop, then a crackle of tiny sparks that thins out.
Samples Firework()
{
    Samples out(Frames(1.8));
    Noise noise(17);
    AddNoiseBurst(out, noise, 0.0, 1.2, 0.08, 400.0);
    for (size_t i = Frames(0.05); i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / RATE;
        // Sparks arrive at random, ever more rarely.
        if (noise.Unit() >= 90.0 * Decay(t, 0.7) / RATE)
            continue;
        const double amplitude = noise.Range(0.2, 1.0) * Decay(t, 0.9);
        OnePole highPass(1500.0);
        for (size_t j = i; j < std::min(out.size(), i + Frames(0.004)); ++j)
            out[j] += amplitude * Decay(static_cast<double>(j - i) / RATE, 0.0008) *
                      highPass.HighPass(noise.Signed());
    }
    return out;
}

// A new joker: a chime rising through four bell notes.
Samples JokerChime()
{
    Samples out(Frames(0.9));
    const double notes[] = {1046.5, 1318.5, 1568.0, 2093.0};
    for (int k = 0; k < 4; ++k)
    {
        const double onset = 0.09 * k;
        AddPing(out, onset, notes[k], 1.0, 0.22, 0.003);
        AddPing(out, onset, notes[k] * 2.76, 0.25, 0.08, 0.003);
    }
    return out;
}

// The joker card arrives: the flick of a card and a glassy ding.
Samples JokerCard()
{
    Samples out(Frames(0.5));
    Noise noise(19);
    BandPass band(1.0);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / RATE;
        out[i] += 0.8 * std::min(1.0, t / 0.004) * Decay(t, 0.025) * band.Step(noise.Signed(), 2500.0);
    }
    // Inharmonic partials make it glass rather than a pure tone; all stay below half the sample rate.
    const double partials[][3] = {
        {1.0, 1.0, 0.18}, {2.32, 0.4, 0.09}, {3.6, 0.2, 0.05}}; // ratio, level, decay
    for (const auto& partial : partials)
        AddPing(out, 0.04, 2637.0 * partial[0], partial[1], partial[2]);
    return out;
}

struct Recipe
{
    Samples (*make)();
    double peak; // loudest sample, of full scale: all are soft, the presses softest
};

const std::map<std::string, Recipe>& Recipes()
{
    static const std::map<std::string, Recipe> recipes = {
        {"ButtonPress", {ButtonPress, 0.30}},
        {"ButtonClick", {ButtonClick, 0.45}},
        {"PlaceBuilding", {PlaceBuilding, 0.50}},
        {"MergeBuilding", {MergeBuilding, 0.40}},
        {"CreateBuilding", {CreateBuilding, 0.45}},
        {"CreateEnvironment", {CreateEnvironment, 0.40}},
        {"Firework", {Firework, 0.45}},
        {"JokerChime", {JokerChime, 0.40}},
        {"JokerCard", {JokerCard, 0.35}},
    };
    return recipes;
}

// Scales to the recipe's peak, fades the first and last milliseconds in and out (so no clip starts or
// stops with a jump from silence, which clicks) and rounds to 16 bits.
std::vector<int16_t> Finish(const Samples& raw, double peak)
{
    double loudest = 0.0;
    for (double x : raw)
        loudest = std::max(loudest, std::abs(x));
    const double scale = loudest > 0.0 ? peak / loudest : 0.0;
    const size_t fadeIn = std::min(raw.size() / 2, Frames(FADE_IN_SECONDS));
    const size_t fadeOut = std::min(raw.size() / 2, Frames(FADE_OUT_SECONDS));
    // A raised cosine from 0 at the clip's first (or last) sample to 1 after the fade.
    const auto ramp = [](size_t step, size_t length)
    { return 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(step) / static_cast<double>(length)); };
    std::vector<int16_t> out(raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
    {
        const size_t fromEnd = raw.size() - 1 - i;
        double gain = 1.0;
        if (i < fadeIn)
            gain *= ramp(i, fadeIn);
        if (fromEnd < fadeOut)
            gain *= ramp(fromEnd, fadeOut);
        out[i] = static_cast<int16_t>(std::lround(std::clamp(raw[i] * scale * gain, -1.0, 1.0) * 32767.0));
    }
    return out;
}
} // namespace

const std::vector<std::string>& SoundNames()
{
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> all;
        for (const auto& [name, recipe] : Recipes())
            all.push_back(name);
        return all;
    }();
    return names;
}

SoundClip Synthesize(const std::string& name)
{
    auto it = Recipes().find(name);
    if (it == Recipes().end())
        throw std::invalid_argument("no sound named " + name);
    return {name, Finish(it->second.make(), it->second.peak)};
}

bool WriteWave(const SoundClip& clip, const std::filesystem::path& folder, std::string& error)
{
    const std::filesystem::path file = folder / (clip.name + ".wav");
    SF_INFO info{};
    info.samplerate = SAMPLE_RATE;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!sound)
    {
        error = "cannot write " + file.string() + ": " + sf_strerror(nullptr);
        return false;
    }
    const auto frames = static_cast<sf_count_t>(clip.samples.size());
    const bool written = sf_writef_short(sound, clip.samples.data(), frames) == frames;
    if (!written)
        error = "cannot write " + file.string() + ": " + sf_strerror(sound);
    sf_close(sound);
    return written;
}

} // namespace velmora::sounds
