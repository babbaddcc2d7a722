// What a server pays to verify one uploaded game: the replay's text parsed, every input played by the
// rules, the end compared. The games are whole bot games (a few hundred placements each).

#include "rules/Replay.h"
#include "support/BotReplay.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
using namespace velmora;

std::string BotGame(const rules::ReplayRules& gameRules, uint64_t seed, int& placements)
{
    const rules::Replay replay = test::BotReplay(gameRules, seed);
    placements += static_cast<int>(replay.inputs.size());
    return rules::FormatReplay(replay);
}

void VerifyWholeGame(benchmark::State& state)
{
    const rules::ReplayRules gameRules = test::AssetRules();
    int placements = 0;
    std::vector<std::string> games;
    for (uint64_t seed = 1; seed <= 8; ++seed)
        games.push_back(BotGame(gameRules, seed, placements));
    rules::VerifyOptions options;
    options.requireFinished = true;
    size_t next = 0;
    for (auto _ : state)
    {
        const rules::Verification verified = rules::VerifyReplayText(games[next], gameRules, options);
        if (!verified.Ok())
            state.SkipWithError(verified.error.Describe().c_str());
        benchmark::DoNotOptimize(verified.final.populationScore);
        next = (next + 1) % games.size();
    }
    state.counters["placements_per_game"] = static_cast<double>(placements) / static_cast<double>(games.size());
    state.counters["bytes_per_game"] = static_cast<double>(games[0].size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(VerifyWholeGame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
