// The game's window against a minimal SDL + GL program (MinimalGlWindow), in one run, as four ratios:
//   1. time from exec to the first presented frame (median of several starts of each program);
//   2. the frame time of a full board with all effects (fireworks over the finished city) against the
//      minimal program's clear-and-swap frame, both at 1080 x 1920;
//   3. the peak resident memory of the windowed game against the minimal program's;
//   4. the draw calls of the full-board frame.
// It also prints the shader count and the heap allocations per full-board frame.
//
//     SDL_VIDEODRIVER=offscreen build-test/bench/RenderBench
//
// Both programs run under the same video driver (offscreen unless SDL_VIDEODRIVER says otherwise).

#include "AllocationCounter.h"
#include "app/Application.h"
#include "app/GameDriver.h"
#include "app/GameView.h"
#include "platform/render/Renderer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora
{
namespace
{

struct Run
{
    double firstFrameMilliseconds = 0.0; // exec to the "presented" line
    double frameMilliseconds = 0.0;      // what the program reports as frame_ms, if it does
    double peakMegabytes = 0.0;
};

// Starts the program, times its "presented" line and takes its peak memory when it has ended.
Run Measure(std::vector<std::string> arguments)
{
    int output[2];
    if (pipe(output) != 0)
        throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    Run run;
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;)
    {
        const bool had = text.find("presented\n") != std::string::npos;
        text.append(buffer, static_cast<size_t>(got));
        if (!had && text.find("presented\n") != std::string::npos)
            run.firstFrameMilliseconds =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    close(output[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || run.firstFrameMilliseconds == 0.0)
        throw std::runtime_error(arguments[0] + " did not present a frame:\n" + text);
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (const size_t at = text.find("frame_ms "); at != std::string::npos)
        run.frameMilliseconds = std::atof(text.c_str() + at + 9);
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct FullBoard
{
    double frameMilliseconds = 0.0;
    int drawCalls = 0;
    double allocationsPerFrame = 0.0;
    double allocationsPerRender = 0.0;
};

// The game offscreen at 1080 x 1920, played until the board is full and the fireworks fly; then frames
// with everything drawn, each finished on the GPU.
FullBoard MeasureFullBoard(const std::filesystem::path& data)
{
    AppOptions options;
    options.display = Display::Offscreen;
    options.windowSize = {1080, 1920};
    options.dataDir = data;
    options.seed = 3;
    Application application(options);
    auto& backend = static_cast<OffscreenBackend&>(application.GetBackend());
    backend.SetPresenting(false);
    GameDriver driver(application.GetEngine(), application.GetBackend());
    const GameView& view = driver.View();
    driver.RunUntil([&view] { return view.Mode() == GameAction::MainMenu; }, 10);
    driver.Raise("OnNewGame");
    driver.RunUntil([&view] { return view.Mode() == GameAction::Tutorial || view.IsIdle(); }, 30);
    if (view.Mode() == GameAction::Tutorial)
        driver.Raise("OnTutorialHintNo");
    driver.RunUntil([&view] { return view.IsIdle(); }, 30);
    for (int move = 0; move < 200 && view.Shared().isRunning; ++move)
    {
        const GameView::Board board = view.BoardTypes();
        const auto free = std::find(board.begin(), board.end(), rules::EMPTY);
        if (free == board.end())
            break;
        const int tile = static_cast<int>(free - board.begin());
        driver.TapTile(tile / rules::BOARD_SIDE, tile % rules::BOARD_SIDE);
        driver.RunUntil([&view] { return view.IsIdle(); }, 30);
    }
    driver.RunUntil([&view] { return view.Mode() == GameAction::GameOver; }, 30);
    if (view.Mode() != GameAction::GameOver)
        throw std::runtime_error("the game did not end");
    backend.SetPresenting(true);
    driver.Wait(2.0); // the fireworks have begun; shaders and models are warm
    GlWindow& window = backend.GetWindow();
    constexpr int FRAMES = 240;
    FullBoard result;
    double total = 0.0;
    const long long allocationsBefore = bench::allocations.load();
    for (int frame = 0; frame < FRAMES; ++frame)
    {
        const auto start = std::chrono::steady_clock::now();
        application.GetEngine().Frame();
        window.Finish();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        result.drawCalls = std::max(result.drawCalls, window.GetRenderer().GetStats().drawCalls);
    }
    result.allocationsPerFrame = static_cast<double>(bench::allocations.load() - allocationsBefore) / FRAMES;
    // The renderer alone, drawing the same scene again.
    const long long renderBefore = bench::allocations.load();
    for (int frame = 0; frame < FRAMES; ++frame)
        window.Present(application.GetEngine().GetScene());
    result.allocationsPerRender = static_cast<double>(bench::allocations.load() - renderBefore) / FRAMES;
    result.frameMilliseconds = total / FRAMES;
    return result;
}

} // namespace
} // namespace velmora

int main()
{
    using namespace velmora;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const std::filesystem::path data = std::filesystem::temp_directory_path() / "velmora-render-bench";
    std::filesystem::remove_all(data);
    const std::string game = VELMORA_GAME_PROGRAM;
    const std::string minimal = VELMORA_MINIMAL_PROGRAM;
    try
    {
        // Warm the disk caches and Mesa's shader cache, as every start after the first finds them.
        Measure({game, "--frames", "1", "--data-dir", data.string()});
        Measure({minimal, "--frames", "1"});
        std::vector<double> gameStarts;
        std::vector<double> minimalStarts;
        for (int i = 0; i < 7; ++i)
        {
            gameStarts.push_back(Measure({game, "--frames", "1", "--data-dir", data.string()}).firstFrameMilliseconds);
            minimalStarts.push_back(Measure({minimal, "--frames", "1"}).firstFrameMilliseconds);
        }
        const Run gameWindow = Measure({game, "--frames", "240", "--size", "1080x1920", "--data-dir", data.string()});
        const Run minimalWindow = Measure({minimal, "--frames", "240", "--size", "1080x1920"});
        const FullBoard full = MeasureFullBoard(data / "full");

        const double startGame = Median(gameStarts);
        const double startMinimal = Median(minimalStarts);
        std::printf("first presented frame: game %.1f ms, minimal %.1f ms, ratio %.2f (target <= 2)\n", startGame,
                    startMinimal, startGame / startMinimal);
        std::printf("frame at 1080 x 1920: full board with fireworks %.3f ms, clear and swap %.3f ms, ratio %.2f "
                    "(target <= 3)\n",
                    full.frameMilliseconds, minimalWindow.frameMilliseconds,
                    full.frameMilliseconds / minimalWindow.frameMilliseconds);
        std::printf("peak memory of the window: game %.1f MB, minimal %.1f MB, ratio %.2f (target <= 1.3)\n",
                    gameWindow.peakMegabytes, minimalWindow.peakMegabytes,
                    gameWindow.peakMegabytes / minimalWindow.peakMegabytes);
        std::printf("draw calls of the full-board frame: %d (target <= 30)\n", full.drawCalls);
        std::printf("shader programs: %d\n", render::Renderer::SHADER_COUNT);
        std::printf("heap allocations per full-board frame: %.2f, of them in the renderer: %.2f\n",
                    full.allocationsPerFrame, full.allocationsPerRender);
    }
    catch (const std::exception& failure)
    {
        std::fprintf(stderr, "%s\n", failure.what());
        std::filesystem::remove_all(data);
        return 1;
    }
    std::filesystem::remove_all(data);
    return 0;
}
