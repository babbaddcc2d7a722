/*
 * Reads the command line, settles how the game is shown, and runs it in one of several ways: in a
 * window, by a script, by the bot, as a replay, for a set time or for a final picture. An export
 * is done first and ends the program without building the application. Otherwise the options are
 * filled in before the Application is created, a replay or daily city is started next, and then a
 * single branch drives the frames. A screenshot is written last, from the state which that branch
 * left behind.
 */
#include "app/Application.h"
#include "app/Autoplay.h"
#include "app/GameDriver.h"
#include "app/GameView.h"
#include "app/ReplayCommands.h"
#include "services/GameSession.h"
#include "app/ScriptRunner.h"
#include "platform/log/Log.h"
#include "platform/render/Screenshot.h"

#include <SDL.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>

namespace
{
// The installed program's data lies in ../share/velmora/assets beside its folder; a build runs from the
// source tree's assets.
std::string DefaultAssetDir()
{
    // SDL may give no base path, in which case the source tree's folder is used. The string
    // belongs to the caller and is freed once the path has copied it.
    if (char* base = SDL_GetBasePath())
    {
        const std::filesystem::path installed = std::filesystem::path(base) / ".." / "share" / "velmora" / "assets";
        SDL_free(base);
        std::error_code error;
        // With an error code, a folder that cannot be examined counts as absent instead of
        // throwing, which matters because main calls this outside its try block.
        if (std::filesystem::is_directory(installed, error))
            return std::filesystem::weakly_canonical(installed, error).string();
    }
    return VELMORA_ASSET_DIR;
}

// "1080x1920" as a size; nullopt when malformed or not positive.
std::optional<glm::ivec2> ParseSize(const std::string& text)
{
    int width = 0;
    int height = 0;
    char tail = 0;
    // The third conversion catches trailing text: "1080x1920" fills two fields and passes,
    // "1080x1920p" fills three and is refused. Either side may be at most 8192.
    if (std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &tail) != 2 || width <= 0 || height <= 0 ||
        width > 8192 || height > 8192)
        return std::nullopt;
    return glm::ivec2(width, height);
}
} // namespace

