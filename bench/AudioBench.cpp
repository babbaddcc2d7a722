// Sound on the main thread: decoding a clip (once per clip, when the device opens), the first play of a
// clip after the opening (what the first sound of a game costs), playing a source whose clip is decoded
// (each sound event), and, for scale, OpenAL Soft mixing one 60 Hz frame of many overlapping sources.
#include "platform/Engine.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/OpenAlDevice.h"
#include "platform/frame/HeadlessBackend.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

constexpr int MIX_RATE = 48000;

void DecodeClip(benchmark::State& state, const std::string& clip)
{
    const std::filesystem::path file = AudioClip::FileOf(VELMORA_ASSET_DIR, clip);
    for (auto _ : state)
    {
        std::string error;
        benchmark::DoNotOptimize(AudioClip::Decode(file, error));
    }
}
BENCHMARK_CAPTURE(DecodeClip, ButtonClick, std::string("Sounds/ButtonClick"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeClip, Firework, std::string("Sounds/Firework"))->Unit(benchmark::kMicrosecond);

struct LoopbackWorld
{
    Engine engine{VELMORA_ASSET_DIR, std::make_unique<HeadlessBackend>()};
    OpenAlDevice device{VELMORA_ASSET_DIR};
    std::vector<AudioSource*> sources;

    explicit LoopbackWorld(int64_t count)
    {
        device.OpenLoopback(MIX_RATE);
        for (int64_t i = 0; i < count; ++i)
        {
            auto* source = engine.GetScene().CreateObject("source").AddComponent<AudioSource>();
            source->clip = "Sounds/Firework";
            source->pitch = 0.8f + 0.1f * static_cast<float>(i % 7);
            source->Play();
            sources.push_back(source);
        }
    }
};

void OpenDevice(benchmark::State& state)
{
    Engine engine{VELMORA_ASSET_DIR, std::make_unique<HeadlessBackend>()};
    for (auto _ : state)
    {
        OpenAlDevice device{VELMORA_ASSET_DIR};
        benchmark::DoNotOptimize(device.OpenLoopback(MIX_RATE));
    }
}
BENCHMARK(OpenDevice)->Unit(benchmark::kMicrosecond);

void FirstPlayOfAClip(benchmark::State& state)
{
    Engine engine{VELMORA_ASSET_DIR, std::make_unique<HeadlessBackend>()};
    auto* source = engine.GetScene().CreateObject("source").AddComponent<AudioSource>();
    source->clip = "Sounds/Firework";
    for (auto _ : state)
    {
        state.PauseTiming();
        auto device = std::make_unique<OpenAlDevice>(VELMORA_ASSET_DIR);
        device->OpenLoopback(MIX_RATE);
        state.ResumeTiming();
        source->Play();
        state.PauseTiming();
        device.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(FirstPlayOfAClip)->Unit(benchmark::kMicrosecond);

void PlayDecodedClip(benchmark::State& state)
{
    LoopbackWorld world(1);
    for (auto _ : state)
        world.sources[0]->Play();
}
BENCHMARK(PlayDecodedClip);

void MixOneFrame(benchmark::State& state)
{
    LoopbackWorld world(state.range(0));
    std::vector<float> frame(MIX_RATE / 60);
    for (auto _ : state)
    {
        // Long runs would outlast the clip; each source starts again when it has ended.
        world.device.Render(frame);
        for (AudioSource* source : world.sources)
            if (!world.device.IsPlaying(*source))
                source->Play();
    }
}
BENCHMARK(MixOneFrame)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
