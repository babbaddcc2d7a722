// Raising a named event: the walk over its listeners, with the allocations it makes.
#include "AllocationCounter.h"
#include "core/Entity.h"
#include "core/Logger.h"
#include "game/GameClasses.h"
#include "platform/Engine.h"
#include "platform/frame/HeadlessBackend.h"
#include "platform/scene/Fields.h"

#include <benchmark/benchmark.h>

namespace velmora
{
namespace
{

class CountingListener : public Entity
{
public:
    static const ClassInfo& StaticClass()
    {
        // Built on the first call and shared by later ones. Naming the private handler compiles
        // here because this is a member function of the class.
        static const ClassInfo info = ClassBuilder<CountingListener, Entity>("BenchCountingListener")
                                          .Handler<&CountingListener::OnBuildingPlaced>("OnBuildingPlaced",
                                                                                        HandlerAccess::Private)
                                          .Build();
        return info;
    }
    int calls = 0;

private:
    // Keeps the increment observable, so the optimiser cannot drop the handler's only work.
    void OnBuildingPlaced() { benchmark::DoNotOptimize(++calls); }
};

void RaiseEvent(benchmark::State& state)
{
    Logger::SetLogLevel(LogLevel::ERROR);
    RegisterGameClasses();
    Engine engine(VELMORA_ASSET_DIR, std::make_unique<HeadlessBackend>());
    engine.GetScene().CreateObject("GameEventManager").AddComponent<GameEventManager>();
    GameEvent* event = engine.GetResources().LoadAsset<GameEvent>("Events/OnBuildingPlaced");
    for (int64_t i = 0; i < state.range(0); ++i)
    {
        auto* listener = engine.GetScene().CreateObject("listener").AddComponent<CountingListener>();
        // The event list is filled before Init runs, so Init finds the event already in it.
        listener->listeningEvents = {event};
        listener->Init();
    }
    // Read after the setup, so creating the engine and the listeners does not count.
    const long long before = bench::allocations.load();
    for (auto _ : state)
        event->Raise();
    // Taken before the counters are filled in, as adding them may allocate too.
    const long long made = bench::allocations.load() - before;
    state.counters["allocs_per_raise"] =
        benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
    // The rate is listener calls per second; inverting it gives seconds per call. With 100
    // listeners, 1000 raises in 1 ms make 1e8 calls a second, shown as 10n.
    state.counters["ns_per_listener"] = benchmark::Counter(
        static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(RaiseEvent)->Arg(1)->Arg(10)->Arg(100);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