// The exit code is 0 for success, 1 for refused values and failures that end in an exception, and
// 2 for a replay that ran but did not reach its final state. Errors in the command line itself
// return the code CLI11 chooses.
int main(int argc, char** argv)
{
    CLI::App cli{"Velmora, a city-merge puzzle"};
    velmora::AppOptions options;
    bool headless = false;
    // A negative value means that no time was given; the tests for seconds >= 0 below depend on
    // it, so that 0 remains a valid time.
    double seconds = -1.0;
    // The default is set before parsing, so --assets simply overwrites it.
    std::string assetDir = DefaultAssetDir();
    std::string dataDir;
    std::string configFile;
    uint64_t seed = 0;
    cli.set_version_flag("--version", std::string("velmora ") + VELMORA_VERSION);
    cli.add_flag("--headless", headless, "run without a window");
    cli.add_option("--seconds", seconds, "stop after this many seconds of game time");
    cli.add_flag("--trace", options.trace, "print each named event raised and each mode change");
    cli.add_option("--seed", seed, "seed of the random generator, for repeatable runs");
    cli.add_option("--data-dir", dataDir, "folder of the settings store");
    cli.add_option("--assets", assetDir, "folder of the scene data");
    cli.add_option("--config", configFile, "deployment settings (TOML)");
    cli.add_option("--frame-time", options.frameTime, "seconds of game time per headless frame")
        ->check(CLI::Range(0.001f, 1.0f));
    std::string scriptFile;
    auto* scriptOption = cli.add_option("--script", scriptFile,
                                        "run the commands of FILE (\"-\": standard input, line by line), headless")
                            ->type_name("FILE");
    int autoplayGames = 0;
    auto* autoplayOption =
        cli.add_option("--autoplay", autoplayGames,
                       "let the bot play N whole games, headless, printing one JSON line per game; with --seed S "
                       "game i (from 0) reseeds the generator with S + i as it starts")
            ->check(CLI::PositiveNumber)
            ->type_name("N");
    std::string screenshotFile;
    auto* screenshotOption =
        cli.add_option("--screenshot", screenshotFile,
                       "run the game offscreen (with --script or for --seconds, 3 by default) and write its last "
                       "frame to FILE as a PNG")
            ->type_name("FILE");
    std::string sizeText;
    auto* sizeOption =
        cli.add_option("--size", sizeText, "window size in pixels, WIDTHxHEIGHT (screenshots: 1080x1920)")
            ->type_name("WxH");
    int windowFrames = 0;
    cli.add_option("--frames", windowFrames,
                   "with the window: present N frames and end, printing \"presented\" once the first is drawn "
                   "(for benchmarks)")
        ->check(CLI::PositiveNumber)
        ->type_name("N");
    std::string replayFile;
    auto* replayOption =
        cli.add_option("--replay", replayFile,
                       "play the replay FILE back (in the window, or --headless, ending with one dump line, or "
                       "offscreen with --screenshot)")
            ->type_name("FILE");
    int replaySpeed = 1;
    cli.add_option("--replay-speed", replaySpeed, "pace of --replay in the window: 1, 2, 4 or 8 times the normal")
        ->check(CLI::IsMember({1, 2, 4, 8}));
    std::vector<std::string> exportArguments;
    // Exactly two values are required, which is why at(0) and at(1) are valid further down.
    auto* exportOption = cli.add_option("--export-replay", exportArguments,
                                        "write the best or the last finished game's replay to FILE and end")
                             ->expected(2)
                             ->type_name("best|last FILE");
    std::string dailyDate;
    // The date may be left out. The option then counts as given while dailyDate stays empty, so
    // the code below tests the option first and the text second.
    auto* dailyOption = cli.add_option("--daily", dailyDate,
                                       "start the daily city of a UTC date (YYYY-MM-DD; today when left out)")
                            ->expected(0, 1)
                            ->type_name("[DATE]");
    // These pairs would each want to drive the game. A script together with --daily is allowed:
    // the city is started first and the script takes over from there.
    replayOption->excludes(autoplayOption)->excludes(scriptOption)->excludes(dailyOption);
    dailyOption->excludes(autoplayOption);
    exportOption->excludes(replayOption)->excludes(autoplayOption)->excludes(scriptOption)->excludes(dailyOption);
    scriptOption->excludes(autoplayOption);
    screenshotOption->excludes(autoplayOption);
    screenshotOption->excludes("--headless");
    // A script and the bot end by themselves, so a time limit has no place beside them.
    cli.get_option("--seconds")->excludes(scriptOption)->excludes(autoplayOption);
    // The macro returns from main on a bad command line and also after --help or --version.
    CLI11_PARSE(cli, argc, argv);

    std::optional<glm::ivec2> size;
    // The condition also assigns: size is filled when the option is given and stays empty
    // otherwise, which leaves the choice of a default to the display mode.
    if (*sizeOption && !(size = ParseSize(sizeText)))
    {
        std::fprintf(stderr, "--size: expected WIDTHxHEIGHT, for example 1080x1920\n");
        return 1;
    }
    if (*dailyOption && !dailyDate.empty() && !velmora::rules::IsCalendarDate(dailyDate))
    {
        std::fprintf(stderr, "--daily: expected a date YYYY-MM-DD, for example 2026-12-25\n");
        return 1;
    }
    // An export needs only the settings store, so it runs without a window, assets or an engine.
    if (*exportOption)
    {
        try
        {
            velmora::ExportReplay(dataDir.empty() ? velmora::Application::DefaultDataDir() : std::filesystem::path(dataDir),
                                  exportArguments.at(0), exportArguments.at(1));
        }
        catch (const std::exception& failure)
        {
            std::fprintf(stderr, "velmora: %s\n", failure.what());
            return 1;
        }
        return 0;
    }
    // Without --headless, a script or the bot, the game opens its window.
    const bool windowed = !headless && !*scriptOption && !*autoplayOption && !*screenshotOption;
    // The driver has to be chosen before the Application is created. The final 0 of setenv keeps a
    // value that the environment already holds.
    if (*screenshotOption)
    {
        // Screenshots never need a screen: Mesa renders through EGL without one.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        options.display = velmora::Display::Offscreen;
        options.windowSize = size.value_or(glm::ivec2(1080, 1920));
    }
    else if (windowed)
    {
        options.display = velmora::Display::Window;
        if (size)
            options.windowSize = *size;
    }
    options.assetDir = assetDir;
    options.dataDir = dataDir;
    options.configFile = configFile;
    // Scripts, the bot, screenshots and headless runs are silent.
    options.sound = windowed;
    // The count decides and not the value, because 0 is a seed like any other.
    if (cli.count("--seed"))
        options.seed = seed;
    // The games' seeds must be known to be reported, so the bot picks one when none is given.
    if (*autoplayOption && !options.seed)
        options.seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());

    try
    {
        // A script that cannot be read fails before the game starts.
        std::ifstream script;
        // For "-" the stream stays closed, and the commands come from standard input instead.
        if (*scriptOption && scriptFile != "-")
        {
            script.open(scriptFile);
            if (!script)
                throw std::runtime_error("cannot read the script " + scriptFile);
        }
        // The optional lets the application outlive the inner try block, so that block covers its
        // construction alone and a missing window gets its own advice.
        std::optional<velmora::Application> started;
        try
        {
            started.emplace(options);
        }
        catch (const velmora::WindowUnavailable& failure)
        {
            std::fprintf(stderr, "velmora: cannot open a window (%s); run with --headless to play without one\n",
                         failure.what());
            return 1;
        }
        velmora::Application& application = *started;
        // A replay that cannot be played is refused before anything runs.
        if (*replayOption)
        {
            // The rules come from the scene, so the file is read only once the application has
            // been built.
            velmora::rules::Replay replay =
                velmora::ReadReplayFile(replayFile, velmora::GameSession::RulesFromScene());
            velmora::GameSession::SetPlaybackSpeed(replaySpeed);
            // The two flags are fast and stay. Without a window the inputs run as soon as the
            // board takes them and the end screen remains for the dump or picture; in a window the
            // replay keeps its pace and leaves at the end.
            velmora::StartReplay(application.GetEngine(), std::move(replay), !windowed,
                                 !windowed);
        }
        if (*dailyOption)
            velmora::StartDailyCity(application.GetEngine(),
                                    dailyDate.empty() ? std::nullopt : std::optional<std::string>(dailyDate));
        // Plays to the end here unless a window shows the replay or a screenshot has its own time.
        // With --screenshot and --seconds 5, for example, the picture is taken 5 seconds into the
        // replay, so that case goes on to RunFor below.
        if (*replayOption && !windowed && !(*screenshotOption && seconds >= 0.0))
        {
            std::string failure;
            const bool reached = velmora::RunReplayToEnd(application.GetEngine(), failure);
            // The state is printed before the outcome is tested, so a failed replay also shows
            // where it stopped.
            if (!*screenshotOption)
                std::cout << velmora::Dump(velmora::GameView(application.GetEngine())).dump() << std::endl;
            if (!reached)
            {
                std::fprintf(stderr, "velmora: the replay did not play back: %s\n", failure.c_str());
                return 2;
            }
            // With a screenshot, control goes on to the picture at the end.
            if (!*screenshotOption)
                return 0;
        }
        if (windowed && windowFrames > 0)
        {
            velmora::WindowBackend& window = *application.GetWindowBackend();
            for (int frame = 0; frame < windowFrames && !window.QuitRequested(); ++frame)
            {
                application.GetEngine().Frame();
                // Finish comes before the message so that the first frame is really drawn when a
                // benchmark reads the word. The flush is needed because output to a pipe is
                // buffered.
                if (frame == 0)
                {
                    window.GetWindow().Finish();
                    std::printf("presented\n");
                    std::fflush(stdout);
                }
            }
        }
        else if (windowed)
        {
            // Without --seconds the window gets no time limit.
            application.RunWindow(seconds >= 0.0 ? std::optional<double>(seconds) : std::nullopt);
        }
        else if (*scriptOption)
        {
            velmora::GameDriver driver(application.GetEngine(), application.GetBackend());
            velmora::ScriptRunner runner(driver, std::cout);
            // Standard input is executed line by line so that another program can react to the
            // output; a file is checked as a whole first.
            if (scriptFile == "-")
                runner.RunInteractive(std::cin);
            else
                runner.RunScript(script);
        }
        else if (*autoplayOption)
        {
            velmora::GameDriver driver(application.GetEngine(), application.GetBackend());
            velmora::Autoplay bot(driver);
            for (int game = 0; game < autoplayGames; ++game)
            {
                // The seed is set by now, either from the option or from the clock. With --seed
                // 10, the game with index 2 plays with seed 12, so --seed 12 repeats it as the
                // first game.
                const velmora::AutoplayResult result = bot.PlayGame(*options.seed + static_cast<uint64_t>(game));
                std::cout << velmora::Autoplay::Format(result) << std::endl;
            }
        }
        else if (*screenshotOption)
        {
            // A replay played to its end is shown as it ended; otherwise the picture is taken after the time.
            if (!(*replayOption && seconds < 0.0))
                application.RunFor(seconds >= 0.0 ? seconds : 3.0);
        }
        else if (seconds >= 0.0)
        {
            application.RunFor(seconds);
        }
        else
        {
            // Headless without a time limit, the game runs in slices of an hour until the process
            // is ended or an exception leaves the loop.
            for (;;)
                application.RunFor(3600.0);
        }
        // A script, a replay or a timed run has finished by now, and each of them can end in a
        // picture.
        if (*screenshotOption)
        {
            velmora::GlWindow& window = *application.GetOffscreenWindow();
            // The size is taken from the drawable and not from the options, since the PNG's
            // dimensions must match the pixels read from it.
            const glm::ivec2 drawable = window.GetDrawableSize();
            const std::vector<uint8_t> pixels = window.ReadFrame(application.GetEngine().GetScene());
            velmora::render::WritePng(screenshotFile, drawable.x, drawable.y, pixels);
        }
    }
    catch (const std::exception& failure)
    {
        velmora::log::Error(failure.what());
        return 1;
    }
    return 0;
}
