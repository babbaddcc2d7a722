// One headless frame of the booted game resting at the main menu.
#include "AllocationCounter.h"
#include "app/Application.h"
#include "core/SharedGameData.h"

#include <benchmark/benchmark.h>
#include <filesystem>

namespace velmora
{
namespace
{

void MainMenuFrame(benchmark::State& state)
{
    const std::filesystem::path data = std::filesystem::temp_directory_path() / "velmora-bench-menu";
    std::filesystem::remove_all(data);
    AppOptions options;
    options.dataDir = data;
    options.seed = 1;
    {
        Application application(options);
        // Boot, then let the menu's fade-in and line animation finish.
        application.RunFor(2.0);
        auto* shared =
            application.GetEngine().GetResources().LoadAsset<SharedGameData>(SharedGameData::RESOURCE_PATH);
        if (!shared || shared->GetGameAction() != GameAction::MainMenu)
            state.SkipWithError("the game did not reach the main menu");
        const long long before = bench::allocations.load();
        for (auto _ : state)
            application.GetEngine().Frame();
        const long long made = bench::allocations.load() - before;
        state.counters["allocs_per_frame"] =
            benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
    }
    std::filesystem::remove_all(data);
}
BENCHMARK(MainMenuFrame);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
