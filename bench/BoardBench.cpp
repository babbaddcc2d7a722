// The board in play: an idle frame of a full board, a frame of a merge flight, one board save.
#include "AllocationCounter.h"
#include "app/Application.h"
#include "board/Grid.h"
#include "board/Tile.h"
#include "core/SharedGameData.h"
#include "platform/render/Camera.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace velmora
{
namespace
{

// A saved game on a fresh data folder: the given board (index x * 5 + y, -1 empty) and queue.
std::filesystem::path SavedGame(const std::string& name, const std::function<int(int, int)>& typeAt, int head)
{
    const std::filesystem::path data = std::filesystem::temp_directory_path() / ("velmora-bench-" + name);
    std::filesystem::remove_all(data);
    auto store = SettingsStore::Open(data / "settings.db");
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 5; ++y)
            store->SetInt("Tile_" + std::to_string(x) + "_" + std::to_string(y) + "-blockType", typeAt(x, y));
    store->SetInt("nextBlocks0", head);
    store->SetInt("nextBlocks1", 1);
    store->SetInt("nextBlocks2", 2);
    store->SetInt("IsGameSaved", 1);
    store->SetInt("tutorialHint", 1);
    store->Flush();
    return data;
}

struct ContinuedGame
{
    explicit ContinuedGame(const std::filesystem::path& data)
    {
        AppOptions options;
        options.dataDir = data;
        options.seed = 1;
        application = std::make_unique<Application>(options);
        RunUntil([this] { return Shared().GetGameAction() == GameAction::MainMenu && application->GetEngine().GetScene().Find("UIMainMenu"); });
        Raise("OnContinueGame");
        RunUntil([this] { return Shared().GetGameAction() == GameAction::HighscoreGame && Shared().isGridReady; });
    }
    SharedGameData& Shared()
    {
        return *application->GetEngine().GetResources().LoadAsset<SharedGameData>("SharedData/SharedGameData");
    }
    void Raise(const char* name)
    {
        application->GetEngine().GetResources().LoadAsset<GameEvent>(std::string("Events/") + name)->Raise();
    }
    void RunUntil(const std::function<bool()>& condition)
    {
        for (int frame = 0; frame < 60 * 120 && !condition(); ++frame)
            application->GetEngine().Frame();
    }
    Grid& GetGrid() { return *application->GetEngine().GetScene().Find("Grid")->GetComponent<Grid>(); }
    void Tap(int x, int y)
    {
        const glm::vec3 point = Camera::Main()->WorldToScreenPoint(glm::vec3(x, -0.051f, y));
        application->GetBackend().PressPointer({point.x, point.y});
    }
    std::unique_ptr<Application> application;
};

void FullBoardIdleFrame(benchmark::State& state)
{
    // A chequered board of two types: full, and no group to merge.
    const auto data = SavedGame("full", [](int x, int y) { return (x + y) % 2 == 0 ? 3 : 4; }, 0);
    {
        ContinuedGame game(data);
        if (!game.Shared().isGridReady)
            state.SkipWithError("the continued game did not come to rest");
        // Past the restore's last sound and shake, and long enough for resting bodies to fall asleep.
        game.application->GetEngine().RunFor(10.0);
        const long long before = bench::allocations.load();
        for (auto _ : state)
            game.application->GetEngine().Frame();
        state.counters["allocs_per_frame"] = benchmark::Counter(
            static_cast<double>(bench::allocations.load() - before) / static_cast<double>(state.iterations()));
    }
    std::filesystem::remove_all(data);
}
BENCHMARK(FullBoardIdleFrame);

void MergeFlightFrame(benchmark::State& state)
{
    // Tents on (0, 0) and (0, 2) and a tent at the head of the queue: a tap on (0, 1) merges three.
    const auto data = SavedGame("merge", [](int x, int y) { return x == 0 && (y == 0 || y == 2) ? 0 : -1; }, 0);
    long long frames = 0;
    long long allocations = 0;
    std::chrono::steady_clock::duration measured{};
    for (auto _ : state)
    {
        state.PauseTiming();
        auto game = std::make_unique<ContinuedGame>(data);
        game->Tap(0, 1);
        Grid& grid = game->GetGrid();
        // The flight begins after the merge pause.
        game->RunUntil([&] { return grid.tiles[1]->GetBlockType() == 0 && grid.mergeIterations == 1; });
        game->application->GetEngine().RunFor(0.31);
        state.ResumeTiming();
        const long long before = bench::allocations.load();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i)
            game->application->GetEngine().Frame();
        measured += std::chrono::steady_clock::now() - start;
        allocations += bench::allocations.load() - before;
        frames += 10;
        state.PauseTiming();
        game.reset();
        state.ResumeTiming();
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
    state.counters["us_per_frame"] =
        std::chrono::duration<double, std::micro>(measured).count() / static_cast<double>(frames);
    std::filesystem::remove_all(data);
}
BENCHMARK(MergeFlightFrame)->Iterations(30)->Unit(benchmark::kMicrosecond);

void BoardSave(benchmark::State& state)
{
    const auto data = SavedGame("save", [](int x, int y) { return (x * 5 + y) % 3 == 0 ? 1 : -1; }, 0);
    {
        ContinuedGame game(data);
        Grid& grid = game.GetGrid();
        for (auto _ : state)
            grid.SaveGameState();
    }
    std::filesystem::remove_all(data);
}
BENCHMARK(BoardSave)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
