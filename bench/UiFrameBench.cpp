// Frames of the drawn user interface in a hidden window (SDL's offscreen driver): the in-game display
// and the game-over screen with its fireworks against an empty frame, the UI pass's draw calls, and
// the longest frame while the tutorial's frames load against the tutorial's idle frames.
#include "app/Application.h"
#include "platform/frame/WindowBackend.h"
#include "platform/render/Renderer.h"
#include "platform/ui/CanvasPass.h"
#include "support/GameHarness.h"
#include "ui/SpriteAnimator.h"
#include "ui/UITutorial.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace velmora
{
namespace
{

double Milliseconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    // The offscreen driver's swap flushes nothing: wait for the GL work itself.
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

AppOptions OffscreenOptions(const std::filesystem::path& data)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    AppOptions options;
    options.display = Display::Offscreen;
    options.windowSize = {540, 960};
    options.dataDir = data;
    options.seed = 4;
    return options;
}

// The game through the tests' harness; pictures decode in the background, as in the game, so the frames
// that load them are measured as a player sees them.
struct Game
{
    explicit Game(const std::filesystem::path& data)
        : harness(OffscreenOptions(data), test::GameHarness::Pictures::Background)
    {
    }
    velmora::Engine& Engine() { return harness.GetEngine(); }
    GameAction Mode() { return harness.Mode(); }
    void Raise(const char* name) { harness.Raise(name); }
    bool RunUntil(const std::function<bool()>& condition) { return harness.RunUntil(condition); }
    // Median and longest of frames, each a whole engine frame with its drawing.
    std::pair<double, double> Frames(int count)
    {
        std::vector<double> times;
        for (int i = 0; i < count; ++i)
            times.push_back(Milliseconds([&] { harness.Frame(); }));
        return {Median(times), *std::max_element(times.begin(), times.end())};
    }
    test::GameHarness harness;
};

void UiFrames(benchmark::State& state)
{
    const std::filesystem::path data = std::filesystem::temp_directory_path() / "velmora-bench-ui";
    std::filesystem::remove_all(data);
    for (auto _ : state)
    {
        std::optional<Game> game;
        try
        {
            game.emplace(data);
        }
        catch (const WindowUnavailable& failure)
        {
            state.SkipWithError(failure.what());
            return;
        }
        if (!game->RunUntil([&] { return game->Mode() == GameAction::MainMenu; }))
            state.SkipWithError("no main menu");

        // The empty frame: the same window drawing a scene with nothing in it and no UI pass.
        {
            Scene empty;
            render::Renderer::SetUiPass({});
            std::vector<double> times;
            for (int i = 0; i < 120; ++i)
                times.push_back(Milliseconds([&] { game->harness.App().GetOffscreenWindow()->Present(empty); }));
            ui::CanvasPass::Install();
            state.counters["empty_frame_ms"] = Median(times);
        }

        // The tutorial, opened from the hint: the longest frame while its frames load, and idle frames.
        game->Raise("OnNewGame");
        game->RunUntil([&] { return game->Mode() == GameAction::Tutorial; });
        game->Frames(30);
        const auto [hintMedian, hintLongest] = game->Frames(60);
        double loadingLongest = 0.0;
        double pictureLongest = 0.0;
        int loadingFrames = 0;
        game->Raise("OnTutorialHintYes");
        const auto loaded = [&] {
            SceneObject* object = game->Engine().GetScene().Find("UITutorial");
            if (!object)
                return false;
            const auto* tutorial = object->GetComponent<UITutorial>();
            return std::all_of(tutorial->spriteAnimators.begin(), tutorial->spriteAnimators.end(),
                               [](const SpriteAnimator* animator) { return animator->IsCompleteLoading(); });
        };
        while (!loaded() && loadingFrames < 600)
        {
            loadingLongest = std::max(loadingLongest, Milliseconds([&] { game->harness.Frame(); }));
            pictureLongest = std::max(pictureLongest, ui::CanvasPass::LastStats().pictureMilliseconds);
            ++loadingFrames;
        }
        game->Frames(30);
        const auto [tutorialMedian, tutorialLongest] = game->Frames(120);
        state.counters["tutorial_loading_frames"] = loadingFrames;
        state.counters["tutorial_loading_picture_work_longest_ms"] = pictureLongest;
        state.counters["tutorial_loading_longest_ms"] = loadingLongest;
        state.counters["tutorial_idle_median_ms"] = tutorialMedian;
        state.counters["tutorial_idle_longest_ms"] = std::max(tutorialLongest, hintLongest);
        state.counters["tutorial_loading_extra_ms"] = loadingLongest - std::max(tutorialLongest, hintLongest);

        // The in-game display over the board.
        game->Raise("OnTutorialClose");
        game->RunUntil([&] { return game->Mode() == GameAction::HighscoreGame; });
        game->RunUntil([&] { return game->harness.Shared().isGridReady; });
        game->Frames(60);
        const auto [inGame, inGameLongest] = game->Frames(120);
        state.counters["ingame_frame_ms"] = inGame;
        state.counters["ingame_ui_draw_calls"] = ui::CanvasPass::LastStats().drawCalls;
        state.counters["ingame_ui_vertices"] = ui::CanvasPass::LastStats().vertices;
        // The same frames without the UI pass: what the drawn user interface itself costs.
        render::Renderer::SetUiPass({});
        state.counters["ingame_without_ui_ms"] = game->Frames(120).first;
        ui::CanvasPass::Install();
        game->Frames(10);

        // The game-over screen with its fireworks, once the count-up has begun.
        game->Raise("OnGameOver");
        game->RunUntil([&] { return game->Engine().GetScene().Find("UIGameOver") != nullptr; });
        game->Frames(150);
        const auto [gameOver, gameOverLongest] = game->Frames(120);
        state.counters["gameover_frame_ms"] = gameOver;
        state.counters["gameover_ui_draw_calls"] = ui::CanvasPass::LastStats().drawCalls;
        state.counters["ingame_over_empty"] = inGame / state.counters["empty_frame_ms"];
        state.counters["gameover_over_empty"] = gameOver / state.counters["empty_frame_ms"];
        (void)inGameLongest;
        (void)gameOverLongest;
        (void)hintMedian;
    }
    std::filesystem::remove_all(data);
}
BENCHMARK(UiFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
