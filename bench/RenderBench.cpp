// The game's drawing against a bare SDL + GL program (MinimalGlWindow, clear and swap), in one run, as
// ratios. Every frame of both is finished on the GPU before its time is taken (the offscreen driver's
// swap flushes nothing), and both run with the same number of rasteriser threads (LP_NUM_THREADS, 4
// unless the environment sets it: closer to a phone than this machine's cores).
//   1. a frame in play (taps, flights, pop-ups until the board rests) at 1080 x 1920 and 540 x 960;
//   2. a frame of the idle board (only the queue head's glow pulses);
//   3. a frame of the game over with fireworks over the finished city;
//   4. the time from exec to the first presented frame (median of several starts of each program);
//   5. the peak resident memory of the game in play against the bare program's;
//   6. the peak memory of a 60 s --screenshot run against a 5 s one, every frame drawn whole (the
//      rasteriser's queue must not grow when nothing flushes it).
// It also prints the draw calls and the heap allocations per steady frame.
//
//     build/bench/RenderBench
//
// Both programs run under SDL's offscreen driver unless SDL_VIDEODRIVER says otherwise. The game's
// figures come from children of this program (RenderBench --child ...), so that each has its own peak.

#include "AllocationCounter.h"
#include "app/Application.h"
#include "app/GameDriver.h"
#include "app/GameView.h"
#include "platform/render/Picture.h"
#include "platform/render/Renderer.h"
#include "rules/BoardRules.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <time.h>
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
    double peakMegabytes = 0.0;
    std::map<std::string, double> values; // the "name value" lines it printed
};

// Starts a program, times its "presented" line, reads its "name value" lines and takes its peak memory
// when it has ended. extraEnvironment: "NAME=value" entries added for this run.
Run Measure(std::vector<std::string> arguments, const std::vector<std::string>& extraEnvironment = {})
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
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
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
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments[0] + " failed:\n" + text);
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::istringstream lines(text);
    for (std::string name; lines >> name;)
    {
        double value = 0.0;
        if (lines >> value)
            run.values[name] = value;
        else
            lines.clear();
    }
    return run;
}

// Processor time of all the process's threads (the rasteriser's too), which a loaded machine changes
// less than the wall clock.
double CpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The game offscreen, driven as the script runner drives it; frames are drawn only once presenting is on.
struct OffscreenGame
{
    OffscreenGame(const std::filesystem::path& data, glm::ivec2 size)
    {
        std::filesystem::remove_all(data);
        AppOptions options;
        options.display = Display::Offscreen;
        options.windowSize = size;
        options.dataDir = data;
        options.seed = 3;
        application = std::make_unique<Application>(options);
        backend().SetPresenting(false);
        driver = std::make_unique<GameDriver>(application->GetEngine(), application->GetBackend());
    }

    OffscreenBackend& backend() { return static_cast<OffscreenBackend&>(application->GetBackend()); }
    GlWindow& window() { return backend().GetWindow(); }
    const GameView& view() { return driver->View(); }

    void StartGame()
    {
        driver->RunUntil([this] { return view().Mode() == GameAction::MainMenu; }, 10);
        driver->Raise("OnNewGame");
        driver->RunUntil([this] { return view().Mode() == GameAction::Tutorial || view().IsIdle(); }, 30);
        if (view().Mode() == GameAction::Tutorial)
            driver->Raise("OnTutorialHintNo");
        driver->RunUntil([this] { return view().IsIdle(); }, 30);
        if (!view().IsIdle())
            throw std::runtime_error("the game did not come to rest");
    }

    // Presents from now on, the interface's pictures in place.
    void StartPresenting()
    {
        backend().SetPresenting(true);
        application->GetEngine().Frame();
        PictureRequest::FinishAll();
        application->GetEngine().Frame();
    }

    // Taps the first free tile; false when the board is full.
    bool TapFreeTile()
    {
        const GameView::Board board = view().BoardTypes();
        const auto free = std::find(board.begin(), board.end(), rules::EMPTY);
        if (free == board.end() || !view().Shared().isRunning)
            return false;
        const int tile = static_cast<int>(free - board.begin());
        driver->TapTile(tile / rules::BOARD_SIDE, tile % rules::BOARD_SIDE);
        return true;
    }

