// A whole game played by the bot through the game's own input path, headless at 60 frames a second.
#include "app/Application.h"
#include "app/Autoplay.h"
#include "app/GameDriver.h"

#include <benchmark/benchmark.h>
#include <filesystem>

namespace velmora
{
namespace
{

void WholeGame(benchmark::State& state)
{
    const std::filesystem::path data = std::filesystem::temp_directory_path() / "velmora-bench-autoplay";
    std::filesystem::remove_all(data);
    AppOptions options;
    options.dataDir = data;
    options.seed = 1;
    double gameSeconds = 0.0;
    double wallSeconds = 0.0;
    {
        Application application(options);
        GameDriver driver(application.GetEngine(), application.GetBackend());
        Autoplay bot(driver);
        uint64_t seed = 1;
        for (auto _ : state)
        {
            const AutoplayResult result = bot.PlayGame(seed++);
            gameSeconds += result.gameTime;
            wallSeconds += result.wallTime;
        }
    }
    std::filesystem::remove_all(data);
    // How many times faster than real time the games ran.
    state.counters["times_real_time"] = gameSeconds / wallSeconds;
    state.counters["game_seconds"] = gameSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(WholeGame)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
