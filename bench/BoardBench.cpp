// The board in play: an idle frame of a full board, a frame of a merge flight, one board save.
#include "AllocationCounter.h"
#include "app/Application.h"
#include "app/GameDriver.h"
#include "rules/BoardRules.h"
#include "board/Building.h"
#include "board/Grid.h"
#include "board/Tile.h"
#include "core/SharedGameData.h"
#include "services/GameState.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmora
{
namespace
{

// A saved game on a fresh data folder: the given board and queue head, written as the game saves one.
std::filesystem::path WriteSavedGame(const std::string& name, const std::function<int(int, int)>& typeAt, int head)
{
    const std::filesystem::path data = std::filesystem::temp_directory_path() / ("velmora-bench-" + name);
    std::filesystem::remove_all(data);
    auto store = SettingsStore::Open(data / "settings.db");
    SettingsStore::SetCurrent(store.get());
    SavedGame game;
    for (int tile = 0; tile < rules::TILE_COUNT; ++tile)
        game.tiles[static_cast<size_t>(tile)] = typeAt(rules::TileX(tile), rules::TileY(tile));
    game.queue = {head, 1, 2};
    GameState::SaveGame(game);
    GameState::SetHasSeenTutorialHint();
    store->Flush();
    SettingsStore::SetCurrent(nullptr);
    return data;
}

// A continued game at rest, driven through the program's own driver.
struct ContinuedGame
{
    explicit ContinuedGame(const std::filesystem::path& data)
    {
        AppOptions options;
        options.dataDir = data;
        options.seed = 1;
        application = std::make_unique<Application>(options);
        driver = std::make_unique<GameDriver>(application->GetEngine(), application->GetBackend());
        const GameView& view = driver->View();
        driver->RunUntil([&] { return view.Mode() == GameAction::MainMenu; }, 120.0);
        driver->Raise("OnContinueGame");
        driver->RunUntil([&] { return view.Mode() == GameAction::HighscoreGame && view.IsIdle(); }, 120.0);
    }
    SharedGameData& Shared() { return driver->View().Shared(); }
    Grid& GetGrid() { return *driver->View().FindGrid(); }
    std::unique_ptr<Application> application;
    std::unique_ptr<GameDriver> driver;
};

void FullBoardIdleFrame(benchmark::State& state)
{
    // A chequered board of two types, no group to merge, and full but for one corner: a full board
    // ends the game as it is continued. The tent at the queue's head merges with neither neighbour.
    const auto data = WriteSavedGame(
        "full", [](int x, int y) { return x == rules::BOARD_SIDE - 1 && y == rules::BOARD_SIDE - 1 ? rules::EMPTY : (x + y) % 2 == 0 ? 3 : 4; },
        0);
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
    const auto data = WriteSavedGame("merge", [](int x, int y) { return x == 0 && (y == 0 || y == 2) ? 0 : -1; }, 0);
    long long frames = 0;
    long long allocations = 0;
    std::chrono::steady_clock::duration measured{};
    for (auto _ : state)
    {
        state.PauseTiming();
        auto game = std::make_unique<ContinuedGame>(data);
        game->driver->TapTile(0, 1);
        Grid& grid = game->GetGrid();
        // The flight begins after the merge pause.
        game->driver->RunUntil([&] { return grid.tiles[1]->GetBlockType() == 0 && grid.mergeIterations == 1; }, 10.0);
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

// Board saves of a board that changes before each one, timed one by one: the worst save is what a player
// would feel as a stalled frame.
void BoardSave(benchmark::State& state)
{
    constexpr int SAVES = 5000;
    const auto data = WriteSavedGame("save", [](int x, int y) { return rules::TileIndex(x, y) % 3 == 0 ? 1 : -1; }, 0);
    {
        ContinuedGame game(data);
        Grid& grid = game.GetGrid();
        std::vector<double> micros;
        micros.reserve(SAVES);
        for (auto _ : state)
        {
            for (int k = 0; k < SAVES; ++k)
            {
                // Another tile's building changes its type, and the scores move on.
                Tile* tile = grid.tiles[static_cast<size_t>((k * 3) % rules::TILE_COUNT)];
                if (Building* building = tile->GetBuilding())
                    building->type = (building->type + 1) % rules::HIGHEST_TYPE;
                game.Shared().populationScore += 1;
                game.Shared().joker.points = k % 250;
                const auto start = std::chrono::steady_clock::now();
                grid.SaveGameState();
                micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            }
        }
        std::sort(micros.begin(), micros.end());
        const auto at = [&](double share) { return micros[static_cast<size_t>(share * static_cast<double>(micros.size() - 1))]; };
        state.counters["saves"] = static_cast<double>(micros.size());
        state.counters["median_us"] = at(0.5);
        state.counters["p99_us"] = at(0.99);
        state.counters["max_us"] = micros.back();
    }
    std::filesystem::remove_all(data);
}
BENCHMARK(BoardSave)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