    // One frame, finished on the GPU; its time in milliseconds. whole: drawn whole, as without drawing
    // on demand.
    double TimedFrame(bool whole = false)
    {
        const double cpuStart = CpuMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        if (whole)
            window().GetRenderer().ForgetShown();
        application->GetEngine().Frame();
        window().Finish();
        const double milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const render::FrameStats& stats = window().GetRenderer().GetStats();
        // A frame of changed rectangles draws once a rectangle.
        const int passes = stats.redraw == render::FramePlan::Redraw::Region ? static_cast<int>(stats.damage.Rects().size()) : 1;
        if (stats.redraw != render::FramePlan::Redraw::Nothing)
            passDrawCalls = std::max(passDrawCalls, stats.drawCalls / std::max(passes, 1));
        wholeFrames += stats.redraw == render::FramePlan::Redraw::Whole ? 1 : 0;
        ++frames;
        cpu += CpuMilliseconds() - cpuStart;
        return milliseconds;
    }

    std::unique_ptr<Application> application;
    std::unique_ptr<GameDriver> driver;
    int passDrawCalls = 0; // the most of one pass over a frame
    int wholeFrames = 0;
    int frames = 0;
    double cpu = 0.0; // milliseconds of processor time of all threads in the timed frames
};

// Frames of play: each move a tap, then frames until the board rests. Mean milliseconds a frame; cpu
// gets the mean processor milliseconds a frame.
double PlayMoves(OffscreenGame& game, int moves, bool whole, double& cpu)
{
    double total = 0.0;
    int frames = 0;
    const double cpuBefore = game.cpu;
    for (int move = 0; move < moves && game.TapFreeTile(); ++move)
    {
        // The tap's press and release, then the move until all rests.
        for (int frame = 0; frame < 600 && (frame < 2 || !game.view().IsIdle()); ++frame, ++frames)
            total += game.TimedFrame(whole);
    }
    cpu = frames ? (game.cpu - cpuBefore) / frames : 0.0;
    return frames ? total / frames : 0.0;
}

// The child that plays: prints play_ms, play_whole_ms, idle_ms, idle_allocs, idle_region_frames.
int PlayChild(glm::ivec2 size)
{
    OffscreenGame game(std::filesystem::temp_directory_path() / "velmora-render-bench-play", size);
    game.StartGame();
    game.StartPresenting();
    game.driver->Wait(2.0); // the queue head's glow has faded in
    constexpr int FRAMES = 240;
    double idle = 0.0;
    int regionFrames = 0;
    const long long before = bench::allocations.load();
    for (int frame = 0; frame < FRAMES; ++frame)
    {
        idle += game.TimedFrame();
        regionFrames += game.window().GetRenderer().GetStats().redraw == render::FramePlan::Redraw::Region ? 1 : 0;
    }
    const double idleAllocations = static_cast<double>(bench::allocations.load() - before) / FRAMES;
    const double idleCpu = game.cpu / FRAMES;
    double playCpu = 0.0;
    double playWholeCpu = 0.0;
    const int framesBefore = game.frames;
    const int wholeBefore = game.wholeFrames;
    const double play = PlayMoves(game, 6, false, playCpu);
    const double wholeShare =
        static_cast<double>(game.wholeFrames - wholeBefore) / static_cast<double>(std::max(1, game.frames - framesBefore));
    const double playWhole = PlayMoves(game, 6, true, playWholeCpu);
    std::printf("idle_ms %.4f\nidle_cpu_ms %.4f\nidle_allocs %.2f\nidle_region_frames %d\nplay_ms %.4f\n"
                "play_cpu_ms %.4f\nplay_whole_ms %.4f\nplay_whole_cpu_ms %.4f\nplay_whole_share %.4f\n"
                "pass_draw_calls %d\n",
                idle / FRAMES, idleCpu, idleAllocations, regionFrames, play, playCpu, playWhole, playWholeCpu, wholeShare,
                game.passDrawCalls);
    return 0;
}

// The child that fills the board: prints gameover_ms and gameover_allocs.
int GameOverChild(glm::ivec2 size)
{
    OffscreenGame game(std::filesystem::temp_directory_path() / "velmora-render-bench-over", size);
    game.StartGame();
    for (int move = 0; move < 200 && game.TapFreeTile(); ++move)
        game.driver->RunUntil([&game] { return game.view().IsIdle(); }, 30);
    game.driver->RunUntil([&game] { return game.view().Mode() == GameAction::GameOver; }, 30);
    if (game.view().Mode() != GameAction::GameOver)
        throw std::runtime_error("the game did not end");
    game.StartPresenting();
    game.driver->Wait(2.0); // the fireworks have begun; shaders and models are warm
    constexpr int FRAMES = 240;
    double total = 0.0;
    const long long before = bench::allocations.load();
    for (int frame = 0; frame < FRAMES; ++frame)
        total += game.TimedFrame();
    // The same frames without drawing: what the game's own steps allocate.
    game.backend().SetPresenting(false);
    const long long logicBefore = bench::allocations.load();
    for (int frame = 0; frame < FRAMES; ++frame)
        game.application->GetEngine().Frame();
    std::printf("gameover_logic_allocs %.2f\n", static_cast<double>(bench::allocations.load() - logicBefore) / FRAMES);
    std::printf("gameover_ms %.4f\ngameover_cpu_ms %.4f\ngameover_allocs %.2f\npass_draw_calls %d\n", total / FRAMES,
                game.cpu / FRAMES,
                static_cast<double>(bench::allocations.load() - before) / FRAMES, game.passDrawCalls);
    return 0;
}

void Line(const char* what, double game, double bare, double target, const char* unit)
{
    const double ratio = game / bare;
    std::printf("%-44s game %8.3f %s, bare %8.3f %s, ratio %5.2f (target <= %.1f: %s)\n", what, game, unit, bare, unit,
                ratio, target, ratio <= target ? "met" : "MISSED");
}

} // namespace
} // namespace velmora

int main(int argc, char** argv)
{
    using namespace velmora;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", "4", 0);
    try
    {
        if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        {
            glm::ivec2 size{1080, 1920};
            std::sscanf(argv[3], "%dx%d", &size.x, &size.y);
            if (std::strcmp(argv[2], "play") == 0)
                return PlayChild(size);
            if (std::strcmp(argv[2], "gameover") == 0)
                return GameOverChild(size);
            throw std::runtime_error(std::string("no such child: ") + argv[2]);
        }
        std::printf("rasteriser threads (LP_NUM_THREADS): %s; video driver: %s\n", std::getenv("LP_NUM_THREADS"),
                    std::getenv("SDL_VIDEODRIVER"));
        std::fflush(stdout);
        const std::filesystem::path data = std::filesystem::temp_directory_path() / "velmora-render-bench";
        std::filesystem::remove_all(data);
        const std::string self = std::filesystem::canonical("/proc/self/exe").string();
        const std::string game = VELMORA_GAME_PROGRAM;
        const std::string minimal = VELMORA_MINIMAL_PROGRAM;

        // Warm the disk caches and Mesa's shader cache, as every start after the first finds them.
        Measure({game, "--frames", "1", "--data-dir", data.string()});
        Measure({minimal, "--frames", "1"});
        // Rounds of everything, game and bare program side by side, so that a busy moment of the machine
        // falls on both; each figure is the median of its rounds.
        constexpr int ROUNDS = 5;
        std::map<std::string, std::vector<double>> figures;
        const auto take = [&figures](const std::string& name, double value) { figures[name].push_back(value); };
        for (int round = 0; round < ROUNDS; ++round)
        {
            take("start_game", Measure({game, "--frames", "1", "--data-dir", data.string()}).firstFrameMilliseconds);
            take("start_bare", Measure({minimal, "--frames", "1"}).firstFrameMilliseconds);
            for (const char* size : {"1080x1920", "540x960"})
            {
                const Run bare = Measure({minimal, "--frames", "240", "--size", size});
                const Run play = Measure({self, "--child", "play", size});
                for (const char* value : {"frame_ms", "frame_cpu_ms"})
                    take(std::string("bare_") + value + "_" + size, bare.values.at(value));
                for (const auto& [name, value] : play.values)
                    take(name + "_" + size, value);
                take(std::string("peak_bare_") + size, bare.peakMegabytes);
                take(std::string("peak_play_") + size, play.peakMegabytes);
            }
            const Run over = Measure({self, "--child", "gameover", "1080x1920"});
            for (const auto& [name, value] : over.values)
                take(name, value);
        }
        // The main menu drawn whole in every frame, as a --screenshot run did before drawing on demand.
        const std::vector<std::string> whole{"VELMORA_WHOLE_FRAMES=1"};
        const Run shortRun = Measure({game, "--screenshot", (data / "5.png").string(), "--seconds", "5", "--data-dir",
                                      (data / "5").string()},
                                     whole);
        const Run longRun = Measure({game, "--screenshot", (data / "60.png").string(), "--seconds", "60", "--data-dir",
                                     (data / "60").string()},
                                    whole);
        std::filesystem::remove_all(data);

        const auto median = [&figures](const std::string& name) { return Median(figures.at(name)); };
        std::printf("medians of %d rounds; processor time (all threads) in brackets\n", ROUNDS);
        for (const char* size : {"1080x1920", "540x960"})
        {
            const std::string at = std::string("_") + size;
            const double bare = median("bare_frame_ms" + at);
            const double bareCpu = median("bare_frame_cpu_ms" + at);
            std::printf("bare frame at %s: %.3f ms (%.3f ms)\n", size, bare, bareCpu);
            Line(("frame in play at " + std::string(size)).c_str(), median("play_ms" + at), bare, 3.0, "ms");
            Line("  processor time", median("play_cpu_ms" + at), bareCpu, 3.0, "ms");
            Line("  drawn whole (no drawing on demand)", median("play_whole_ms" + at), bare, 3.0, "ms");
            Line("  drawn whole, processor time", median("play_whole_cpu_ms" + at), bareCpu, 3.0, "ms");
            std::printf("  %.0f %% of the frames in play were drawn whole (a camera shake moves every pixel)\n",
                        median("play_whole_share" + at) * 100.0);
        }
        const double bare = median("bare_frame_ms_1080x1920");
        const double bareCpu = median("bare_frame_cpu_ms_1080x1920");
        Line("idle board at 1080x1920", median("idle_ms_1080x1920"), bare, 1.2, "ms");
        Line("  processor time", median("idle_cpu_ms_1080x1920"), bareCpu, 1.2, "ms");
        Line("game over with fireworks at 1080x1920", median("gameover_ms"), bare, 4.0, "ms");
        Line("  processor time", median("gameover_cpu_ms"), bareCpu, 4.0, "ms");
        Line("first presented frame", median("start_game"), median("start_bare"), 2.0, "ms");
        Line("peak memory in play at 1080x1920", median("peak_play_1080x1920"), median("peak_bare_1080x1920"), 1.3, "MB");
        Line("peak memory in play at 540x960", median("peak_play_540x960"), median("peak_bare_540x960"), 1.3, "MB");
        Line("peak memory, 60 s run against a 5 s run", longRun.peakMegabytes, shortRun.peakMegabytes, 1.1, "MB");
        std::printf("idle board: %.0f of 240 frames drew a changed region, the rest nothing\n",
                    median("idle_region_frames_1080x1920"));
        std::printf("draw calls of one pass over a frame: in play %.0f, game over %.0f (target <= 30); a frame of "
                    "changed rectangles makes one pass a rectangle\n",
                    median("pass_draw_calls_1080x1920"), median("pass_draw_calls"));
        std::printf("shader programs of the renderer: %d\n", render::Renderer::SHADER_COUNT);
        std::printf("heap allocations per frame: idle board %.2f, game over %.2f (target 0); of the game over's, "
                    "%.2f a frame in its steps without drawing\n",
                    median("idle_allocs_1080x1920"), median("gameover_allocs"), median("gameover_logic_allocs"));
    }
    catch (const std::exception& failure)
    {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
